/*
 * Scores are reduced to minimum, median, maximum and spread, and the second test passes such
 * results on to the functions that word them. A score counts thousands of iterations per second,
 * which the texts print as millions with three decimals. The spread is the range as a percentage
 * of the median, and it decides whether a warning is given.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "run/drive/run_statistics.h"
#include "run/texts/report_text.h"
#include "run/texts/series_text.h"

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
        // The spread divides by the rounded median, so 12 and 13 give 1/12 rather than 1/12.5, and
        // two zero scores give 0 instead of 0/0.
        const ScoreStatistics statistics = score_statistics(c.scores);
        const std::string label = ::testing::PrintToString(c.scores);
        EXPECT_EQ(statistics.min, c.min) << label;
        EXPECT_EQ(statistics.median, c.median) << label;
        EXPECT_EQ(statistics.max, c.max) << label;
        EXPECT_DOUBLE_EQ(statistics.spread_percent, c.spread_percent) << label;
    }
}

TEST(SeriesText, ProgressSummaryAndSpreadWarning) {
    EXPECT_EQ(progress_line(2, 5, 14152944, true), "run 2 of 5: 14152.944 M iterations/s, verified");
    EXPECT_EQ(progress_line(1, 3, 7, false), "run 1 of 3: 0.007 M iterations/s, result check FAILED");
    EXPECT_EQ(score_decimal_text(4294967295u), "4294967.295");
    EXPECT_EQ(score_decimal_text(1000), "1.000");

    // Sorted, the middle score is 14152944, so the spread is 1927000 / 14152944, or 13.6%.
    const ScoreStatistics unsteady = score_statistics({13837000, 15764000, 14152944});
    EXPECT_EQ(series_summary(3, unsteady),
              "3 runs: min 13837.000, median 14152.944, max 15764.000 M iterations/s, spread 13.6%");
    const std::optional<std::string> warning = spread_warning("bench-x", unsteady);
    ASSERT_TRUE(warning.has_value());
    // With start 0, rfind can match only at the beginning, so this checks a prefix.
    EXPECT_EQ(warning->rfind("bench-x: warning: the scores spread by 13.6% (more than 5%)", 0), 0u) << *warning;
    EXPECT_NE(warning->find("not steady"), std::string::npos);

    // 5% itself is steady; just above it is not.
    EXPECT_FALSE(spread_warning("bench-x", score_statistics({1000000, 1050000, 1000000})).has_value());
    // 50001 / 1000000 is 5.0001%, so the limit must be compared with the spread before it is
    // rounded to one decimal.
    EXPECT_TRUE(spread_warning("bench-x", score_statistics({1000000, 1050001, 1000000})).has_value());
}

}  // namespace
