/*
 * Runs a series of timed benchmark runs on the display, thread and clock functions handed in, and
 * reports the median score. run_series wraps run_course, which opens and locks the display once,
 * calls timed_run for each run and folds its outcome into the total; timed_run calls run_view for
 * each view. Frame, kernel, view and row counter pass through the global run_state, so they must
 * be set before a view starts and two series cannot overlap.
 */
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
    const int workers = run_state.worker_count;
    // Creation stops at the first failure, so handles 0 to created - 1 are exactly those to
    // resume, wait for and release.
    int created = 0;
    while (created < workers && platform.create_suspended(handles[created], render_worker, created)) ++created;

    // Set while the workers are still suspended, so none starts on the counter the previous view
    // left behind.
    run_state.next_row.store(workers - 1, std::memory_order_relaxed);
    pinned = 0;
    if (created == workers) {
        for (int j = 0; j < workers; ++j) pinned += platform.pin(handles[j], j) ? 1 : 0;
    }
    // The threads of an incomplete view are resumed too: left suspended they would never end, and
    // the wait below would not return.
    for (int j = 0; j < created; ++j) platform.resume(handles[j]);
    platform.wait_all(handles, created);
    for (int j = 0; j < created; ++j) platform.release(handles[j]);
    return created == workers;
}

namespace {

// The closing sequence: the score text is formed once, after the end tick; the display is given
// back; the reader has the report on stdout before the box shows it. False when stdout failed.
bool finish_display(const RunPlatform& platform, const char* program, std::uint32_t score, const char* caption) {
    format_score(score);
    platform.close_display();
    const bool written = print_report(program, caption, report_text());
    platform.show_report(report_text(), caption);
    return written;
}

// For a series cut short: the frame is unlocked before the display closes, as after a full series,
// but no report is shown.
void abandon_run(const RunPlatform& platform) {
    platform.unlock_frame();
    platform.close_display();
}

std::uint64_t microseconds(const RunPlatform& platform) {
    return platform.microseconds != nullptr ? platform.microseconds() : 0;
}

// One run: its timed region over the five passes with fresh workers for every view, its score
// and its result check. The frame stays locked; a run without a score says why on stderr.
RunOutcome timed_run(const KernelEntry& kernel, const RunPlatform& platform, const RunSeries& series) {
    RunOutcome outcome;
    outcome.workers = run_state.worker_count;
    run_state.pass_total.store(0);
    run_state.scaled_total = 0;

    if (series.before_timed_region) series.before_timed_region();
    // Read before the start tick, and at the end after the end tick, so the microsecond span
    // encloses the tick span.
    const std::uint64_t start_us = microseconds(platform);
    run_state.start_tick = platform.tick();
    // The end tick, with the microsecond clock beside it; the time and the iterations of the
    // completed passes are taken from there, for a run cut short as for a whole one.
    const auto stop_clocks = [&] {
        const std::uint32_t end_tick = platform.tick();
        outcome.elapsed_us = microseconds(platform) - start_us;
        // Unsigned arithmetic carries the difference across a wrap of the tick: from 4294967290 to
        // 10 is 16 ms.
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
                std::fprintf(stderr, "%s: error: could not start all %d worker threads for a view; no score\n",
                             kernel.program, run_state.worker_count);
                // The summary tells how far the run got: the frames before this view and their time.
                stop_clocks();
                // stop_clocks added whole passes only, the unfinished ones still being 0; this
                // adds the current pass's finished views. The value was taken before the failed
                // view, so the iterations match frames_rendered, which does not count that view
                // either.
                outcome.iterations += pass_total_before_view;
                outcome.status = RunStatus::WorkerNotCreated;
                return outcome;
            }
            // The first view sets the minimum, which would otherwise stay at its initial 0; later
            // views can only lower it.
            if (++outcome.frames_rendered == 1 || pinned < outcome.workers_pinned) outcome.workers_pinned = pinned;
            --run_state.view_index;
        } while (run_state.view_index >= 0);

        const std::uint32_t pass_total = run_state.pass_total.load();
        outcome.pass_totals[static_cast<std::size_t>(pass)] = pass_total;
        run_state.pass_total.store(0);
        // Each pass is folded on its own and loses its own remainder: two passes of 7 add 1 + 1 =
        // 2, where their sum of 14 would give 3.
        run_state.scaled_total += pass_total >> 2;
    }
    const std::uint32_t end_tick = stop_clocks();
    if (series.after_timed_region) series.after_timed_region();

    // Time and iterations are already in the outcome and reach the summary; the score stays 0 and
    // the pass totals go unchecked.
    if (scaled_elapsed(run_state.start_tick, end_tick) == 0) {
        std::fprintf(stderr, "%s: error: the run took %u ms, too short to time (4 ms at least); no score\n",
                     kernel.program, outcome.elapsed_ms);
        outcome.status = RunStatus::TooShortToTime;
        return outcome;
    }
    outcome.score = compute_score(run_state.scaled_total, run_state.start_tick, end_tick);
    // A mismatch leaves the status Completed, so the score stands and the series goes on.
    outcome.mismatches = check_pass_totals(outcome.pass_totals, kernel.pass_iterations);
    print_result_check(kernel.program, outcome.mismatches);
    return outcome;
}

void add_to_total(RunOutcome& total, const RunOutcome& run, bool first) {
    if (total.status == RunStatus::Completed) total.status = run.status;
    total.iterations += run.iterations;
    total.elapsed_ms += run.elapsed_ms;
    total.elapsed_us += run.elapsed_us;
    // The first run is copied because the total starts at 0, which no minimum could rise from. A
    // later run that rendered no view is ignored, as its 0 pinned workers were never measured.
    if (first || (run.frames_rendered > 0 && run.workers_pinned < total.workers_pinned)) {
        total.workers_pinned = run.workers_pinned;
    }
    total.frames_rendered += run.frames_rendered;
    // Not summed: the total carries the pass totals of the latest run.
    total.pass_totals = run.pass_totals;
    total.mismatches.insert(total.mismatches.end(), run.mismatches.begin(), run.mismatches.end());
}

// The series from open_display to the dismissed report.
SeriesOutcome run_course(const KernelEntry& kernel, const RunPlatform& platform, const RunSeries& series) {
    SeriesOutcome result;
    RunOutcome& total = result.total;
    platform.open_display(kWindowTitle);
    total.display_backend = platform.display_backend();
    build_colour_lut();
    run_state.frame = platform.lock_frame();
    run_state.row_kernel = kernel.kernel;
    run_state.worker_count = series.workers;
    total.workers = series.workers;
    total.realtime = platform.raise_priority();

    std::vector<std::uint32_t> scores;
    for (int run = 1; run <= series.runs; ++run) {
        RunOutcome outcome = timed_run(kernel, platform, series);
        outcome.realtime = total.realtime;
        outcome.display_backend = total.display_backend;
        add_to_total(total, outcome, run == 1);
        // Stored before the status is tested, so a failed run is kept as well; after_run is called
        // for completed runs only.
        result.runs.push_back(outcome);
        if (outcome.status != RunStatus::Completed) {
            abandon_run(platform);
            return result;
        }
        scores.push_back(outcome.score);
        if (series.after_run) series.after_run(run, outcome);
    }
    result.statistics = score_statistics(scores);
    total.score = result.statistics->median;
    platform.unlock_frame();
    total.report_written =
        finish_display(platform, kernel.program, total.score, caption_text(kernel.caption_word).c_str());
    return result;
}

}  // namespace

SeriesOutcome run_series(const KernelEntry& kernel, const RunPlatform& platform, const RunSeries& series) {
    SeriesOutcome result = run_course(kernel, platform, series);
    // Asked after the course has ended, whichever way it ended, so a loss while the report was
    // shown counts too. A platform without this function reports no loss.
    result.total.display_lost = platform.display_lost != nullptr && platform.display_lost();
    if (result.total.display_lost) {
        print_display_lost(kernel.program, result.total.status == RunStatus::Completed && result.total.report_written);
    }
    return result;
}
