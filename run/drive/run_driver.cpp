#include "run/drive/run_driver.h"

#include "core/tables.h"
#include "run/drive/pass_cursor.h"
#include "run/drive/render_worker.h"
#include "run/drive/run_state.h"
#include "run/drive/score.h"
#include "run/drive/view_fan_out.h"
#include "run/drive/whole_run_worker.h"

namespace {

// Worker j goes to its pin in either design: processor j unless the series gave others.
int own_processor(int worker) { return run_state.pin_of(worker); }

}  // namespace

bool run_view(const RunPlatform& platform, int& pinned) { return run_view(platform, render_worker, own_processor, pinned); }

namespace {

std::uint64_t microseconds(const RunPlatform& platform) {
    return platform.microseconds != nullptr ? platform.microseconds() : 0;
}

// One run with workers per view: its timed region over the five passes with fresh workers for
// every view, its folded score and its result check. The frame stays locked.
RunOutcome run_with_workers_per_view(const KernelEntry& kernel, const RunPlatform& platform, const RunSeries& series) {
    RunOutcome outcome;
    outcome.workers = run_state.worker_count;
    run_state.pass_total.store(0);
    run_state.scaled_total = 0;
    std::vector<PassMismatch> mismatches;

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
    for (PassCursor passes(kernel.pass_iterations);;) {
        passes.begin_view();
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
        if (const std::optional<ClosedPass> pass = passes.end_view()) {
            outcome.pass_totals[static_cast<std::size_t>(pass->number - 1)] = pass->total;
            run_state.scaled_total += pass->total >> 2;
            mismatches.insert(mismatches.end(), pass->mismatches.begin(), pass->mismatches.end());
            if (pass->number == kPassCount) break;
        }
    }
    const std::uint32_t end_tick = stop_clocks();
    if (series.after_timed_region) series.after_timed_region();

    if (scaled_elapsed(run_state.start_tick, end_tick) == 0) {
        outcome.status = RunStatus::TooShortToTime;
        return outcome;
    }
    outcome.score = compute_score(run_state.scaled_total, run_state.start_tick, end_tick);
    outcome.mismatches = std::move(mismatches);
    return outcome;
}

// One run with workers per run: its timed region holds the creation, pinning and start of the
// workers, which render all 40 views and are joined at its end; the score is iterations per
// elapsed microsecond, with no fold. The frame stays locked.
RunOutcome run_with_workers_per_run(const KernelEntry& kernel, const RunPlatform& platform, const RunSeries& series) {
    RunOutcome outcome;
    outcome.workers = run_state.worker_count;
    run_state.next_ticket.store(0);
    run_state.view_progress.store(0);
    run_state.views_done.store(0);
    for (std::uint32_t& total : run_state.pass_totals) total = 0;
    run_state.view_index = kViewCount - 1;

    if (series.before_timed_region) series.before_timed_region();
    const std::uint64_t start_us = microseconds(platform);
    run_state.start_tick = platform.tick();
    int pinned = 0;
    const int created = create_and_pin(platform, run_state.worker_handles, run_state.worker_count, whole_run_worker,
                                       own_processor, pinned, run_state.worker_pinned);
    // Those that were created are still started and joined; they render nothing.
    run_state.given_up = created != run_state.worker_count;
    start_and_join(platform, run_state.worker_handles, created);
    const std::uint32_t end_tick = platform.tick();
    outcome.elapsed_us = microseconds(platform) - start_us;
    outcome.elapsed_ms = end_tick - run_state.start_tick;
    if (run_state.given_up) {
        outcome.status = RunStatus::WorkerNotCreated;
        return outcome;
    }
    if (series.after_timed_region) series.after_timed_region();

    outcome.frames_rendered = kPassCount * kViewCount;
    outcome.workers_pinned = pinned;
    for (int pass = 0; pass < kPassCount; ++pass) {
        outcome.pass_totals[static_cast<std::size_t>(pass)] = run_state.pass_totals[pass];
        outcome.iterations += run_state.pass_totals[pass];
    }
    const std::optional<std::uint32_t> score = microsecond_score(outcome.iterations, outcome.elapsed_us);
    if (!score) {
        outcome.status = RunStatus::TooShortToTime;
        return outcome;
    }
    outcome.score = *score;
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
    run_state.worker_pins = series.pins;
    if (kernel.design == RunDesign::WorkersPerRun) {
        static RowOrder row_order;
        row_order = heaviest_rows_first(row_counts(kernel.reference_rule));
        run_state.row_order = &row_order;
    }
    result.workers = series.workers;
    result.realtime = platform.raise_priority();

    // One code path per run design, chosen once.
    const auto timed_run =
        kernel.design == RunDesign::WorkersPerView ? run_with_workers_per_view : run_with_workers_per_run;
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
