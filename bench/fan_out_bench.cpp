// The cost of one view's fan-out with nothing to do: sixteen fresh threads created suspended,
// pinned, resumed, joined and released, as the run does 40 times inside its timed region.
#include <benchmark/benchmark.h>

#include "platform/threads.h"
#include "run/drive/run_shape.h"

namespace {

void do_nothing(int) {}

void BM_EmptyFanOut(benchmark::State& state) {
    const auto stack_bytes = static_cast<std::size_t>(state.range(0));
    ThreadHandle handles[kWorkerCount];
    for (auto _ : state) {
        for (int j = 0; j < kWorkerCount; ++j) {
            if (!create_suspended_thread(handles[j], do_nothing, j, stack_bytes)) {
                state.SkipWithError("thread creation failed");
                return;
            }
        }
        for (int j = 0; j < kWorkerCount; ++j) pin_thread(handles[j], j);
        for (int j = 0; j < kWorkerCount; ++j) resume_thread(handles[j]);
        wait_for_threads(handles, kWorkerCount);
        for (int j = 0; j < kWorkerCount; ++j) release_thread(handles[j]);
    }
    state.SetItemsProcessed(state.iterations() * kWorkerCount);
}
// The workers' own stack size, and glibc's default of 8 MiB for comparison.
BENCHMARK(BM_EmptyFanOut)->Arg(16 * 1024)->Arg(32 * 1024)->Arg(kWorkerStackBytes)->Arg(8 * 1024 * 1024)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
