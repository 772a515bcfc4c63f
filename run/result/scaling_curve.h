#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/measuring_conditions.h"
#include "run/drive/run_outcome.h"

// A --scaling run's series at each worker count, and what they say about the processors.

// The series of one worker count, as the driver left it.
struct ScalingPoint {
    int workers = 0;
    std::vector<int> processors;  // those its workers ran on (worker_processors)
    bool standard = false;        // the program's own count: the report line's series
    SeriesTotal total;
    std::optional<ScoreStatistics> statistics;  // of its scores, when every run gave one

    bool verified() const { return total.first_failure == RunStatus::Completed && total.every_mismatch.empty(); }
};

struct ScalingCurve {
    int runs = 1;  // per point
    // Ascending by workers; the one-worker point first.
    std::vector<ScalingPoint> points;
    // The largest count that has a processor for each worker: the all-core point.
    int all_core_workers = 1;
};

// Runs per point unless --runs says otherwise.
inline constexpr int kScalingRuns = 3;

// The counts measured: 1, 2, 4, … below `usable` processors, `usable` itself, and `standard`,
// ascending, each once.
std::vector<int> scaling_counts(int usable, int standard);

ScalingPoint scaling_point(int workers, std::vector<int> processors, bool standard, const SeriesOutcome& series);

// The point's median over the one-worker point's, and that over its workers; none where
// either point has no score.
std::optional<double> speed_up(const ScalingCurve& curve, const ScalingPoint& point);
std::optional<double> efficiency(const ScalingCurve& curve, const ScalingPoint& point);

// The all-core point; null when the curve has none (or only the one worker: nothing to share).
const ScalingPoint* all_core_point(const ScalingCurve& curve);

// Below this all-core efficiency, processors that sysfs shows as cores of their own deliver
// less than their count promises. Set from docs/scaling.md's figures of this project's machine
// (15 processors under KVM, shared with other builds): held by taskset to 2 or 4 processors,
// 0.81 to 1.05; all 15, 0.58 to 0.83; a clock that falls with every core busy lowers it too.
inline constexpr double kLowestAllCoreEfficiency = 0.8;

// Processors that share a core, as sysfs shows them (SMT siblings among the all-core point's),
// or as the curve measured them: an all-core efficiency below kLowestAllCoreEfficiency where
// sysfs shows no siblings.
struct SharedProcessors {
    std::vector<std::vector<int>> sibling_groups;
    int processors = 0;                        // the all-core point's workers
    std::optional<double> delivered;           // its speed-up: the throughput of that many alone
    std::optional<double> all_core_efficiency;
    bool measured_short() const {
        return sibling_groups.empty() && all_core_efficiency && *all_core_efficiency < kLowestAllCoreEfficiency;
    }
};

SharedProcessors shared_processors(const MeasuringConditions& conditions, const ScalingCurve& curve);
