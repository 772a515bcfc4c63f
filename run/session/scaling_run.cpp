/*
 * Runs one series for each worker count of a plan and makes a point of the curve from each. The
 * series share a copy of the platform whose display opener hands back one display. That opener is
 * a plain function pointer and can capture nothing, so two file-level pointers carry its state;
 * each curve sets them anew, and two curves must not run at once.
 */
#include "run/session/scaling_run.h"

#include <algorithm>
#include <cmath>

#include "run/result/conditions_facts.h"

namespace {

// The driver opens the display for every series; the curve's series share the first one's.
const DisplayBackend& (*open_first)(const char*) = nullptr;
const DisplayBackend* opened = nullptr;

const DisplayBackend& open_once(const char* window_title) {
    if (opened == nullptr) opened = &open_first(window_title);
    return *opened;
}

}  // namespace

ScalingPlan scaling_plan(const SessionFacts& facts) {
    ScalingPlan plan;
    plan.runs = facts.runs;
    plan.standard = facts.workers;
    const int limit = std::min(std::max(facts.processors_available, kWorkerCount), kMaxWorkers);
    // Rounded down to whole processors: 3.7 usable gives 3, and 0.5 gives 0, which the clamp below
    // raises to 1.
    const int usable = static_cast<int>(std::floor(usable_processors(facts.conditions)));
    plan.all_core = std::clamp(usable, 1, limit);
    plan.counts = scaling_counts(plan.all_core, plan.standard);
    plan.allowed = facts.conditions.allowed;
    plan.online = facts.conditions.online;
    return plan;
}

ScalingCurve run_scaling_curve(const KernelEntry& kernel, const RunPlatform& platform, const ScalingPlan& plan,
                               const std::function<SeriesOutcome(const RunPlatform&)>& standard_series,
                               SeriesOutcome& standard) {
    open_first = platform.open_display;
    // Forgets an earlier curve's display, so that this curve's first series to ask opens one.
    opened = nullptr;
    RunPlatform shared = platform;
    shared.open_display = open_once;

    ScalingCurve curve;
    curve.runs = plan.runs;
    curve.all_core_workers = plan.all_core;
    for (const int workers : plan.counts) {
        const bool is_standard = workers == plan.standard;
        // The curve chose every count but the standard one, whose pins are the standard run's.
        const std::vector<int> pins = worker_pins(plan.allowed, plan.online, workers, !is_standard);
        SeriesOutcome series;
        if (is_standard) {
            series = standard_series(shared);
        } else {
            RunSeries plain;
            plain.runs = plan.runs;
            plain.workers = workers;
            plain.pins = pins;
            series = run_series(kernel, shared, plain);
        }
        // The point is taken before the outcome is moved out to the caller just below.
        curve.points.push_back(scaling_point(workers, worker_processors(plan.allowed, pins), is_standard, series));
        if (is_standard) standard = std::move(series);
    }
    return curve;
}
