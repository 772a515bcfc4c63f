// Iterations per second of the six-lane kernel on one thread (items per second), and iterations
// per cycle against a clock estimated at every run from chains of dependent integer adds, one
// per cycle. Kernel and chains are both timed in the thread's CPU time and the clock is the
// fastest of three chains, so time spent descheduled on a shared machine counts in neither.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <vector>

#include "core/tables.h"
#include "core/vector_row_kernel.h"
#include "platform/fp_state.h"
#include "run/render_worker.h"

namespace {

double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double estimate_clock_hz() {
    constexpr std::uint64_t kRounds = 200'000;
    constexpr std::uint64_t kAddsPerRound = 100;  // the .rept count below
    double best = 0.0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::uint64_t value = 0;
        std::uint64_t rounds = kRounds;
        const double start = thread_seconds();
        asm volatile(
            "1:\n\t"
            ".rept 100\n\t"
            "add $1, %0\n\t"
            ".endr\n\t"
            "dec %1\n\t"
            "jnz 1b"
            : "+r"(value), "+r"(rounds));
        const double elapsed = thread_seconds() - start;
        // Interruptions only make the chain look slower, so the fastest attempt is the clock.
        best = std::max(best, static_cast<double>(kRounds * kAddsPerRound) / elapsed);
    }
    return best;
}

void report(benchmark::State& state, std::uint64_t iterations, double start) {
    const double elapsed = thread_seconds() - start;
    const double hz = estimate_clock_hz();
    state.SetItemsProcessed(static_cast<std::int64_t>(iterations));
    state.counters["GHz"] = hz / 1e9;
    state.counters["iter_per_cycle"] = static_cast<double>(iterations) / (elapsed * hz);
}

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
    report(state, iterations, start);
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
    report(state, iterations, start);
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
    report(state, iterations, start);
}
BENCHMARK(BM_NeverEscaping)->Unit(benchmark::kMillisecond);

}  // namespace
