#pragma once

#include <cstdint>
#include <vector>

// How the scores of repeated runs spread. Scores are iterations per millisecond.
struct ScoreStatistics {
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    // For an even count the mean of the two middle scores, rounded to nearest with ties to
    // even, as the score itself is rounded.
    std::uint32_t median = 0;
    // (max - min) / median, in per cent; 0 for a median of 0.
    double spread_percent = 0;
};

// Needs at least one score.
ScoreStatistics score_statistics(std::vector<std::uint32_t> scores);

// Runs whose scores spread by more than this were not measured on a steady machine.
inline constexpr double kSteadySpreadPercent = 5.0;
