/*
 * Sorts its own copy of the scores, then reads extremes and median by position.
 */
#include "run/drive/run_statistics.h"

#include <algorithm>

ScoreStatistics score_statistics(std::vector<std::uint32_t> scores) {
    std::sort(scores.begin(), scores.end());
    ScoreStatistics statistics;
    statistics.min = scores.front();
    statistics.max = scores.back();
    const std::size_t middle = scores.size() / 2;
    if (scores.size() % 2 == 1) {
        statistics.median = scores[middle];
    } else {
        // Summed in 64 bits, since two large scores could overflow 32.
        const std::uint64_t sum = std::uint64_t{scores[middle - 1]} + scores[middle];
        std::uint64_t half = sum / 2;
        // Division truncated, so an odd half moves up to even: 3 and 4 give 4, as do 4 and 5.
        if (sum % 2 == 1 && half % 2 == 1) ++half;
        statistics.median = static_cast<std::uint32_t>(half);
    }
    if (statistics.median != 0) {
        statistics.spread_percent = 100.0 * static_cast<double>(statistics.max - statistics.min) / statistics.median;
    }
    return statistics;
}
