#pragma once

#include <functional>
#include <vector>

#include "core/kernel_table.h"
#include "run/drive/run_driver.h"
#include "run/result/session_facts.h"

// What a --scaling run measures: its counts (ascending), the runs of each, the standard count
// among them, the all-core count, the processors the process may use and those online (empty:
// not known).
struct ScalingPlan {
    std::vector<int> counts;
    int runs = 1;
    int standard = kWorkerCount;
    int all_core = 1;
    std::vector<int> allowed;
    std::vector<int> online;
};

// The plan for a session's facts: its --runs, the processors it may use (within the cpuset and
// the quota, whole ones, at least one) and the standard count.
ScalingPlan scaling_plan(const SessionFacts& facts);

// Each count's series in ascending order, on `platform` with its display opened once for all;
// the standard count's through `standard_series` (the session's, with its readings and its
// reporters), whose outcome, display still open, goes to `standard`. The others say nothing.
ScalingCurve run_scaling_curve(const KernelEntry& kernel, const RunPlatform& platform, const ScalingPlan& plan,
                               const std::function<SeriesOutcome(const RunPlatform&)>& standard_series,
                               SeriesOutcome& standard);
