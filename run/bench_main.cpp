#include "run/bench_main.h"

#include <cinttypes>
#include <cstdio>

#include "platform/threads.h"

void print_run_summary(const Program& program, const RunOutcome& outcome) {
    std::fprintf(stderr,
                 "%s: %d frames, %" PRIu64 " iterations, %u ms, %d of %d workers pinned, %d processors available, "
                 "real-time %s, display %s\n",
                 program.name, outcome.frames_rendered, outcome.iterations, outcome.elapsed_ms,
                 outcome.workers_pinned, kWorkerCount, processors_available(),
                 outcome.realtime ? "granted" : "refused", outcome.display_backend);
}

int bench_main(int, char**, const Program& program) {
    const RunOutcome outcome = run_benchmark(program, system_platform());
    if (!outcome.realtime) {
        std::fprintf(stderr, "%s: note: real-time scheduling was refused (it needs root or CAP_SYS_NICE); "
                             "the run went on at normal priority\n", program.name);
    }
    print_run_summary(program, outcome);
    switch (outcome.status) {
        case RunStatus::Completed: return 0;
        case RunStatus::WorkerNotCreated: return kExitWorkerNotCreated;
        case RunStatus::TooShortToTime: return kExitTooShortToTime;
    }
    return 1;
}
