// What the stability run's row checks cost: one pass over the eight views on this thread by the
// standard worker (no checks) and by the stability worker (the processor read before and after
// each row, the row's count compared with the table), in iterations per second of the thread's
// CPU time. Compare the two in one run, interleaved:
// --benchmark_enable_random_interleaving=true --benchmark_repetitions=11.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/cycle_clock.h"
#include "bench/kernel_thread.h"
#include "core/kernel_table.h"
#include "core/row_counts.h"
#include "core/tables.h"
#include "platform/processor_sensors.h"
#include "platform/tick.h"
#include "run/drive/render_worker.h"
#include "run/drive/run_state.h"
#include "run/drive/stability_worker.h"

namespace {

std::vector<std::uint32_t> screen(static_cast<std::size_t>(kScreenHeight) * kScreenWidth);

// The standard worker as one of one: it renders every row of each view.
void BM_StandardWorker(benchmark::State& state, const KernelEntry& entry) {
    if (!setup(state, entry)) return;
    run_state.row_kernel = entry.kernel;
    run_state.worker_count = 1;
    run_state.frame = FrameTarget{reinterpret_cast<std::byte*>(screen.data()), kScreenWidth * 4};
    std::uint64_t iterations = 0;
    const double start = thread_seconds();
    for (auto _ : state) {
        for (int view = kViewCount - 1; view >= 0; --view) {
            run_state.view_index = view;
            run_state.next_row.store(0);
            run_state.pass_total.store(0);
            render_worker(0);
            iterations += run_state.pass_total.load();
        }
    }
    report_iterations(state, iterations, start);
}

void BM_CheckingWorker(benchmark::State& state, const KernelEntry& entry) {
    if (!setup(state, entry)) return;
    RunState::Stability& s = run_state.stability;
    run_state.row_kernel = entry.kernel;
    run_state.worker_count = 1;
    s.row_counts = &row_counts(entry.reference_rule);
    s.microseconds = monotonic_microseconds;
    s.current_processor = current_processor;
    s.start_us = monotonic_microseconds();
    std::uint64_t iterations = 0;
    const double start = thread_seconds();
    for (auto _ : state) {
        for (int view = kViewCount - 1; view >= 0; --view) {
            run_state.view_index = view;
            run_state.next_row.store(0);
            run_state.pass_total.store(0);
            s.rows.clear();
            stability_worker(0);
            iterations += run_state.pass_total.load();
        }
    }
    if (!s.miscounts.empty()) state.SkipWithError("a row miscounted");
    report_iterations(state, iterations, start);
}

BENCHMARK_CAPTURE(BM_StandardWorker, avx2, kAvx2Kernel)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CheckingWorker, avx2, kAvx2Kernel)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardWorker, sse2, kSse2Kernel)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CheckingWorker, sse2, kSse2Kernel)->Unit(benchmark::kMillisecond);

}  // namespace
