#include "core/scalar_row_kernel.h"

#include "core/kernel_table.h"
#include "core/tables.h"

// long double is the x87 unit on x86-64: every value below lives in its 80-bit registers and is
// rounded at the precision the thread's control word selects, never stored as binary64. The
// loop must keep cr, zr, zi and the temporaries on the register stack (checked in the
// generated code); the budget counts down in an integer register.
std::uint32_t scalar_row_kernel(std::uint32_t* row_pixels, double ci, double x_min, double step,
                                const std::uint32_t* colour_lut) {
    std::uint32_t row_sum = 0;
    for (std::int32_t column = 0; column < kImageSize; ++column) {
        const long double bailout = kBailout;
        const long double cr = static_cast<long double>(step) * column + x_min;
        const long double ci_x87 = ci;
        long double zr = cr;
        long double zi = ci_x87;
        std::uint32_t budget = kMaxIterations;
        for (;;) {
            const long double a = zr * zr;
            const long double b = zi * zi;
            const long double p = zr * zi;
            const long double m = a + b;
            const long double d = p + p;
            const long double s = a - b;
            const bool escaped = m > bailout;
            zi = d + ci_x87;
            zr = s + cr;
            if (escaped) break;
            if (--budget == 0) break;
        }
        const std::uint32_t count = kMaxIterations - budget;
        row_sum += count;
        row_pixels[column] = colour_lut[count];
    }
    return row_sum;
}

namespace {

std::uint32_t scalar_render_row(WorkerScratch&, std::uint32_t* row_pixels, double ci, double x_min,
                                double step, const std::uint32_t* colour_lut) {
    return scalar_row_kernel(row_pixels, ci, x_min, step, colour_lut);
}

}  // namespace

const RowKernel kScalarRowKernel{nullptr, scalar_render_row};
