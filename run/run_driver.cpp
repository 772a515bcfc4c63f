#include "run/run_driver.h"

#include <cstdio>
#include <string>

#include "core/tables.h"
#include "run/render_worker.h"
#include "run/report_output.h"
#include "run/report_text.h"
#include "run/run_state.h"
#include "run/score.h"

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

// The closing sequence: the score text is formed once, after the end tick; the display is given
// back; the reader has the report on stdout before the box shows it.
void finish_display(const RunPlatform& platform, std::uint32_t score, const char* caption) {
    format_score(score);
    platform.close_display();
    print_report(caption, report_text());
    platform.show_report(report_text(), caption);
}

RunOutcome abandon_run(const RunPlatform& platform, RunOutcome outcome, RunStatus status) {
    platform.unlock_frame();
    platform.close_display();
    outcome.status = status;
    return outcome;
}

}  // namespace

RunOutcome run_benchmark(const KernelEntry& kernel, const RunPlatform& platform) {
    RunOutcome outcome;
    platform.open_display(kWindowTitle);
    outcome.display_backend = platform.display_backend();
    build_colour_lut();
    run_state.frame = platform.lock_frame();
    run_state.row_kernel = kernel.kernel;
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
                             kernel.program, kWorkerCount);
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
                     kernel.program, outcome.elapsed_ms);
        return abandon_run(platform, outcome, RunStatus::TooShortToTime);
    }
    outcome.score = compute_score(run_state.scaled_total, run_state.start_tick, end_tick);
    outcome.mismatches = check_pass_totals(outcome.pass_totals, kernel.pass_iterations);
    print_result_check(kernel.program, outcome.mismatches);
    platform.unlock_frame();
    finish_display(platform, outcome.score, caption_text(kernel.caption_word).c_str());
    return outcome;
}
