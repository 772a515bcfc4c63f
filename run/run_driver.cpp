#include "run/run_driver.h"

#include <cmath>
#include <cstdio>

#include "run/render_worker.h"
#include "run/run_state.h"

std::uint32_t scaled_elapsed(std::uint32_t start_tick, std::uint32_t end_tick) {
    return (end_tick - start_tick) >> 2;
}

std::uint32_t compute_score(std::uint32_t scaled_total, std::uint32_t start_tick, std::uint32_t end_tick) {
    const double quotient = static_cast<double>(scaled_total) / static_cast<double>(scaled_elapsed(start_tick, end_tick));
    return static_cast<std::uint32_t>(std::nearbyint(quotient));
}

bool run_view(const RunPlatform& platform, int& pinned) {
    ThreadHandle* handles = run_state.worker_handles;
    int created = 0;
    while (created < kWorkerCount && platform.create_suspended(handles[created], render_worker, created)) ++created;

    run_state.next_row.store(kWorkerCount - 1, std::memory_order_relaxed);
    pinned = 0;
    if (created == kWorkerCount) {
        for (int j = 0; j < kWorkerCount; ++j) pinned += platform.pin(handles[j], j) ? 1 : 0;
    }
    for (int j = 0; j < created; ++j) platform.resume(handles[j]);
    platform.wait_all(handles, created);
    for (int j = 0; j < created; ++j) platform.release(handles[j]);
    return created == kWorkerCount;
}

namespace {

RunOutcome abandon_run(const RunPlatform& platform, RunOutcome outcome, RunStatus status) {
    platform.unlock_frame();
    platform.close_display();
    outcome.status = status;
    return outcome;
}

}  // namespace

RunOutcome run_benchmark(const Program& program, const RunPlatform& platform) {
    RunOutcome outcome;
    platform.open_display();
    outcome.display_backend = platform.display_backend();
    build_colour_lut();
    run_state.frame = platform.lock_frame();
    run_state.row_kernel = program.kernel;
    run_state.pass_total.store(0);
    run_state.scaled_total = 0;
    outcome.realtime = platform.raise_priority();

    run_state.start_tick = platform.tick();
    for (int pass = 0; pass < kPassCount; ++pass) {
        run_state.view_index = kViewCount - 1;
        do {
            int pinned = 0;
            if (!run_view(platform, pinned)) {
                std::fprintf(stderr, "%s: error: could not start all %d worker threads for a view; no score\n",
                             program.name, kWorkerCount);
                return abandon_run(platform, outcome, RunStatus::WorkerNotCreated);
            }
            if (++outcome.frames_rendered == 1 || pinned < outcome.workers_pinned) outcome.workers_pinned = pinned;
            --run_state.view_index;
        } while (run_state.view_index >= 0);

        const std::uint32_t pass_total = run_state.pass_total.load();
        outcome.pass_totals[static_cast<std::size_t>(pass)] = pass_total;
        run_state.pass_total.store(0);
        run_state.scaled_total += pass_total >> 2;
    }
    const std::uint32_t end_tick = platform.tick();

    outcome.elapsed_ms = end_tick - run_state.start_tick;
    for (const std::uint32_t total : outcome.pass_totals) outcome.iterations += total;
    if (scaled_elapsed(run_state.start_tick, end_tick) == 0) {
        std::fprintf(stderr, "%s: error: the run took %u ms, too short to time (4 ms at least); no score\n",
                     program.name, outcome.elapsed_ms);
        return abandon_run(platform, outcome, RunStatus::TooShortToTime);
    }
    outcome.score = compute_score(run_state.scaled_total, run_state.start_tick, end_tick);
    outcome.mismatches = check_pass_totals(outcome.pass_totals, program.expected_pass_total);
    for (const PassMismatch& m : outcome.mismatches) {
        std::fprintf(stderr, "%s: result check failed: pass %d counted %u iterations, expected %u\n", program.name,
                     m.pass, m.counted, m.expected);
    }
    if (!outcome.mismatches.empty()) {
        std::fprintf(stderr, "%s: the score is not valid: this machine did not compute the benchmark's fixed "
                             "workload correctly (unstable clock or voltage, a faulty core, or a bug)\n",
                     program.name);
    }
    platform.unlock_frame();
    platform.finish_display(outcome.score, program.caption);
    return outcome;
}
