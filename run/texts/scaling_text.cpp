/*
 * Renders a scaling curve as a text table and, separately, the warning that its processors share
 * cores. The ratios come from speed_up() and efficiency(), which may have no answer; the table
 * then shows a dash and keeps the row. The warning prefers the sibling groups it is given to what
 * the timing suggests.
 */
#include "run/texts/scaling_text.h"

#include <cstdio>

#include "run/result/conditions_facts.h"
#include "run/texts/exit_status.h"
#include "run/texts/report_text.h"

std::string scaling_table(const char* program, const ScalingCurve& curve) {
    char line[512];
    std::snprintf(line, sizeof line, "%s: scaling, the median of %d %s at each worker count:\n", program, curve.runs,
                  curve.runs == 1 ? "run" : "runs");
    std::string text = line;
    // Heading and rows use the same field widths; a change to one must be made to the other.
    std::snprintf(line, sizeof line, "  %7s  %14s  %8s  %10s  %s\n", "workers", "M iterations/s", "speed-up",
                  "efficiency", "processors");
    text += line;
    for (const ScalingPoint& point : curve.points) {
        const ExitStatus status = series_status(point.total);
        // The median is in thousandths of the printed unit, so 14152944 shows as 14152.944.
        const std::string rate = point.statistics ? score_decimal_text(point.statistics->median) : "-";
        const std::optional<double> ratio = speed_up(curve, point);
        const std::optional<double> share = efficiency(curve, point);
        char ratio_text[32] = "-";
        char share_text[32] = "-";
        if (ratio) std::snprintf(ratio_text, sizeof ratio_text, "%.2f", *ratio);
        if (share) std::snprintf(share_text, sizeof share_text, "%.2f", *share);
        std::string notes;
        if (point.standard) notes += "  (the report line)";
        // A point that is not verified says why in its own row, after the standard count's mark if
        // it has that too.
        if (status.code != kExitVerified) notes += std::string("  ") + status.verdict;
        std::snprintf(line, sizeof line, "  %7d  %14s  %8s  %10s  %s%s\n", point.workers, rate.c_str(), ratio_text,
                      share_text, format_processor_list(point.processors).c_str(), notes.c_str());
        text += line;
    }
    return text;
}

std::optional<std::string> shared_processors_line(const char* program, const SharedProcessors& shared) {
    char line[512];
    // Sibling groups decide alone: the measured efficiency is not looked at once a group is
    // listed.
    if (!shared.sibling_groups.empty()) {
        std::string groups;
        for (const std::vector<int>& group : shared.sibling_groups) {
            groups += (groups.empty() ? "" : "; ") + format_processor_list(group);
        }
        std::snprintf(line, sizeof line,
                      "%s: warning: SMT siblings among the %d processors share a core (%s): the all-core point "
                      "is not the throughput of %d cores",
                      program, shared.processors, groups.c_str(), shared.processors);
        return line;
    }
    // Must come before the line below, which dereferences delivered and all_core_efficiency
    // without a check of its own.
    if (!shared.measured_short()) return std::nullopt;
    std::snprintf(line, sizeof line,
                  "%s: warning: %d processors deliver the throughput of %.1f alone (efficiency %.3f, below %.2f): "
                  "they share cores or a host over-commits them",
                  program, shared.processors, *shared.delivered, *shared.all_core_efficiency, kLowestAllCoreEfficiency);
    return line;
}
