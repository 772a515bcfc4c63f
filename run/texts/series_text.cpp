/*
 * Words the lines about repeated runs, from one run's progress to the statistics over the series;
 * scores go through score_decimal_text(), so they read as they do in the report.
 */
#include "run/texts/series_text.h"

#include <cstdio>

#include "run/texts/report_text.h"

std::string progress_line(int run, int runs, std::uint32_t score, bool verified) {
    return "run " + std::to_string(run) + " of " + std::to_string(runs) + ": " + score_decimal_text(score) +
           " M iterations/s, " + (verified ? "verified" : "result check FAILED");
}

std::string series_summary(int runs, const ScoreStatistics& statistics) {
    char spread[32];
    // spread_percent is already a percentage: 13.9 prints as "13.9%", with no factor of 100.
    std::snprintf(spread, sizeof spread, "%.1f%%", statistics.spread_percent);
    return std::to_string(runs) + " runs: min " + score_decimal_text(statistics.min) + ", median " +
           score_decimal_text(statistics.median) + ", max " + score_decimal_text(statistics.max) +
           " M iterations/s, spread " + spread;
}

std::optional<std::string> spread_warning(const char* program_name, const ScoreStatistics& statistics) {
    // A spread of exactly kSteadySpreadPercent still counts as steady; only a larger one warns.
    if (statistics.spread_percent <= kSteadySpreadPercent) return std::nullopt;
    char line[256];
    std::snprintf(line, sizeof line,
                  "%s: warning: the scores spread by %.1f%% (more than %.0f%%): the machine was not steady and the "
                  "scores are not comparable",
                  program_name, statistics.spread_percent, kSteadySpreadPercent);
    return line;
}
