#pragma once

#include <cstdint>
#include <type_traits>

#include "core/row_kernel.h"
#include "core/tables.h"

// What the AVX2 and the AVX-512F kernels share: lanes that each take the row's next pixel as
// they end, iterated in rounds of two checks. Each kernel includes this into its own file, and
// everything here has internal linkage, so each has a copy of its own built for its own
// instruction set and the linker never gives one to another file.
namespace {

// Two checks per round: a lane that passes all checks of 1200 rounds has its 2400.
constexpr std::int32_t kRoundLimit = static_cast<std::int32_t>(kMaxIterations / 2);
constexpr std::int32_t kNoDeadline = 0x7FFFFFFF;

// Calls f(w) for w = 0 .. W-1 with w a constant, so that each vector's values stay in
// registers of their own.
template <int W, int I = 0, typename F>
[[gnu::always_inline]] inline void for_each_vector(F&& f) {
    if constexpr (I < W) {
        f(std::integral_constant<int, I>{});
        for_each_vector<W, I + 1>(f);
    }
}

// A round's two checks over W vectors: the lanes that failed either (bit per lane, from
// failed(m, w)), the first check's m handed to keep(m, w) for the settling and compared in the
// loop only where kEveryCheck (row_needs_every_check).
template <int W, bool kEveryCheck, typename Bits, typename Iterate, typename Failed, typename Keep>
[[gnu::always_inline]] inline Bits failed_in_round(Iterate&& iterate, Failed&& failed, Keep&& keep) {
    Bits first = 0;
    for_each_vector<W>([&](auto w) {
        const auto m = iterate(w);
        keep(m, w);
        if constexpr (kEveryCheck) first |= failed(m, w);
    });
    Bits second = 0;
    for_each_vector<W>([&](auto w) { second |= failed(iterate(w), w); });
    return first | second;
}

// The check m > 4 is made on m's bit pattern as a 64-bit integer: an integer compare need not
// wait for an adder, the busier units, as a floating-point one must. The two agree wherever the
// result is read: a lane that passed every check so far has |z| <= 2, so its next m is a finite
// sum of squares, not negative, and such doubles order as their patterns do. (An ended lane's
// result, whatever its iterates hold, is masked off.)
constexpr std::int64_t kBailoutBits = 0x4010000000000000;  // 4.0
static_assert(kBailout == 4.0);

// Where no point of the row lies near the circle |c| = 2, a lane that fails a check fails the
// next one too, so a round's second check alone finds the lanes that ended in it, and the
// first check's m, kept for the rounds that log an ending, tells at which of the two each
// ended. A lane's first failing check has |z|^2 > 4 with z finite (its check before passed, or
// z = c), so |z^2 + c| >= |z|^2 - |c| > 2 with ample room for rounding where |c|^2 <= 3.9; and
// where |c|^2 >= 4.1 the lane fails at its very first check (z = c), after which
// |c^2 + c| >= |c| (|c| - 1) > 2. The rows that come near the circle compare both checks.
inline bool row_needs_every_check(std::int32_t column_count, double ci, double x_min, double step) {
    // Over the row |c|^2 is least where cr is nearest 0 and greatest at an end; the band's
    // margins dwarf any rounding in these bounds.
    const double first = x_min;
    const double last = step * static_cast<double>(column_count - 1) + x_min;
    const double low = first < last ? first : last;
    const double high = first < last ? last : first;
    const double nearest = low <= 0.0 && high >= 0.0 ? 0.0 : (low > 0.0 ? low : -high);
    const double farthest = -low > high ? -low : high;
    return nearest * nearest + ci * ci < 4.1 && farthest * farthest + ci * ci > 3.9;
}

using RenderColumns = std::uint32_t (*)(std::uint32_t* row_pixels, std::int32_t column_count, double ci, double x_min,
                                        double step, const std::uint32_t* colour_lut);

// The kernel's RowKernel::render_row: a whole row is columns 0 .. 599.
template <RenderColumns render_columns>
std::uint32_t render_whole_row(WorkerScratch&, std::uint32_t* row_pixels, double ci, double x_min, double step,
                               const std::uint32_t* colour_lut) {
    return render_columns(row_pixels, kImageSize, ci, x_min, step, colour_lut);
}

}  // namespace
