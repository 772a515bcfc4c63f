#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

#include "core/row_kernel.h"
#include "core/tables.h"
#include "core/view_geometry.h"
#include "platform/fp_state.h"
#include "tests/reference/escape_reference.h"

// What the tests of the lane-refilling kernels share: pixel words that read back as counts, the
// reference's counts of a row, and a whole view through a kernel as the workers call it.

// Pixel words equal to their escape counts, so rendered pixels read back as counts.
inline std::vector<std::uint32_t> identity_lut() {
    std::vector<std::uint32_t> lut(kMaxIterations + 1);
    std::iota(lut.begin(), lut.end(), 0u);
    return lut;
}

// A kernel's entry point for the first columns of a row (avx2_render_columns and its kind).
using ColumnsEntryPoint = std::uint32_t (*)(std::uint32_t* row_pixels, std::int32_t column_count, double ci, double x_min,
                                        double step, const std::uint32_t* colour_lut);

// The word behind a row's columns before it is rendered, which the kernel must leave.
inline constexpr std::uint32_t kRowGuard = 0xDEADBEEF;

// The first `columns` columns of a row through `render_columns`, in a row of kImageSize words
// and a guard word, every word behind the columns a guard; `sum` receives what it returned.
inline std::vector<std::uint32_t> render_guarded(ColumnsEntryPoint render_columns, double x_min, double step, double ci,
                                                 int columns, const std::uint32_t* lut, std::uint32_t* sum) {
    std::vector<std::uint32_t> row(static_cast<std::size_t>(kImageSize) + 1, kRowGuard);
    *sum = render_columns(row.data(), columns, ci, x_min, step, lut);
    return row;
}

// The per-column reference's counts of columns 0 .. columns-1 of a row.
inline std::vector<std::uint32_t> reference_counts(double x_min, double step, double ci, int columns) {
    using reference::Rule;
    const View view{x_min, x_min, 0.0};  // only x_min is read; step is given
    std::vector<std::uint32_t> counts(static_cast<std::size_t>(columns));
    for (int column = 0; column < columns; ++column) {
        counts[column] = reference::escape_count(Rule::PerColumn, reference::real_part(Rule::PerColumn, view, step, column), ci);
    }
    return counts;
}

// Counts of every row of a view through `kernel` as the workers call it, a few threads at a
// time, each in the workers' floating-point state; `row_sums` receives what render_row returned.
inline std::vector<std::uint32_t> render_view(const RowKernel& kernel, const View& view, const std::uint32_t* lut,
                                              std::vector<std::uint32_t>& row_sums) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kImageSize) * kImageSize);
    row_sums.assign(kImageSize, 0);
    const int thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    std::vector<std::thread> threads;
    for (int first_row = 0; first_row < thread_count; ++first_row) {
        threads.emplace_back([&, first_row] {
            enter_worker_fp_state();
            const double step = view_step(view.x_min, view.x_max);
            WorkerScratch scratch;
            if (kernel.prepare != nullptr) kernel.prepare(scratch, step);
            for (std::int32_t row = first_row; row < kImageSize; row += thread_count) {
                row_sums[row] = kernel.render_row(scratch, pixels.data() + row * kImageSize,
                                                  row_ci(step, row, view.y_min), view.x_min, step, lut);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    return pixels;
}
