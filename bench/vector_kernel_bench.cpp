// Iterations per second of the six-lane kernel on one thread (items per second), and iterations
// per cycle (bench/cycle_clock.h).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/cycle_clock.h"
#include "core/kernel_table.h"
#include "core/tables.h"
#include "core/vector_row_kernel.h"
#include "core/view_geometry.h"
#include "platform/fp_state.h"

namespace {

struct Frame {
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(static_cast<std::size_t>(kImageSize) * kImageSize);
    std::uint32_t* row(std::int32_t r) { return pixels.data() + static_cast<std::size_t>(r) * kImageSize; }
};

std::uint64_t render_view(WorkerScratch& scratch, Frame& frame, int view_index) {
    const View& view = kViewTable[static_cast<std::size_t>(view_index)];
    const double step = view_step(view.x_min, view.x_max);
    kVectorRowKernel.prepare(scratch, step);
    std::uint64_t sum = 0;
    for (std::int32_t row = 0; row < kImageSize; ++row) {
        sum += kVectorRowKernel.render_row(scratch, frame.row(row), row_ci(step, row, view.y_min), view.x_min, step,
                                           ColourLut.data());
    }
    return sum;
}

void setup() {
    enter_worker_fp_state();
    build_colour_lut();
}

// One whole view per benchmark iteration.
void BM_View(benchmark::State& state) {
    setup();
    const int view_index = static_cast<int>(state.range(0));
    WorkerScratch scratch;
    Frame frame;
    std::uint64_t iterations = 0;
    const double start = thread_seconds();
    for (auto _ : state) {
        iterations += render_view(scratch, frame, view_index);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
    report_iterations(state, iterations, start);
}
BENCHMARK(BM_View)->DenseRange(0, kViewCount - 1)->Unit(benchmark::kMillisecond);

// All eight views, in the order a pass renders them: the workload the programs time.
void BM_AllViews(benchmark::State& state) {
    setup();
    WorkerScratch scratch;
    Frame frame;
    std::uint64_t iterations = 0;
    const double start = thread_seconds();
    for (auto _ : state) {
        for (int view_index = kViewCount - 1; view_index >= 0; --view_index) {
            iterations += render_view(scratch, frame, view_index);
        }
        benchmark::DoNotOptimize(frame.pixels.data());
    }
    report_iterations(state, iterations, start);
}
BENCHMARK(BM_AllViews)->Unit(benchmark::kMillisecond);

// A row on the real axis inside the main cardioid: every lane runs all 2400 iterations, so this
// is the pass loop of Active012 alone.
void BM_NeverEscaping(benchmark::State& state) {
    setup();
    constexpr double kXMin = -0.5;
    constexpr double kStep = 0.0005;
    WorkerScratch scratch;
    kVectorRowKernel.prepare(scratch, kStep);
    std::vector<std::uint32_t> row(kImageSize);
    std::uint64_t iterations = 0;
    const double start = thread_seconds();
    for (auto _ : state) {
        iterations += kVectorRowKernel.render_row(scratch, row.data(), 0.0, kXMin, kStep, ColourLut.data());
        benchmark::DoNotOptimize(row.data());
    }
    if (iterations != static_cast<std::uint64_t>(state.iterations()) * kImageSize * kMaxIterations) {
        state.SkipWithError("a point of the row escaped");
    }
    report_iterations(state, iterations, start);
}
BENCHMARK(BM_NeverEscaping)->Unit(benchmark::kMillisecond);

}  // namespace
