#include "run/drive/run_driver.h"

#include "core/tables.h"
#include "run/drive/render_worker.h"
#include "run/drive/run_state.h"
#include "run/drive/score.h"

bool run_view(const RunPlatform& platform, int& pinned) {
    ThreadHandle* handles = run_state.worker_handles;
    const int workers = run_state.worker_count;
    int created = 0;
    while (created < workers && platform.create_suspended(handles[created], render_worker, created)) ++created;

    run_state.next_row.store(workers - 1, std::memory_order_relaxed);
    pinned = 0;
    if (created == workers) {
        for (int j = 0; j < workers; ++j) pinned += platform.pin(handles[j], j) ? 1 : 0;
    }
    for (int j = 0; j < created; ++j) platform.resume(handles[j]);
    platform.wait_all(handles, created);
    for (int j = 0; j < created; ++j) platform.release(handles[j]);
    return created == workers;
}

namespace {

std::uint64_t microseconds(const RunPlatform& platform) {
    return platform.microseconds != nullptr ? platform.microseconds() : 0;
}

// One run: its timed region over the five passes with fresh workers for every view, its score
// and its result check. The frame stays locked.
RunOutcome timed_run(const KernelEntry& kernel, const RunPlatform& platform, const RunSeries& series) {
    RunOutcome outcome;
    outcome.workers = run_state.worker_count;
    run_state.pass_total.store(0);
    run_state.scaled_total = 0;

    if (series.before_timed_region) series.before_timed_region();
    const std::uint64_t start_us = microseconds(platform);
    run_state.start_tick = platform.tick();
    // The end tick, with the microsecond clock beside it; the time and the iterations of the
    // completed passes are taken from there, for a run cut short as for a whole one.
    const auto stop_clocks = [&] {
        const std::uint32_t end_tick = platform.tick();
        outcome.elapsed_us = microseconds(platform) - start_us;
        outcome.elapsed_ms = end_tick - run_state.start_tick;
        for (const std::uint32_t total : outcome.pass_totals) outcome.iterations += total;
        return end_tick;
    };
    for (int pass = 0; pass < kPassCount; ++pass) {
        run_state.view_index = kViewCount - 1;
        do {
            int pinned = 0;
            const std::uint32_t pass_total_before_view = run_state.pass_total.load();
            if (!run_view(platform, pinned)) {
                // The summary tells how far the run got: the frames before this view and their time.
                stop_clocks();
                outcome.iterations += pass_total_before_view;
                outcome.status = RunStatus::WorkerNotCreated;
                return outcome;
            }
            if (++outcome.frames_rendered == 1 || pinned < outcome.workers_pinned) outcome.workers_pinned = pinned;
            --run_state.view_index;
        } while (run_state.view_index >= 0);

        const std::uint32_t pass_total = run_state.pass_total.load();
        outcome.pass_totals[static_cast<std::size_t>(pass)] = pass_total;
        run_state.pass_total.store(0);
        run_state.scaled_total += pass_total >> 2;
    }
    const std::uint32_t end_tick = stop_clocks();
    if (series.after_timed_region) series.after_timed_region();

    if (scaled_elapsed(run_state.start_tick, end_tick) == 0) {
        outcome.status = RunStatus::TooShortToTime;
        return outcome;
    }
    outcome.score = compute_score(run_state.scaled_total, run_state.start_tick, end_tick);
    outcome.mismatches = check_pass_totals(outcome.pass_totals, kernel.pass_iterations);
    return outcome;
}

void add_to_total(SeriesTotal& total, const RunOutcome& run, bool first) {
    if (total.first_failure == RunStatus::Completed) total.first_failure = run.status;
    total.iterations += run.iterations;
    total.elapsed_ms += run.elapsed_ms;
    total.elapsed_us += run.elapsed_us;
    if (first || (run.frames_rendered > 0 && run.workers_pinned < total.fewest_pinned)) {
        total.fewest_pinned = run.workers_pinned;
    }
    total.frames_rendered += run.frames_rendered;
    total.every_mismatch.insert(total.every_mismatch.end(), run.mismatches.begin(), run.mismatches.end());
}

}  // namespace

SeriesOutcome run_series(const KernelEntry& kernel, const RunPlatform& platform, const RunSeries& series) {
    SeriesOutcome result;
    const DisplayBackend& display = platform.open_display(kWindowTitle);
    result.display = &display;
    build_colour_lut();
    run_state.frame = display.lock_frame();
    run_state.row_kernel = kernel.kernel;
    run_state.worker_count = series.workers;
    result.workers = series.workers;
    result.realtime = platform.raise_priority();

    std::vector<std::uint32_t> scores;
    for (int run = 1; run <= series.runs; ++run) {
        result.runs.push_back(timed_run(kernel, platform, series));
        const RunOutcome& outcome = result.runs.back();
        add_to_total(result.total, outcome, run == 1);
        if (series.after_run) series.after_run(run, outcome);
        if (outcome.status != RunStatus::Completed) break;
        scores.push_back(outcome.score);
    }
    if (result.completed()) {
        result.statistics = score_statistics(scores);
        result.total.median_score = result.statistics->median;
    }
    display.unlock_frame();
    return result;
}
