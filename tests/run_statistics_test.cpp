/*
 * Checks score_statistics() against a table of hand-worked results: minimum, median, maximum and
 * the spread, which is maximum minus minimum as a percentage of the median. Some lists are
 * unsorted, so the order of the scores must not matter.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "run/run_statistics.h"

namespace {

TEST(ScoreStatistics, MedianMinMaxAndSpread) {
    struct Case {
        std::vector<std::uint32_t> scores;
        std::uint32_t min, median, max;
        double spread_percent;
    };
    const Case cases[] = {
        {{14000}, 14000, 14000, 14000, 0.0},
        {{15000, 13000, 14000}, 13000, 14000, 15000, 2000.0 / 14000 * 100},
        {{5, 1, 4, 2, 3}, 1, 3, 5, 4.0 / 3 * 100},
        // Even counts take the mean of the two middle scores...
        {{10, 40, 20, 30}, 10, 25, 40, 30.0 / 25 * 100},
        // ...rounded to nearest, ties to even: 12.5 -> 12, 13.5 -> 14.
        {{12, 13}, 12, 12, 13, 1.0 / 12 * 100},
        {{13, 14}, 13, 14, 14, 1.0 / 14 * 100},
        {{0, 0}, 0, 0, 0, 0.0},
        // Sums beyond 32 bits.
        {{4294967295u, 4294967293u}, 4294967293u, 4294967294u, 4294967295u, 2.0 / 4294967294.0 * 100},
    };
    for (const Case& c : cases) {
        const ScoreStatistics statistics = score_statistics(c.scores);
        const std::string label = ::testing::PrintToString(c.scores);
        EXPECT_EQ(statistics.min, c.min) << label;
        EXPECT_EQ(statistics.median, c.median) << label;
        EXPECT_EQ(statistics.max, c.max) << label;
        // The divisor is the median after rounding: 12 and 13 expect 1 / 12, about 8.33 %, not 1 /
        // 12.5. Two zero scores expect 0 instead of the NaN that 0 / 0 would give.
        EXPECT_DOUBLE_EQ(statistics.spread_percent, c.spread_percent) << label;
    }
}

}  // namespace
