// The six-lane SSE2 kernel, the four-lane AVX2 kernel and the eight-lane AVX-512 kernel (on
// aarch64 the NEON and SVE kernels, /neon and /sve), one thread each in turn, in iterations per second (items per second) and iterations per cycle
// (bench/cycle_clock.h). Pick one with --benchmark_filter=/sse2, /avx2 or /avx512; compare them
// in one run, interleaved: --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/cycle_clock.h"
#include "bench/kernel_thread.h"
#include "core/kernel_table.h"
#include "core/tables.h"
#include "core/view_geometry.h"

namespace {

std::uint64_t render_view(const RowKernel& kernel, WorkerScratch& scratch, std::uint32_t* pixels, int view_index) {
    const View& view = kViewTable[static_cast<std::size_t>(view_index)];
    const double step = view_step(view.x_min, view.x_max);
    if (kernel.prepare != nullptr) kernel.prepare(scratch, step);
    std::uint64_t sum = 0;
    for (std::int32_t row = 0; row < kImageSize; ++row) {
        sum += kernel.render_row(scratch, pixels + row * kImageSize, row_ci(step, row, view.y_min), view.x_min, step,
                                 ColourLut.data());
    }
    return sum;
}

// All eight views, in the order a pass renders them: the workload the programs time.
void BM_AllViews(benchmark::State& state, const KernelEntry& entry) {
    if (!setup(state, entry)) return;
    const RowKernel& kernel = *entry.kernel;
    WorkerScratch scratch;
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(kImageSize) * kImageSize);
    std::uint64_t iterations = 0;
    const double start = thread_seconds();
    for (auto _ : state) {
        for (int view_index = kViewCount - 1; view_index >= 0; --view_index) {
            iterations += render_view(kernel, scratch, frame.data(), view_index);
        }
        benchmark::DoNotOptimize(frame.data());
    }
    report_iterations(state, iterations, start);
}
#if defined(__x86_64__)
BENCHMARK_CAPTURE(BM_AllViews, avx512, kAvx512Kernel)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AllViews, avx2, kAvx2Kernel)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AllViews, sse2, kSse2Kernel)->Unit(benchmark::kMillisecond);
#elif defined(__aarch64__)
BENCHMARK_CAPTURE(BM_AllViews, sve, kSveKernel)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AllViews, neon, kNeonKernel)->Unit(benchmark::kMillisecond);
#endif

// One view per benchmark run: where the kernel's time goes.
void BM_View(benchmark::State& state, const KernelEntry& entry) {
    if (!setup(state, entry)) return;
    const RowKernel& kernel = *entry.kernel;
    const int view_index = static_cast<int>(state.range(0));
    WorkerScratch scratch;
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(kImageSize) * kImageSize);
    std::uint64_t iterations = 0;
    const double start = thread_seconds();
    for (auto _ : state) {
        iterations += render_view(kernel, scratch, frame.data(), view_index);
        benchmark::DoNotOptimize(frame.data());
    }
    report_iterations(state, iterations, start);
}
#if defined(__x86_64__)
BENCHMARK_CAPTURE(BM_View, avx512, kAvx512Kernel)->ArgName("view")->DenseRange(0, kViewCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_View, avx2, kAvx2Kernel)->ArgName("view")->DenseRange(0, kViewCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_View, sse2, kSse2Kernel)->ArgName("view")->DenseRange(0, kViewCount - 1)->Unit(benchmark::kMillisecond);
#elif defined(__aarch64__)
BENCHMARK_CAPTURE(BM_View, sve, kSveKernel)->ArgName("view")->DenseRange(0, kViewCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_View, neon, kNeonKernel)->ArgName("view")->DenseRange(0, kViewCount - 1)->Unit(benchmark::kMillisecond);
#endif

// A row on the real axis inside the main cardioid: every lane runs all 2400 iterations.
void BM_NeverEscaping(benchmark::State& state, const KernelEntry& entry) {
    if (!setup(state, entry)) return;
    const RowKernel& kernel = *entry.kernel;
    constexpr double kXMin = -0.5;
    constexpr double kStep = 0.0005;
    WorkerScratch scratch;
    if (kernel.prepare != nullptr) kernel.prepare(scratch, kStep);
    std::vector<std::uint32_t> row(kImageSize);
    std::uint64_t iterations = 0;
    const double start = thread_seconds();
    for (auto _ : state) {
        iterations += kernel.render_row(scratch, row.data(), 0.0, kXMin, kStep, ColourLut.data());
        benchmark::DoNotOptimize(row.data());
    }
    if (iterations != static_cast<std::uint64_t>(state.iterations()) * kImageSize * kMaxIterations) {
        state.SkipWithError("a point of the row escaped");
    }
    report_iterations(state, iterations, start);
}
#if defined(__x86_64__)
BENCHMARK_CAPTURE(BM_NeverEscaping, avx512, kAvx512Kernel)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NeverEscaping, avx2, kAvx2Kernel)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NeverEscaping, sse2, kSse2Kernel)->Unit(benchmark::kMillisecond);
#elif defined(__aarch64__)
BENCHMARK_CAPTURE(BM_NeverEscaping, sve, kSveKernel)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NeverEscaping, neon, kNeonKernel)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
