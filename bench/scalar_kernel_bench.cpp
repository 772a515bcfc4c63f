// bench-fpu's kernel on fixed rows, in iterations per second (items per second) and per cycle
// (bench/cycle_clock.h).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "bench/cycle_clock.h"
#include "core/scalar_row_kernel.h"
#include "core/tables.h"
#include "core/view_geometry.h"
#include "platform/fp_state.h"

namespace {

// Renders the same block of consecutive rows on every pass, each row overwriting the last in a
// single row buffer, so only the kernel's returned counts carry over from row to row.
void render_rows(benchmark::State& state, int view_index, int first_row, int row_count) {
    enter_worker_fp_state();
    build_colour_lut();
    const View& view = kViewTable[static_cast<std::size_t>(view_index)];
    const double step = view_step(view.x_min, view.x_max);
    std::array<std::uint32_t, kImageSize> row{};
    std::uint64_t iterations = 0;
    // Read after the set-up above, so building the colour table does not count towards iterations
    // per cycle.
    const double start = thread_seconds();
    for (auto _ : state) {
        for (int r = first_row; r < first_row + row_count; ++r) {
            iterations += scalar_row_kernel(row.data(), row_ci(step, r, view.y_min), view.x_min, step, ColourLut.data());
        }
        benchmark::DoNotOptimize(row.data());
    }
    // Takes the elapsed time before it estimates the clock, so the estimate's own add chains are
    // not charged to the kernel.
    report_iterations(state, iterations, start);
}

// Rows that cross all eight views, one in every 50.
void BM_ScalarKernelRealViews(benchmark::State& state) {
    enter_worker_fp_state();
    build_colour_lut();
    std::array<std::uint32_t, kImageSize> row{};
    // Summed over all passes and never reset, because the time it is divided by also spans the
    // whole loop.
    std::uint64_t iterations = 0;
    const double start = thread_seconds();
    for (auto _ : state) {
        for (const View& view : kViewTable) {
            // The step depends on the view's width, so it is worked out once per view and shared
            // by its sampled rows 0, 50, 100 and so on.
            const double step = view_step(view.x_min, view.x_max);
            for (int r = 0; r < kImageSize; r += 50) {
                iterations += scalar_row_kernel(row.data(), row_ci(step, r, view.y_min), view.x_min, step, ColourLut.data());
            }
        }
        benchmark::DoNotOptimize(row.data());
    }
    report_iterations(state, iterations, start);
}
BENCHMARK(BM_ScalarKernelRealViews)->Unit(benchmark::kMillisecond);

// View 4, rows 290..299: the view with the most points that never escape.
void BM_ScalarKernelView4(benchmark::State& state) { render_rows(state, 4, 290, 10); }
BENCHMARK(BM_ScalarKernelView4)->Unit(benchmark::kMillisecond);

}  // namespace
