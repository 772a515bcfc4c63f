#include "core/sve_row_kernel.h"

#include <arm_sve.h>

#include "core/kernel_table.h"
#include "core/lane_rows.h"
#include "core/refilling_kernel.h"
#include "core/tables.h"

// This file alone is built for SVE. It defines nothing that another file could share (what it
// takes from core/lane_rows.h and core/refilling_kernel.h has internal linkage, and nothing runs
// at start-up), so no SVE instruction leaves it; the program checks HWCAP before calling in.
namespace {

using Block = LaneBlock<kSveMaxLanesInFlight>;

// Vector k's state: its iterates and count in z registers, `alive` (every check passed) and
// `live` (holds a pixel) in predicates. Sizeless types have no arrays, so each vector has its
// own variables, named by k.
#define SVE_STATE(k)                                               \
    svfloat64_t zr##k = svdup_n_f64(0.0), zi##k = svdup_n_f64(0.0); \
    svuint64_t count##k = svdup_n_u64(0);                           \
    svbool_t alive##k = svpfalse_b(), live##k = svpfalse_b();
#define SVE_LOAD(k)                                                                            \
    if constexpr (k < W) {                                                                     \
        const std::int64_t at = k * lanes;                                                     \
        zr##k = svld1_f64(all, b->zr + at);                                                    \
        zi##k = svld1_f64(all, b->zi + at);                                                    \
        count##k = svld1_u64(all, b->count + at);                                              \
        alive##k = svcmpne_n_u64(all, svld1_u64(all, b->alive + at), 0);                       \
        live##k = svcmpne_n_u64(all, svld1_u64(all, b->live + at), 0);                         \
    }
// The x87 kernel's operations in its order; the check reads |z|^2 before z moves on, and a lane
// that fails it stays failed (the compare is predicated on `alive`).
#define SVE_ITERATE(k)                                                              \
    if constexpr (k < W) {                                                          \
        const svfloat64_t p = svmul_f64_x(all, zr##k, zi##k);                       \
        const svfloat64_t a = svmul_f64_x(all, zr##k, zr##k);                       \
        const svfloat64_t bb = svmul_f64_x(all, zi##k, zi##k);                      \
        const svfloat64_t m = svadd_f64_x(all, a, bb);                              \
        const svfloat64_t d = svadd_f64_x(all, p, p);                               \
        const svfloat64_t s = svsub_f64_x(all, a, bb);                              \
        alive##k = svcmple_n_f64(alive##k, m, kBailout);                            \
        count##k = svadd_n_u64_m(alive##k, count##k, 1);                            \
        zi##k = svadd_f64_x(all, d, ci);                                            \
        zr##k = svadd_f64_x(all, s, svld1_f64(all, b->cr + k * lanes));             \
    }
#define SVE_ENDED(k)                                                                             \
    if constexpr (k < W) {                                                                       \
        ended = svorr_b_z(all, ended, svbic_b_z(all, live##k, alive##k));                        \
        ended = svorr_b_z(all, ended, svcmpeq_n_u64(live##k, count##k, kMaxIterations));         \
    }
#define SVE_STORE(k)                                                                \
    if constexpr (k < W) {                                                          \
        const std::int64_t at = k * lanes;                                          \
        svst1_f64(all, b->zr + at, zr##k);                                          \
        svst1_f64(all, b->zi + at, zi##k);                                          \
        svst1_u64(all, b->count + at, count##k);                                    \
        svst1_u64(all, b->alive + at, svdup_n_u64_z(alive##k, ~std::uint64_t{0}));  \
    }
#define SVE_EACH(X) X(0) X(1) X(2) X(3)
static_assert(kSveVectors == 4, "SVE_EACH names each vector");

// Rounds of two iterations over the first W vectors until a live lane has ended, as the NEON
// kernel's: the lanes' real parts are read from the block, the rest stays in registers.
template <int W>
[[gnu::noinline]] void run_rounds(Block& block, double ci_value) {
    Block* b = &block;
    const std::int64_t lanes = static_cast<std::int64_t>(svcntd());
    const svbool_t all = svptrue_b64();
    const svfloat64_t ci = svdup_n_f64(ci_value);
    SVE_EACH(SVE_STATE)
    SVE_EACH(SVE_LOAD)
    for (;;) {
        asm("" : "+r"(b));
        SVE_EACH(SVE_ITERATE)
        SVE_EACH(SVE_ITERATE)
        svbool_t ended = svpfalse_b();
        SVE_EACH(SVE_ENDED)
        if (svptest_any(all, ended)) [[unlikely]] break;
    }
    SVE_EACH(SVE_STORE)
}
#undef SVE_EACH
#undef SVE_STORE
#undef SVE_ENDED
#undef SVE_ITERATE
#undef SVE_LOAD
#undef SVE_STATE

template <int W = 1>
void run_vectors(Block& b, int vectors, double ci) {
    if constexpr (W < kSveVectors) {
        if (vectors > W) return run_vectors<W + 1>(b, vectors, ci);
    }
    run_rounds<W>(b, ci);
}

}  // namespace

int sve_lanes_in_flight() { return static_cast<int>(svcntd()) * kSveVectors; }

std::uint32_t sve_render_columns(std::uint32_t* row_pixels, std::int32_t column_count, double ci, double x_min,
                                 double step, const std::uint32_t* colour_lut) {
    Block b;
    return render_lanes<kSveMaxLanesInFlight>(b, run_vectors<1>, static_cast<int>(svcntd()), kSveVectors, row_pixels,
                                              column_count, ci, x_min, step, colour_lut);
}

constinit const RowKernel kSveRowKernel{nullptr, render_whole_row<sve_render_columns>};
