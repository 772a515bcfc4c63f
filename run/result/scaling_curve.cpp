/*
 * Plans the worker counts of a scaling run and rates the measured points against the one-worker
 * point. scaling_counts gives the counts, scaling_point packs a finished series, and speed_up,
 * efficiency and shared_processors read the assembled curve. The baseline is taken from the
 * curve's first point, so without one worker there no ratio is given.
 */
#include "run/result/scaling_curve.h"

#include <algorithm>

#include "run/result/conditions_facts.h"

std::vector<int> scaling_counts(int usable, int standard) {
    std::vector<int> counts;
    for (int count = 1; count < usable; count *= 2) counts.push_back(count);
    // With 15 usable and 16 standard the list is 1, 2, 4, 8, 15, 16; max still gives a 1 when
    // nothing is usable.
    counts.push_back(std::max(usable, 1));
    counts.push_back(standard);
    // unique drops only neighbouring repeats, so the sort must come first; it also moves a
    // standard count below `usable` into place.
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    return counts;
}

ScalingPoint scaling_point(int workers, std::vector<int> processors, bool standard, const SeriesOutcome& series) {
    ScalingPoint point;
    point.workers = workers;
    point.processors = std::move(processors);
    point.standard = standard;
    point.total = series.total;
    point.statistics = series.statistics;
    return point;
}

std::optional<double> speed_up(const ScalingCurve& curve, const ScalingPoint& point) {
    if (curve.points.empty() || curve.points.front().workers != 1) return std::nullopt;
    const ScalingPoint& one = curve.points.front();
    if (!one.statistics || !point.statistics || one.statistics->median == 0) return std::nullopt;
    return static_cast<double>(point.statistics->median) / static_cast<double>(one.statistics->median);
}

std::optional<double> efficiency(const ScalingCurve& curve, const ScalingPoint& point) {
    const std::optional<double> ratio = speed_up(curve, point);
    if (!ratio) return std::nullopt;
    // A speed-up of 3 on 4 workers gives 0.75.
    return *ratio / point.workers;
}

const ScalingPoint* all_core_point(const ScalingCurve& curve) {
    if (curve.all_core_workers < 2) return nullptr;
    for (const ScalingPoint& point : curve.points) {
        if (point.workers == curve.all_core_workers) return &point;
    }
    return nullptr;
}

SharedProcessors shared_processors(const MeasuringConditions& conditions, const ScalingCurve& curve) {
    SharedProcessors shared;
    const ScalingPoint* all_core = all_core_point(curve);
    if (all_core == nullptr) return shared;
    std::vector<int> processors = all_core->processors;
    // sibling_groups looks processors up in this list by binary search, which needs it ascending.
    std::sort(processors.begin(), processors.end());
    shared.sibling_groups = sibling_groups(conditions, processors);
    shared.processors = all_core->workers;
    shared.delivered = speed_up(curve, *all_core);
    shared.all_core_efficiency = efficiency(curve, *all_core);
    return shared;
}
