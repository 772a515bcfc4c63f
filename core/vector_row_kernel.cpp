#include "core/vector_row_kernel.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "core/kernel_table.h"
#include "core/tables.h"

namespace {

// Lives in the worker's WorkerScratch; every vector slot is 16-aligned and touched only by
// aligned loads and stores.
struct alignas(64) KernelScratch {
    __m128d ci_pair;
    __m128d cr[3];
    __m128d bailout_pair;
    __m128i tally[3];
    __m128d step_offsets;
    __m128d pair_stride;
    __m128d twos;
    double x_min;
    double step;
    double ci;
    double group_x;
    std::int32_t column;
};
static_assert(sizeof(KernelScratch) <= sizeof(WorkerScratch));
static_assert(alignof(WorkerScratch) % alignof(KernelScratch) == 0);
static_assert(offsetof(KernelScratch, twos) == 10 * sizeof(__m128d));

// The alignment is restated behind the launder: without it GCC clears the tallies with
// unaligned stores on one path.
KernelScratch& kernel_scratch(WorkerScratch& scratch) {
    KernelScratch* s = std::launder(reinterpret_cast<KernelScratch*>(scratch.bytes));
    return *static_cast<KernelScratch*>(__builtin_assume_aligned(s, alignof(KernelScratch)));
}

// The iterates of the three pairs, handed from one state's loop to the next.
struct Iterates {
    __m128d zr[3];
    __m128d zi[3];
};

constexpr unsigned pair_bit(int pair) { return 1u << pair; }

// The n-th active pair of `set` in ascending order, or -1 when the set has fewer.
constexpr int nth_pair(unsigned set, int n) {
    for (int pair = 0; pair < 3; ++pair) {
        if ((set & pair_bit(pair)) != 0 && n-- == 0) return pair;
    }
    return -1;
}

// Calls f(pair) for the active pairs in ascending order, with the pair as a constant.
template <unsigned kSet, typename F>
[[gnu::always_inline]] inline void for_each_pair(F&& f) {
    if constexpr ((kSet & 1u) != 0) f(std::integral_constant<int, 0>{});
    if constexpr ((kSet & 2u) != 0) f(std::integral_constant<int, 1>{});
    if constexpr ((kSet & 4u) != 0) f(std::integral_constant<int, 2>{});
}

// The passes of one state, specialised to its active pairs: one loop per instantiation, kept
// out of line so that each loop gets a register allocation of its own. With sixteen vector
// registers the constants and tallies are held in registers (measured faster than reading them
// from the scratch at every use); tallies are loaded from their slots on entry and written back
// on leaving. Returns the next state; the budget and the iterates go back through the references.
template <unsigned kSet>
[[gnu::noinline]] GroupState run_passes(KernelScratch& s, Iterates& z, std::uint32_t& budget_io) {
    constexpr int kFirst = nth_pair(kSet, 0);
    constexpr int kSecond = nth_pair(kSet, 1);
    constexpr int kThird = nth_pair(kSet, 2);

    __m128d zr[3];
    __m128d zi[3];
    __m128i tally[3];
    __m128d cr[3];
    for_each_pair<kSet>([&](auto p) {
        zr[p] = z.zr[p];
        zi[p] = z.zi[p];
        tally[p] = _mm_load_si128(&s.tally[p]);
        cr[p] = s.cr[p];
    });
    __m128d twos = s.twos;
    const __m128d ci_pair = s.ci_pair;
    const __m128d bailout_pair = s.bailout_pair;
    // Hidden from the optimiser, which would otherwise turn the doubling multiply into zi + zi
    // and move work from the multipliers to the adders.
    asm("" : "+x"(twos));

    auto iterate = [&](auto p) __attribute__((always_inline)) {
        const __m128d t = _mm_mul_pd(_mm_mul_pd(twos, zi[p]), zr[p]);
        const __m128d zi2 = _mm_mul_pd(zi[p], zi[p]);
        const __m128d zr2 = _mm_mul_pd(zr[p], zr[p]);
        const __m128d m = _mm_add_pd(zi2, zr2);
        const __m128d mask = _mm_cmple_pd(m, bailout_pair);
        tally[p] = _mm_add_epi32(tally[p], _mm_castpd_si128(mask));
        zr[p] = _mm_add_pd(_mm_sub_pd(zr2, zi2), cr[p]);
        zi[p] = _mm_add_pd(ci_pair, t);
        return mask;
    };

    auto leave = [&](GroupState next, std::uint32_t budget) {
        for_each_pair<kSet>([&](auto p) {
            z.zr[p] = zr[p];
            z.zi[p] = zi[p];
            _mm_store_si128(&s.tally[p], tally[p]);
        });
        budget_io = budget;
        return next;
    };

    std::uint32_t budget = budget_io;
    for (;;) {
        for_each_pair<kSet>([&](auto p) { iterate(p); });
        int live[3];
        for_each_pair<kSet>([&](auto p) { live[p] = _mm_movemask_pd(iterate(p)); });

        // Only the lowest-numbered ended pair is dropped in a pass; a higher one that ended with
        // it is carried into the smaller state for one more pass.
        unsigned next = kSet;
        if (live[kFirst] == 0) [[unlikely]] {
            int rest_live = 0;
            for_each_pair<kSet & ~pair_bit(kFirst)>([&](auto p) { rest_live |= live[p]; });
            if (rest_live == 0) return leave(GroupState::GroupDone, budget);
            next = kSet & ~pair_bit(kFirst);
        } else if constexpr (kSecond >= 0) {
            if (live[kSecond] == 0) [[unlikely]] {
                next = kSet & ~pair_bit(kSecond);
            } else if constexpr (kThird >= 0) {
                if (live[kThird] == 0) [[unlikely]] next = kSet & ~pair_bit(kThird);
            }
        }
        budget -= 2;
        if (budget == 0) [[unlikely]] return leave(GroupState::GroupDone, budget);
        if (next != kSet) [[unlikely]] return leave(static_cast<GroupState>(next), budget);
    }
}

GroupState run_state(GroupState state, KernelScratch& s, Iterates& z, std::uint32_t& budget) {
    switch (state) {
        case GroupState::Active012: return run_passes<7>(s, z, budget);
        case GroupState::Active12: return run_passes<6>(s, z, budget);
        case GroupState::Active02: return run_passes<5>(s, z, budget);
        case GroupState::Active01: return run_passes<3>(s, z, budget);
        case GroupState::Active0: return run_passes<1>(s, z, budget);
        case GroupState::Active1: return run_passes<2>(s, z, budget);
        case GroupState::Active2: return run_passes<4>(s, z, budget);
        case GroupState::GroupDone: break;
    }
    return GroupState::GroupDone;
}

// GroupDone: every tally is back in its slot. A function of its own so that its head is
// aligned like the loop heads.
[[gnu::noinline]] std::uint32_t finish_group(const KernelScratch& s, std::uint32_t* pixels,
                                             const std::uint32_t* colour_lut) {
    std::uint32_t group_sum = 0;
    for (int pair = 0; pair < 3; ++pair) {
        // A lane's two elements both hold minus its number of passed checks.
        const __m128i counts = _mm_sub_epi32(_mm_setzero_si128(), _mm_load_si128(&s.tally[pair]));
        const auto lane0 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(counts));
        const auto lane1 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(counts, 0x4E)));
        pixels[2 * pair] = colour_lut[lane0];
        group_sum += lane0;
        pixels[2 * pair + 1] = colour_lut[lane1];
        group_sum += lane1;
    }
    return group_sum;
}

// The row's ci_pair, x_min and step must already be in the scratch.
[[gnu::always_inline]] inline std::uint32_t render_group(KernelScratch& s, std::uint32_t* row_pixels,
                                                          std::int32_t column, const std::uint32_t* colour_lut,
                                                          GroupTrace* trace) {
    // The first column's real part is formed like a row's ci: on the x87 unit at the thread's
    // working precision, rounded once to binary64.
    s.column = column;
    s.group_x = static_cast<double>(static_cast<long double>(s.step) * column + s.x_min);
    s.cr[0] = _mm_add_pd(_mm_set1_pd(s.group_x), s.step_offsets);
    s.cr[1] = _mm_add_pd(s.cr[0], s.pair_stride);
    s.cr[2] = _mm_add_pd(s.cr[1], s.pair_stride);

    Iterates z;
    for (int pair = 0; pair < 3; ++pair) {
        _mm_store_si128(&s.tally[pair], _mm_setzero_si128());
        z.zr[pair] = s.cr[pair];
        z.zi[pair] = s.ci_pair;
    }
    std::uint32_t budget = kMaxIterations;
    GroupState state = GroupState::Active012;
    do {
        if (trace != nullptr && trace->state_count < trace->states.size()) trace->states[trace->state_count++] = state;
        state = run_state(state, s, z, budget);
    } while (state != GroupState::GroupDone);
    if (trace != nullptr) trace->final_budget = budget;

    return finish_group(s, row_pixels + column, colour_lut);
}

void enter_row(KernelScratch& s, double ci, double x_min, double step) {
    s.x_min = x_min;
    s.step = step;
    s.ci = ci;
    s.ci_pair = _mm_set1_pd(ci);
}

}  // namespace

void vector_prepare(WorkerScratch& scratch, double step) {
    KernelScratch& s = *new (scratch.bytes) KernelScratch();
    s.bailout_pair = _mm_set1_pd(kBailout);
    s.twos = _mm_set1_pd(2.0);
    s.step_offsets = _mm_set_pd(step, 0.0);
    s.pair_stride = _mm_set1_pd(step + step);
    s.step = step;
}

std::uint32_t vector_row_kernel(WorkerScratch& scratch, std::uint32_t* row_pixels, double ci, double x_min,
                                double step, const std::uint32_t* colour_lut) {
    KernelScratch& s = kernel_scratch(scratch);
    enter_row(s, ci, x_min, step);
    std::uint32_t row_sum = 0;
    for (std::int32_t column = 0; column < kImageSize; column += 6) {
        row_sum += render_group(s, row_pixels, column, colour_lut, nullptr);
    }
    return row_sum;
}

std::uint32_t vector_render_group(WorkerScratch& scratch, std::uint32_t* row_pixels, double ci, double x_min,
                                  double step, std::int32_t column, const std::uint32_t* colour_lut,
                                  GroupTrace* trace) {
    KernelScratch& s = kernel_scratch(scratch);
    enter_row(s, ci, x_min, step);
    return render_group(s, row_pixels, column, colour_lut, trace);
}

const RowKernel kVectorRowKernel{vector_prepare, vector_row_kernel};
