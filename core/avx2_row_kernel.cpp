#include "core/avx2_row_kernel.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/kernel_table.h"
#include "core/refilling_kernel.h"
#include "core/tables.h"

// This file alone is built with -mavx2. It defines nothing that another file could share (the
// code it takes from core/refilling_kernel.h has internal linkage, and nothing runs at
// start-up), so no AVX2 instruction leaves it; the program checks the processor before
// calling in.
namespace {

constexpr int kMaxVectors = kAvx2LanesInFlight / 4;
constexpr int kMaxLanes = kAvx2LanesInFlight;
// Ended lanes wait to be refilled until this many have ended (or the row's remaining columns
// would all fit): leaving the round loop costs far more than a few idle lanes.
constexpr int kRefillAt = kAvx2RefillAt;

// A round in which lanes ended for the first time: which lanes (bit 4 * vector + lane).
struct Ending {
    std::int32_t round;
    std::uint32_t lanes;
};
// A pass loop logs at most this many endings before it returns: it leaves once `leave_at`
// lanes have ended, and the row's bookkeeping never asks for more than either.
constexpr int kMostEndings = kRefillAt > 4 ? kRefillAt : 4;

// The lanes of one row on the kernel's own frame. A lane that has ended (its bit in `ended`)
// is ignored by the round loop and holds c = 0, z = 0 until it is refilled.
struct alignas(32) RowLanes {
    double cr[kMaxVectors][4];
    double ci[kMaxVectors][4];
    double twos[4];
    double bailouts[4];
    double zr[kMaxVectors][4];
    double zi[kMaxVectors][4];
    std::int32_t column[kMaxLanes];
    std::int32_t start[kMaxLanes];  // the round in which the lane's pixel began
    std::uint32_t ended;
    std::int32_t ending_count;
    Ending endings[kMostEndings + 1];  // each entry but the last ends a lane, each lane at most once
    // Each logged round's m of its first check, lane by lane (the last entry is the round
    // under way): whether a lane ended at the round's first check or its second.
    alignas(32) double first_m[kMostEndings + 1][kMaxVectors][4];
};

// The hand-scheduled round loop below addresses these by fixed displacements.
static_assert(offsetof(RowLanes, cr) == 0 && offsetof(RowLanes, ci) == 192 && offsetof(RowLanes, twos) == 384 &&
              offsetof(RowLanes, bailouts) == 416 && sizeof(Ending) == 8 && sizeof(RowLanes::first_m[0]) == 192);

double& lane_of(double (&values)[kMaxVectors][4], int lane) { return values[lane / 4][lane % 4]; }

// One iteration of the vector in registers ZR, ZI whose c (and slot of first_m) lies at
// displacement V, with temporaries ymm12 to ymm14: m is left in ZI for KEEP (its
// store into the round's entry of first_m) and CHECK (the lanes that fail leave their bits in
// %k[k]; the check is the integer one of core/refilling_kernel.h), and the iterates follow.
#define AVX2_KEEP(ZI, V) "vmovapd %%" ZI ", " #V "(%[first_m])\n\t"
#define AVX2_CHECK(ZI, V)                                   \
    "vpcmpgtq %c[bailouts](%[p]), %%" ZI ", %%" ZI "\n\t" \
    "vmovmskpd %%" ZI ", %k[k]\n\t"
#define AVX2_NO_CHECK(ZI, V)
#define AVX2_ITERATION(ZR, ZI, V, KEEP, CHECK)           \
    "vmulpd %c[twos](%[p]), %%" ZI ", %%ymm12\n\t"       \
    "vmulpd %%" ZR ", %%ymm12, %%ymm12\n\t"              \
    "vmulpd %%" ZI ", %%" ZI ", %%ymm13\n\t"             \
    "vmulpd %%" ZR ", %%" ZR ", %%ymm14\n\t"             \
    "vaddpd %%ymm14, %%ymm13, %%" ZI "\n\t"              \
    KEEP(ZI, V) CHECK(ZI, V)                             \
    "vsubpd %%ymm13, %%ymm14, %%" ZR "\n\t"              \
    "vaddpd %c[cr]+" #V "(%[p]), %%" ZR ", %%" ZR "\n\t" \
    "vaddpd %c[ci]+" #V "(%[p]), %%ymm12, %%" ZI "\n\t"
#define AVX2_NO_KEEP(ZI, V)
#define AVX2_COLLECT(SHIFT, OUT) "shl $" #SHIFT ", %k[k]\n\t" "or %k[k], %k[" #OUT "]\n\t"
#define AVX2_ITERATIONS(OUT, KEEP)                                                            \
    AVX2_ITERATION("ymm0", "ymm6", 0, KEEP, AVX2_CHECK) "mov %k[k], %k[" #OUT "]\n\t"         \
    AVX2_ITERATION("ymm1", "ymm7", 32, KEEP, AVX2_CHECK) AVX2_COLLECT(4, OUT)                 \
    AVX2_ITERATION("ymm2", "ymm8", 64, KEEP, AVX2_CHECK) AVX2_COLLECT(8, OUT)                 \
    AVX2_ITERATION("ymm3", "ymm9", 96, KEEP, AVX2_CHECK) AVX2_COLLECT(12, OUT)                \
    AVX2_ITERATION("ymm4", "ymm10", 128, KEEP, AVX2_CHECK) AVX2_COLLECT(16, OUT)              \
    AVX2_ITERATION("ymm5", "ymm11", 160, KEEP, AVX2_CHECK) AVX2_COLLECT(20, OUT)
#define AVX2_KEPT_ITERATIONS                                         \
    AVX2_ITERATION("ymm0", "ymm6", 0, AVX2_KEEP, AVX2_NO_CHECK)      \
    AVX2_ITERATION("ymm1", "ymm7", 32, AVX2_KEEP, AVX2_NO_CHECK)     \
    AVX2_ITERATION("ymm2", "ymm8", 64, AVX2_KEEP, AVX2_NO_CHECK)     \
    AVX2_ITERATION("ymm3", "ymm9", 96, AVX2_KEEP, AVX2_NO_CHECK)     \
    AVX2_ITERATION("ymm4", "ymm10", 128, AVX2_KEEP, AVX2_NO_CHECK)   \
    AVX2_ITERATION("ymm5", "ymm11", 160, AVX2_KEEP, AVX2_NO_CHECK)
#define AVX2_LOAD(FIELD, R0, R1, R2, R3, R4, R5)                     \
    "vmovapd %c[" FIELD "](%[p]), %%" R0 "\n\t"                      \
    "vmovapd %c[" FIELD "]+32(%[p]), %%" R1 "\n\t"                   \
    "vmovapd %c[" FIELD "]+64(%[p]), %%" R2 "\n\t"                   \
    "vmovapd %c[" FIELD "]+96(%[p]), %%" R3 "\n\t"                   \
    "vmovapd %c[" FIELD "]+128(%[p]), %%" R4 "\n\t"                  \
    "vmovapd %c[" FIELD "]+160(%[p]), %%" R5 "\n\t"
#define AVX2_STORE(FIELD, R0, R1, R2, R3, R4, R5)                    \
    "vmovapd %%" R0 ", %c[" FIELD "](%[p])\n\t"                      \
    "vmovapd %%" R1 ", %c[" FIELD "]+32(%[p])\n\t"                   \
    "vmovapd %%" R2 ", %c[" FIELD "]+64(%[p])\n\t"                   \
    "vmovapd %%" R3 ", %c[" FIELD "]+96(%[p])\n\t"                   \
    "vmovapd %%" R4 ", %c[" FIELD "]+128(%[p])\n\t"                  \
    "vmovapd %%" R5 ", %c[" FIELD "]+160(%[p])\n\t"

// The six-vector round loop written out, the same operations in the same order as iterate()
// below: twelve iterates in ymm0 to ymm11, three temporaries, every c and constant a memory
// operand, so the sixteen ymm registers suffice (the compiler's allocation of the same loop
// spilled iterates at every round and ran about a sixth slower). Ends and logs like run_passes.
#define AVX2_ROUND_LOOP(FIRST, NEWLY)                                                                                  \
    asm volatile(                                                                                                    \
        AVX2_LOAD("zr", "ymm0", "ymm1", "ymm2", "ymm3", "ymm4", "ymm5")                                               \
        AVX2_LOAD("zi", "ymm6", "ymm7", "ymm8", "ymm9", "ymm10", "ymm11")                                             \
        ".p2align 5\n"                                                                                               \
        "1:\n\t"                                                                                                      \
        "imul $192, %[count], %[first_m]\n\t"                                                                        \
        "lea %c[first_ms](%[p],%[first_m]), %[first_m]\n\t"                                                          \
        FIRST                                                                                                        \
        AVX2_ITERATIONS(second, AVX2_NO_KEEP)                                                                        \
        NEWLY                                                                                                        \
        "and %k[live], %k[newly]\n\t"                                                                                \
        "mov %k[round], %c[endings](%[p],%[count],8)\n\t"                                                            \
        "mov %k[newly], %c[endings]+4(%[p],%[count],8)\n\t"                                                          \
        "cmp $1, %k[newly]\n\t"                                                                                      \
        "sbb $-1, %[count]\n\t"                                                                                      \
        "xor %k[newly], %k[live]\n\t"                                                                                \
        "popcnt %k[newly], %k[k]\n\t"                                                                                \
        "add %k[k], %k[ended_here]\n\t"                                                                              \
        "inc %k[round]\n\t"                                                                                          \
        "cmp %k[leave], %k[ended_here]\n\t"                                                                          \
        "jae 2f\n\t"                                                                                                 \
        "cmp %k[deadline], %k[round]\n\t"                                                                            \
        "jne 1b\n"                                                                                                    \
        "2:\n\t"                                                                                                      \
        AVX2_STORE("zr", "ymm0", "ymm1", "ymm2", "ymm3", "ymm4", "ymm5")                                              \
        AVX2_STORE("zi", "ymm6", "ymm7", "ymm8", "ymm9", "ymm10", "ymm11")                                            \
        /* The callers' SSE code must not find the upper halves in use. */                                           \
        "vzeroupper\n\t"                                                                                             \
        : [round] "+r"(round), [count] "+r"(count), [live] "+r"(live), [ended_here] "+r"(ended_here),                \
          [first] "=&r"(first), [second] "=&r"(second), [k] "=&r"(k), [newly] "=&r"(newly),                         \
          [first_m] "=&r"(first_m)                                                                                   \
        : [p] "r"(&l), [deadline] "r"(deadline), [leave] "r"(static_cast<std::uint32_t>(leave_at)),                   \
          [zr] "i"(offsetof(RowLanes, zr)), [zi] "i"(offsetof(RowLanes, zi)), [cr] "i"(offsetof(RowLanes, cr)),       \
          [ci] "i"(offsetof(RowLanes, ci)), [twos] "i"(offsetof(RowLanes, twos)),                                    \
          [bailouts] "i"(offsetof(RowLanes, bailouts)), [endings] "i"(offsetof(RowLanes, endings)),                  \
          [first_ms] "i"(offsetof(RowLanes, first_m))                                                                \
        : "cc", "memory", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",    \
          "xmm11", "xmm12", "xmm13", "xmm14", "xmm15")

template <bool kEveryCheck>
[[gnu::noinline]] std::int32_t run_six_vectors(RowLanes& l, std::int32_t round, std::int32_t deadline,
                                               std::int32_t leave_at) {
    std::uint64_t count = static_cast<std::uint64_t>(l.ending_count);
    std::uint32_t ended_here = 0;
    std::uint32_t live = ~l.ended & 0xFFFFFFu;
    std::uint32_t first;
    std::uint32_t second;
    std::uint32_t k;
    std::uint32_t newly;
    std::uint64_t first_m;
    if constexpr (kEveryCheck) {
        AVX2_ROUND_LOOP(AVX2_ITERATIONS(first, AVX2_KEEP), "mov %k[first], %k[newly]\n\t"
                                                           "or %k[second], %k[newly]\n\t");
    } else {
        AVX2_ROUND_LOOP(AVX2_KEPT_ITERATIONS, "mov %k[second], %k[newly]\n\t");
    }
    l.ended = ~live;
    l.ending_count = static_cast<std::int32_t>(count);
    return round;
}
#undef AVX2_ROUND_LOOP
#undef AVX2_STORE
#undef AVX2_LOAD
#undef AVX2_KEPT_ITERATIONS
#undef AVX2_ITERATIONS
#undef AVX2_COLLECT
#undef AVX2_NO_KEEP
#undef AVX2_ITERATION
#undef AVX2_NO_CHECK
#undef AVX2_CHECK
#undef AVX2_KEEP

// Rounds over the first W vectors until `leave_at` lanes have ended since entry or the round
// count reaches `deadline` (the oldest live lane's last round). Endings are logged without a
// branch; returns the rounds done so far. Only rows near |c| = 2 need the first check compared
// (row_needs_every_check); elsewhere its m is stored.
template <int W, bool kEveryCheck>
[[gnu::noinline]] std::int32_t run_passes(RowLanes& lanes, std::int32_t round, std::int32_t deadline,
                                          std::int32_t leave_at) {
    constexpr std::uint32_t kAll = (1u << (4 * W)) - 1;
    RowLanes* l = &lanes;
    __m256d zr[W];
    __m256d zi[W];
    for_each_vector<W>([&](auto w) {
        zr[w] = _mm256_load_pd(l->zr[w]);
        zi[w] = _mm256_load_pd(l->zi[w]);
    });
    auto iterate = [&](auto w) __attribute__((always_inline)) {
        // The doubling stays a multiply (the adders are the busier units) and, like the
        // bailout, is read from memory: the registers are all the iterates need.
        const __m256d t = _mm256_mul_pd(_mm256_mul_pd(_mm256_load_pd(l->twos), zi[w]), zr[w]);
        const __m256d zi2 = _mm256_mul_pd(zi[w], zi[w]);
        const __m256d zr2 = _mm256_mul_pd(zr[w], zr[w]);
        const __m256d m = _mm256_add_pd(zi2, zr2);
        zr[w] = _mm256_add_pd(_mm256_sub_pd(zr2, zi2), _mm256_load_pd(l->cr[w]));
        zi[w] = _mm256_add_pd(_mm256_load_pd(l->ci[w]), t);
        return m;
    };
    auto failed = [&](__m256d m, auto w) __attribute__((always_inline)) {
        const __m256i bits =
            _mm256_cmpgt_epi64(_mm256_castpd_si256(m), _mm256_castpd_si256(_mm256_load_pd(l->bailouts)));
        return static_cast<std::uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(bits))) << (4 * w);
    };

    std::uint32_t ended = l->ended;
    std::int32_t count = l->ending_count;
    std::int32_t ended_here = 0;
    for (;;) {
        // The lanes' c and the constants are read from memory at every use rather than held in
        // registers, which the iterates need.
        asm("" : "+r"(l));
        double (*first_m)[4] = l->first_m[count];
        const auto keep = [&](__m256d m, auto w) __attribute__((always_inline)) { _mm256_store_pd(first_m[w], m); };
        const std::uint32_t newly = failed_in_round<W, kEveryCheck, std::uint32_t>(iterate, failed, keep) & ~ended & kAll;
        l->endings[count] = Ending{round, newly};
        count += newly != 0 ? 1 : 0;
        ended |= newly;
        ended_here += __builtin_popcount(newly);
        ++round;
        if (ended_here >= leave_at || round == deadline) [[unlikely]] break;
    }
    for_each_vector<W>([&](auto w) {
        _mm256_store_pd(l->zr[w], zr[w]);
        _mm256_store_pd(l->zi[w], zi[w]);
    });
    l->ended = ended;
    l->ending_count = count;
    return round;
}

template <int W = 1>
std::int32_t run_vectors(int vectors, bool every_check, RowLanes& l, std::int32_t round, std::int32_t deadline,
                         std::int32_t leave_at) {
    if constexpr (W < kMaxVectors) {
        if (vectors > W) return run_vectors<W + 1>(vectors, every_check, l, round, deadline, leave_at);
    }
    if constexpr (W == kMaxVectors) {
        if (every_check) return run_six_vectors<true>(l, round, deadline, leave_at);
        return run_six_vectors<false>(l, round, deadline, leave_at);
    } else {
        if (every_check) return run_passes<W, true>(l, round, deadline, leave_at);
        return run_passes<W, false>(l, round, deadline, leave_at);
    }
}

struct Row {
    std::uint32_t* pixels;
    std::int32_t column_count;
    std::int32_t next_column;
    double ci;
    double x_min;
    double step;
    const std::uint32_t* colour_lut;
    std::uint32_t sum;
};

void set_lane(RowLanes& l, int lane, double zr, double zi, double cr, double ci) {
    lane_of(l.zr, lane) = zr;
    lane_of(l.zi, lane) = zi;
    lane_of(l.cr, lane) = cr;
    lane_of(l.ci, lane) = ci;
}

// An ended lane iterates zeros, which never fail a check.
void end_lane(RowLanes& l, int lane) {
    set_lane(l, lane, 0.0, 0.0, 0.0, 0.0);
    l.ended |= 1u << lane;
}

void finish_lane(RowLanes& l, Row& row, int lane, std::uint32_t count) {
    row.pixels[l.column[lane]] = row.colour_lut[count];
    row.sum += count;
    end_lane(l, lane);
}

void start_lane(RowLanes& l, Row& row, int lane, std::int32_t round) {
    const std::int32_t column = row.next_column++;
    const double product = row.step * static_cast<double>(column);
    const double cr = product + row.x_min;
    set_lane(l, lane, cr, row.ci, cr, row.ci);
    l.column[lane] = column;
    l.start[lane] = round;
    l.ended &= ~(1u << lane);
}

// A lane that ended in round p passed two checks in each round before p and, in p, the first
// check or none.
void settle_endings(RowLanes& l, Row& row) {
    const __m256i bailouts = _mm256_set1_epi64x(kBailoutBits);
    for (std::int32_t e = 0; e < l.ending_count; ++e) {
        const Ending& ending = l.endings[e];
        for (std::uint32_t lanes = ending.lanes; lanes != 0; lanes &= lanes - 1) {
            const int lane = __builtin_ctz(lanes);
            // The vector as the loop stored it: a narrower load would wait for the store to
            // reach the cache instead of taking its value from it.
            const __m256i first_m = _mm256_load_si256(reinterpret_cast<const __m256i*>(l.first_m[e][lane / 4]));
            const auto first_failed = static_cast<std::uint32_t>(
                _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(first_m, bailouts))));
            const std::uint32_t passed_first = ~(first_failed >> (lane % 4)) & 1u;
            const std::uint32_t count = 2u * static_cast<std::uint32_t>(ending.round - l.start[lane]) + passed_first;
            finish_lane(l, row, lane, count);
        }
    }
    l.ending_count = 0;
}

// Moves the live lanes of vectors at and above `vectors` into ended lanes below it.
void compact(RowLanes& l, int vectors) {
    int free_lane = 0;
    for (int lane = 4 * vectors; lane < kMaxLanes; ++lane) {
        if ((l.ended >> lane) & 1u) continue;
        while (((l.ended >> free_lane) & 1u) == 0) ++free_lane;
        set_lane(l, free_lane, lane_of(l.zr, lane), lane_of(l.zi, lane), lane_of(l.cr, lane), lane_of(l.ci, lane));
        l.column[free_lane] = l.column[lane];
        l.start[free_lane] = l.start[lane];
        l.ended &= ~(1u << free_lane);
        end_lane(l, lane);
    }
}

}  // namespace

std::uint32_t avx2_render_columns(std::uint32_t* row_pixels, std::int32_t column_count, double ci, double x_min,
                                  double step, const std::uint32_t* colour_lut) {
    const bool every_check = row_needs_every_check(column_count, ci, x_min, step);
    RowLanes l;
    for (int lane = 0; lane < kMaxLanes; ++lane) {
        set_lane(l, lane, 0.0, 0.0, 0.0, 0.0);
        l.column[lane] = 0;
        l.start[lane] = 0;
    }
    for (int lane = 0; lane < 4; ++lane) {
        l.twos[lane] = 2.0;
        l.bailouts[lane] = kBailout;
    }
    l.ended = ~0u;
    l.ending_count = 0;
    Row row{row_pixels, column_count, 0, ci, x_min, step, colour_lut, 0};

    std::int32_t round = 0;
    int vectors = kMaxVectors;
    std::int32_t deadline = kNoDeadline;
    for (;;) {
        settle_endings(l, row);
        const std::uint32_t lanes_run = vectors == kMaxVectors ? ~0u >> (32 - kMaxLanes) : (1u << (4 * vectors)) - 1;
        if (round == deadline) {
            // The oldest lanes have passed every check of 1200 rounds.
            deadline = kNoDeadline;
            for (std::uint32_t live = ~l.ended & lanes_run; live != 0; live &= live - 1) {
                const int lane = __builtin_ctz(live);
                if (round - l.start[lane] == kRoundLimit) {
                    finish_lane(l, row, lane, kMaxIterations);
                } else if (l.start[lane] + kRoundLimit < deadline) {
                    deadline = l.start[lane] + kRoundLimit;
                }
            }
        }
        int live = __builtin_popcount(~l.ended & lanes_run);
        const std::int32_t remaining = row.column_count - row.next_column;
        const int idle = 4 * vectors - live;
        if (remaining > 0 && (idle >= kRefillAt || idle >= remaining)) {
            // A deadline left by lanes that have ended since only costs one early return.
            if (round + kRoundLimit < deadline) deadline = round + kRoundLimit;
            for (std::uint32_t free = l.ended & lanes_run; free != 0 && row.next_column < row.column_count;
                 free &= free - 1) {
                start_lane(l, row, __builtin_ctz(free), round);
                ++live;
            }
        }
        if (live == 0) break;

        std::int32_t leave_at;
        if (row.next_column < row.column_count) {
            const std::int32_t still = row.column_count - row.next_column;
            leave_at = (still < kRefillAt ? still : kRefillAt) - (4 * vectors - live);
            if (leave_at < 1) leave_at = 1;
        } else {
            const int needed = (live + 3) / 4;
            if (needed < vectors) {
                compact(l, needed);
                vectors = needed;
            }
            // Leave again once the live lanes fit in one vector fewer.
            leave_at = live - 4 * (vectors - 1);
        }
        round = run_vectors(vectors, every_check, l, round, deadline, leave_at);
    }
    return row.sum;
}

constinit const RowKernel kAvx2RowKernel{nullptr, render_whole_row<avx2_render_columns>};
