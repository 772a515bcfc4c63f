#include "core/avx512_row_kernel.h"

#include <immintrin.h>

#include <cstdint>

#include "core/kernel_table.h"
#include "core/refilling_kernel.h"
#include "core/tables.h"

// This file alone is built with -mavx512f. It defines nothing that another file could share (the
// code it takes from core/refilling_kernel.h has internal linkage, and nothing runs at
// start-up), so no AVX-512 instruction leaves it; the program checks the processor before
// calling in.
namespace {

constexpr int kLanes = 8;
constexpr int kMaxLanes = kAvx512LanesInFlight;
constexpr int kMaxVectors = kMaxLanes / kLanes;
static_assert(kMaxLanes % kLanes == 0 && kMaxLanes <= 64, "whole vectors, one bit per lane in a 64-bit mask");
// Ended lanes wait to be refilled until this many have ended (or the row's remaining columns
// would all fit): leaving the round loop costs more than a few idle lanes.
constexpr int kRefillAt = kAvx512RefillAt;

// A round in which lanes ended for the first time: which lanes (bit 8 * vector + lane).
struct Ending {
    std::int32_t round;
    std::uint64_t lanes;
};
// A pass loop logs at most this many endings before it returns: it leaves once `leave_at`
// lanes have ended, and the row's bookkeeping never asks for more than either.
constexpr int kMostEndings = kRefillAt > kLanes ? kRefillAt : kLanes;

// The lanes of one row. A lane whose bit is clear in `live` is ignored by the round loop: its
// iterates run on (to infinity and NaN) until it is refilled. A refill is only booked here
// (`refill_lanes`, the lanes of each vector that take the row's columns from `refill_column`
// on, in lane order) and done in registers as the round loop starts, which loads the vectors
// anyway.
struct alignas(64) RowLanes {
    double zr[kMaxVectors][kLanes];
    double zi[kMaxVectors][kLanes];
    double cr[kMaxVectors][kLanes];
    // Per lane, eight to a vector, so that a refill books a vector's lanes without a loop.
    std::int64_t column[kMaxLanes];
    std::int64_t start[kMaxLanes];  // the round in which the lane's pixel began
    std::uint32_t refill_lanes[kMaxVectors];
    std::int32_t refill_column[kMaxVectors];
    std::uint64_t live;
    std::int32_t ending_count;
    Ending endings[kMostEndings + 1];  // each entry but the last ends a lane, each lane at most once
    // Each logged round's m of its first check, lane by lane (the last entry is the round
    // under way): whether a lane ended at the round's first check or its second.
    alignas(64) double first_m[kMostEndings + 1][kMaxVectors][kLanes];
};

std::uint64_t lanes_of(int vectors) { return kLanes * vectors == 64 ? ~0ull : (1ull << (kLanes * vectors)) - 1; }

// The booked refills of vector w, into its registers (the real parts one expand puts exactly
// where the mask says); a vector with none is left as it is.
[[gnu::always_inline]] inline void take_refill(RowLanes& l, const double* row_cr, __m512d cis, int w, __m512d& zr,
                                               __m512d& zi, __m512d& cr) {
    const __mmask8 k = _cvtu32_mask16(l.refill_lanes[w]);
    cr = _mm512_mask_expand_pd(cr, k, _mm512_loadu_pd(row_cr + l.refill_column[w]));
    zr = _mm512_mask_mov_pd(zr, k, cr);
    zi = _mm512_mask_mov_pd(zi, k, cis);
    l.refill_lanes[w] = 0;
    l.refill_column[w] = 0;
}

// Rounds over the first W vectors, their booked refills taken first, until `leave_at` lanes
// have ended since entry or the round count reaches `deadline` (the oldest live lane's last
// round). Endings are logged without a branch; returns the rounds done so far. Only rows near
// |c| = 2 need the first check compared (row_needs_every_check); elsewhere its m is stored.
template <int W, bool kEveryCheck>
[[gnu::noinline]] std::int32_t run_passes(RowLanes& l, const double* row_cr, double ci, std::int32_t round,
                                          std::int32_t deadline, std::int32_t leave_at) {
    const __m512d cis = _mm512_set1_pd(ci);
    __m512d zr[W];
    __m512d zi[W];
    __m512d cr[W];
    for_each_vector<W>([&](auto w) {
        zr[w] = _mm512_load_pd(l.zr[w]);
        zi[w] = _mm512_load_pd(l.zi[w]);
        cr[w] = _mm512_load_pd(l.cr[w]);
        take_refill(l, row_cr, cis, w, zr[w], zi[w], cr[w]);
    });
    // Hidden from the compiler, which would otherwise turn the doubling into zi + zi and load
    // the adders, the busier units, with it.
    __m512d twos = _mm512_set1_pd(2.0);
    asm("" : "+v"(twos));
    const __m512i bailouts = _mm512_set1_epi64(kBailoutBits);
    // The x87 kernel's order: a = zr*zr, b = zi*zi, m = a + b checked, zi = 2*(zr*zi) + ci,
    // zr = (a - b) + cr. The doubling stays a multiply, exact as the x87 addition p + p.
    auto iterate = [&](auto w) __attribute__((always_inline)) {
        const __m512d t = _mm512_mul_pd(_mm512_mul_pd(twos, zi[w]), zr[w]);
        const __m512d zi2 = _mm512_mul_pd(zi[w], zi[w]);
        const __m512d zr2 = _mm512_mul_pd(zr[w], zr[w]);
        const __m512d m = _mm512_add_pd(zi2, zr2);
        zr[w] = _mm512_add_pd(_mm512_sub_pd(zr2, zi2), cr[w]);
        zi[w] = _mm512_add_pd(cis, t);
        return m;
    };
    auto failed = [&](__m512d m, auto w) __attribute__((always_inline)) {
        std::uint32_t bits = _cvtmask16_u32(_mm512_cmpgt_epu64_mask(_mm512_castpd_si512(m), bailouts));
        // Into a general register at once: g++ 12, short of mask registers, spills an 8-lane
        // mask as a byte and reloads it as 16 bits, the upper half whatever the stack held.
        asm("" : "+r"(bits));
        return static_cast<std::uint64_t>(bits) << (kLanes * w);
    };

    std::uint64_t live = l.live;
    std::int32_t count = l.ending_count;
    std::int32_t ended_here = 0;
    for (;;) {
        double (*first_m)[kLanes] = l.first_m[count];
        const auto keep = [&](__m512d m, auto w) __attribute__((always_inline)) { _mm512_store_pd(first_m[w], m); };
        const std::uint64_t newly = failed_in_round<W, kEveryCheck, std::uint64_t>(iterate, failed, keep) & live;
        l.endings[count] = Ending{round, newly};
        count += newly != 0 ? 1 : 0;
        live ^= newly;
        ended_here += __builtin_popcountll(newly);
        ++round;
        if (ended_here >= leave_at || round == deadline) [[unlikely]] break;
    }
    for_each_vector<W>([&](auto w) {
        _mm512_store_pd(l.zr[w], zr[w]);
        _mm512_store_pd(l.zi[w], zi[w]);
        _mm512_store_pd(l.cr[w], cr[w]);
    });
    l.live = live;
    l.ending_count = count;
    return round;
}

template <int W = 1>
std::int32_t run_vectors(int vectors, bool every_check, RowLanes& l, const double* row_cr, double ci,
                         std::int32_t round, std::int32_t deadline, std::int32_t leave_at) {
    if constexpr (W < kMaxVectors) {
        if (vectors > W) return run_vectors<W + 1>(vectors, every_check, l, row_cr, ci, round, deadline, leave_at);
    }
    if (every_check) return run_passes<W, true>(l, row_cr, ci, round, deadline, leave_at);
    return run_passes<W, false>(l, row_cr, ci, round, deadline, leave_at);
}

struct Row {
    std::uint32_t* pixels;
    std::int32_t column_count;
    std::int32_t next_column;
    double ci;
    const double* cr;  // every column's real part, and a vector's width of zeros behind them
    const std::uint32_t* colour_lut;
    std::uint32_t sum;
};

std::int32_t started(const RowLanes& l, int lane) { return static_cast<std::int32_t>(l.start[lane]); }

void write_pixel(const RowLanes& l, Row& row, int lane, std::uint32_t count) {
    row.pixels[l.column[lane]] = row.colour_lut[count];
    row.sum += count;
}

// A lane that ended in round p passed two checks in each round before p and, in p, the first
// check or none.
[[gnu::always_inline]] inline void settle_endings(RowLanes& l, Row& row) {
    const __m512i bailouts = _mm512_set1_epi64(kBailoutBits);
    for (std::int32_t e = 0; e < l.ending_count; ++e) {
        const Ending& ending = l.endings[e];
        for (std::uint64_t lanes = ending.lanes; lanes != 0; lanes &= lanes - 1) {
            const int lane = __builtin_ctzll(lanes);
            // The vector as the loop stored it: a narrower load would wait for the store to
            // reach the cache instead of taking its value from it.
            const __m512i first_m = _mm512_load_si512(l.first_m[e][lane / kLanes]);
            const std::uint32_t first_failed = _cvtmask16_u32(_mm512_cmpgt_epu64_mask(first_m, bailouts));
            const std::uint32_t passed_first = ~(first_failed >> (lane % kLanes)) & 1u;
            const std::uint32_t count =
                2u * static_cast<std::uint32_t>(ending.round - started(l, lane)) + passed_first;
            write_pixel(l, row, lane, count);
        }
    }
    l.ending_count = 0;
}

// Books the row's next columns for the ended lanes of the first `vectors` vectors, in lane
// order: their columns expanded into place, their start the round, without a branch on which
// lanes they are.
void refill(RowLanes& l, Row& row, int vectors, std::int32_t round) {
    const std::uint64_t free = ~l.live & lanes_of(vectors);
    const __m512i lane_offsets = _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i starts = _mm512_set1_epi64(round);
    for (int v = 0; v < vectors && row.next_column < row.column_count; ++v) {
        std::uint32_t lanes = static_cast<std::uint32_t>(free >> (kLanes * v)) & 0xFFu;
        const std::int32_t remaining = row.column_count - row.next_column;
        if (__builtin_popcount(lanes) > remaining) {
            std::uint32_t first_lanes = 0;
            for (std::int32_t i = 0; i < remaining; ++i, lanes &= lanes - 1) first_lanes |= lanes & (0u - lanes);
            lanes = first_lanes;
        }
        const __mmask8 k = _cvtu32_mask16(lanes);
        std::int64_t* columns = l.column + kLanes * v;
        std::int64_t* start = l.start + kLanes * v;
        const __m512i next = _mm512_add_epi64(_mm512_set1_epi64(row.next_column), lane_offsets);
        _mm512_store_si512(columns, _mm512_mask_expand_epi64(_mm512_load_si512(columns), k, next));
        _mm512_store_si512(start, _mm512_mask_mov_epi64(_mm512_load_si512(start), k, starts));
        l.refill_lanes[v] = lanes;
        l.refill_column[v] = row.next_column;
        row.next_column += __builtin_popcount(lanes);
        l.live |= static_cast<std::uint64_t>(lanes) << (kLanes * v);
    }
}

// Moves the live lanes of vectors at and above `vectors` into ended lanes below it, once the
// booked refills are in their lanes.
void compact(RowLanes& l, const double* row_cr, double ci, int vectors) {
    for (int v = 0; v < kMaxVectors; ++v) {
        __m512d zr = _mm512_load_pd(l.zr[v]);
        __m512d zi = _mm512_load_pd(l.zi[v]);
        __m512d cr = _mm512_load_pd(l.cr[v]);
        take_refill(l, row_cr, _mm512_set1_pd(ci), v, zr, zi, cr);
        _mm512_store_pd(l.zr[v], zr);
        _mm512_store_pd(l.zi[v], zi);
        _mm512_store_pd(l.cr[v], cr);
    }
    int free_lane = 0;
    for (int lane = kLanes * vectors; lane < kMaxLanes; ++lane) {
        if (((l.live >> lane) & 1u) == 0) continue;
        while ((l.live >> free_lane) & 1u) ++free_lane;
        const int v = lane / kLanes, j = lane % kLanes, fv = free_lane / kLanes, fj = free_lane % kLanes;
        l.zr[fv][fj] = l.zr[v][j];
        l.zi[fv][fj] = l.zi[v][j];
        l.cr[fv][fj] = l.cr[v][j];
        l.column[free_lane] = l.column[lane];
        l.start[free_lane] = l.start[lane];
        l.live = (l.live | (1ull << free_lane)) & ~(1ull << lane);
    }
}

}  // namespace

std::uint32_t avx512_render_columns(std::uint32_t* row_pixels, std::int32_t column_count, double ci, double x_min,
                                    double step, const std::uint32_t* colour_lut) {
    alignas(64) double cr[kImageSize + kLanes];
    for (std::int32_t column = 0; column < column_count; ++column) {
        const double product = step * static_cast<double>(column);
        cr[column] = product + x_min;
    }
    for (std::int32_t column = column_count; column < column_count + kLanes; ++column) cr[column] = 0.0;

    const bool every_check = row_needs_every_check(column_count, ci, x_min, step);
    RowLanes l;
    for (int v = 0; v < kMaxVectors; ++v) {
        _mm512_store_pd(l.zr[v], _mm512_setzero_pd());
        _mm512_store_pd(l.zi[v], _mm512_setzero_pd());
        _mm512_store_pd(l.cr[v], _mm512_setzero_pd());
    }
    for (int v = 0; v < kMaxVectors; ++v) {
        l.refill_lanes[v] = 0;
        l.refill_column[v] = 0;
    }
    for (int lane = 0; lane < kMaxLanes; ++lane) {
        l.column[lane] = 0;
        l.start[lane] = 0;
    }
    l.live = 0;
    l.ending_count = 0;
    Row row{row_pixels, column_count, 0, ci, cr, colour_lut, 0};

    std::int32_t round = 0;
    int vectors = kMaxVectors;
    std::int32_t deadline = kNoDeadline;
    for (;;) {
        settle_endings(l, row);
        const std::uint64_t lanes_run = lanes_of(vectors);
        if (round == deadline) {
            // The oldest lanes have passed every check of 1200 rounds.
            deadline = kNoDeadline;
            for (std::uint64_t live = l.live & lanes_run; live != 0; live &= live - 1) {
                const int lane = __builtin_ctzll(live);
                if (round - started(l, lane) == kRoundLimit) {
                    write_pixel(l, row, lane, kMaxIterations);
                    l.live &= ~(1ull << lane);
                } else if (started(l, lane) + kRoundLimit < deadline) {
                    deadline = started(l, lane) + kRoundLimit;
                }
            }
        }
        int live = __builtin_popcountll(l.live & lanes_run);
        const std::int32_t remaining = row.column_count - row.next_column;
        const int idle = kLanes * vectors - live;
        if (remaining > 0 && (idle >= kRefillAt || idle >= remaining)) {
            // A deadline left by lanes that have ended since only costs one early return.
            if (round + kRoundLimit < deadline) deadline = round + kRoundLimit;
            refill(l, row, vectors, round);
            live = __builtin_popcountll(l.live & lanes_run);
        }
        if (live == 0) break;

        std::int32_t leave_at;
        if (row.next_column < row.column_count) {
            const std::int32_t still = row.column_count - row.next_column;
            leave_at = (still < kRefillAt ? still : kRefillAt) - (kLanes * vectors - live);
            if (leave_at < 1) leave_at = 1;
        } else {
            const int needed = (live + kLanes - 1) / kLanes;
            if (needed < vectors) {
                compact(l, cr, ci, needed);
                vectors = needed;
            }
            // Leave again once the live lanes fit in one vector fewer.
            leave_at = live - kLanes * (vectors - 1);
        }
        round = run_vectors(vectors, every_check, l, cr, ci, round, deadline, leave_at);
    }
    return row.sum;
}

constinit const RowKernel kAvx512RowKernel{nullptr, render_whole_row<avx512_render_columns>};
