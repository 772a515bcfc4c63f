/*
 * Turns a finished scaling curve into the record's JSON: an object for each point in the curve's
 * order, then one block on shared processors worked out from the whole curve. Speed-up and
 * efficiency are computed here from the curve and the point together. Figures that could not be
 * had are written as null, so every point carries the same keys.
 */
#include "run/record/scaling_json.h"

#include "run/record/json_values.h"
#include "run/texts/scaling_text.h"

namespace {

using json = nlohmann::ordered_json;

json point_json(const ScalingCurve& curve, const ScalingPoint& point) {
    // Stays null for a point without statistics; the key is written either way.
    json statistics = nullptr;
    if (point.statistics) {
        statistics = {{"min", point.statistics->min},
                      {"median", point.statistics->median},
                      {"max", point.statistics->max},
                      {"spread_percent", point.statistics->spread_percent}};
    }
    // The median is scaled down by 1000, so 2500 is written as 2.5; without statistics the rate is
    // null, not 0.
    return {
        {"workers", point.workers},
        {"processors", point.processors},
        {"standard", point.standard},
        {"verified", point.verified()},
        {"statistics", statistics},
        {"m_iterations_per_s", point.statistics ? json(point.statistics->median / 1000.0) : json(nullptr)},
        {"speed_up", optional_json(speed_up(curve, point))},
        {"efficiency", optional_json(efficiency(curve, point))},
        {"iterations", point.total.iterations},
        {"elapsed_us", point.total.elapsed_us},
    };
}

}  // namespace

json scaling_record(const SessionFacts& facts, const ScalingCurve& curve) {
    json points = json::array();
    for (const ScalingPoint& point : curve.points) points.push_back(point_json(curve, point));
    const SharedProcessors shared = shared_processors(facts.conditions, curve);
    // Dereferences facts.kernel, which must therefore be set.
    const std::optional<std::string> line = shared_processors_line(facts.kernel->program, shared);
    return {
        {"runs_per_point", curve.runs},
        {"all_core_workers", curve.all_core_workers},
        {"points", points},
        {"shared_processors",
         {{"smt_sibling_groups", shared.sibling_groups},
          {"delivered_processors", optional_json(shared.delivered)},
          {"all_core_efficiency", optional_json(shared.all_core_efficiency)},
          {"lowest_efficiency", kLowestAllCoreEfficiency},
          {"measured_short", shared.measured_short()},
          {"line", optional_json(line)}}},
    };
}
