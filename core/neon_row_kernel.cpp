#include "core/neon_row_kernel.h"

#include <arm_neon.h>

#include <type_traits>

#include "core/kernel_table.h"
#include "core/lane_rows.h"
#include "core/refilling_kernel.h"
#include "core/tables.h"

namespace {

using Block = LaneBlock<kNeonLanesInFlight>;

// Rounds of two iterations over the first W vectors until a live lane has ended: failed a check
// (its `alive` mask clears and its count stops) or passed the last one (its count, even at every
// round's end, is then kMaxIterations).
// The iterates, counts and masks stay in registers; the lanes' real parts and live masks are
// read from the block at every round, which leaves the registers enough for the temporaries
// (held in registers as well, the compiler spilled them to the stack).
template <int W>
[[gnu::noinline]] void run_rounds(Block& block, double ci_value) {
    Block* b = &block;
    float64x2_t zr[W], zi[W];
    uint64x2_t count[W], alive[W];
    for_each_vector<W>([&](auto w) {
        zr[w] = vld1q_f64(b->zr + 2 * w);
        zi[w] = vld1q_f64(b->zi + 2 * w);
        count[w] = vld1q_u64(b->count + 2 * w);
        alive[w] = vld1q_u64(b->alive + 2 * w);
    });
    const float64x2_t ci = vdupq_n_f64(ci_value);
    const float64x2_t bailout = vdupq_n_f64(kBailout);
    const uint64x2_t limit = vdupq_n_u64(kMaxIterations);
    // The x87 kernel's operations in its order; the check reads |z|^2 before z moves on.
    auto iterate = [&](auto w) __attribute__((always_inline)) {
        const float64x2_t p = vmulq_f64(zr[w], zi[w]);
        const float64x2_t a = vmulq_f64(zr[w], zr[w]);
        const float64x2_t bb = vmulq_f64(zi[w], zi[w]);
        const float64x2_t m = vaddq_f64(a, bb);
        const float64x2_t d = vaddq_f64(p, p);
        const float64x2_t s = vsubq_f64(a, bb);
        alive[w] = vandq_u64(alive[w], vcleq_f64(m, bailout));
        count[w] = vsubq_u64(count[w], alive[w]);
        zi[w] = vaddq_f64(d, ci);
        zr[w] = vaddq_f64(s, vld1q_f64(b->cr + 2 * w));
    };
    for (;;) {
        asm("" : "+r"(b));
        for_each_vector<W>(iterate);
        for_each_vector<W>(iterate);
        uint64x2_t ended = vdupq_n_u64(0);
        for_each_vector<W>([&](auto w) {
            ended = vorrq_u64(ended, vorrq_u64(vbicq_u64(vld1q_u64(b->live + 2 * w), alive[w]), vceqq_u64(count[w], limit)));
        });
        if (vmaxvq_u32(vreinterpretq_u32_u64(ended)) != 0) [[unlikely]] break;
    }
    for_each_vector<W>([&](auto w) {
        vst1q_f64(b->zr + 2 * w, zr[w]);
        vst1q_f64(b->zi + 2 * w, zi[w]);
        vst1q_u64(b->count + 2 * w, count[w]);
        vst1q_u64(b->alive + 2 * w, alive[w]);
    });
}

template <int W = 1>
void run_vectors(Block& b, int vectors, double ci) {
    if constexpr (W < kNeonVectors) {
        if (vectors > W) return run_vectors<W + 1>(b, vectors, ci);
    }
    run_rounds<W>(b, ci);
}

}  // namespace

std::uint32_t neon_render_columns(std::uint32_t* row_pixels, std::int32_t column_count, double ci, double x_min,
                                  double step, const std::uint32_t* colour_lut) {
    Block b;
    return render_lanes<kNeonLanesInFlight>(b, run_vectors<1>, 2, kNeonVectors, row_pixels, column_count, ci, x_min,
                                            step, colour_lut);
}

constinit const RowKernel kNeonRowKernel{nullptr, render_whole_row<neon_render_columns>};
