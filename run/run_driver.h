#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "core/kernel_table.h"
#include "run/run_outcome.h"
#include "run/run_platform.h"
#include "run/run_statistics.h"

// Repeated runs, or runs with another worker count; the default is the standard single run.
struct RunSeries {
    int runs = 1;
    int workers = kWorkerCount;
    // Called on the driver's thread just before each run's start tick and just after its end
    // tick, outside the timed region; may be empty.
    std::function<void()> before_timed_region;
    std::function<void()> after_timed_region;
    // After each run's result check; `run` counts from 1.
    std::function<void(int run, const RunOutcome& outcome)> after_run;
};

struct SeriesOutcome {
    // Every run that was started; a run without a score ends the series and stands last.
    std::vector<RunOutcome> runs;
    // All runs together, for the summary line: frames, iterations and milliseconds summed, the
    // fewest pinned workers, every mismatch, the first status other than Completed, and as
    // score the median of the runs' scores.
    RunOutcome total;
    std::optional<ScoreStatistics> statistics;  // of the scores, when every run gave one
};

// The program's whole course: display, colour table, lock and real-time class once; then for
// each run its timed five passes over the views 7..0 with fresh workers, its score and its
// result check (a failed check is said on stderr); then unlock and one report, with the median.
// Returns after the report was dismissed. RunSeries{} is the standard single run.
SeriesOutcome run_series(const KernelEntry& kernel, const RunPlatform& platform, const RunSeries& series);

// Renders the view in run_state.view_index with run_state.worker_count fresh workers and
// returns when all of them have ended. False when not all could be created (those that were
// are still run to their end and joined). `pinned` receives how many were bound to their own
// processor.
bool run_view(const RunPlatform& platform, int& pinned);
