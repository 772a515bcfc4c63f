#pragma once

#include <functional>
#include <vector>

#include "core/kernel_table.h"
#include "run/drive/run_outcome.h"
#include "run/drive/run_platform.h"

// Repeated runs, or runs with another worker count; the default is the standard single run.
struct RunSeries {
    int runs = 1;
    int workers = kWorkerCount;
    // The processor worker j is pinned to; empty: processor j.
    std::vector<int> pins;
    // Called on the driver's thread just before each run's start tick and just after its end
    // tick, outside the timed region; may be empty.
    std::function<void()> before_timed_region;
    std::function<void()> after_timed_region;
    // After each run, whatever its end; `run` counts from 1. May be empty.
    std::function<void(int run, const RunOutcome& outcome)> after_run;
};

// The measuring part of the program's course, which says nothing itself: display, colour table,
// lock and real-time class once; then for each run its timed five passes over the views 7..0
// with fresh workers, its score and its result check; then unlock. A run without a score ends
// the series. The display stays open, held in the outcome, for the report. RunSeries{} is the
// standard single run.
SeriesOutcome run_series(const KernelEntry& kernel, const RunPlatform& platform, const RunSeries& series);

// Renders the view in run_state.view_index with run_state.worker_count fresh workers and
// returns when all of them have ended. False when not all could be created (those that were
// are still run to their end and joined). `pinned` receives how many were bound to their own
// processor.
bool run_view(const RunPlatform& platform, int& pinned);
