#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "run/drive/score.h"

namespace {

TEST(ComputeScore, RoundsTheQuotientToNearestEven) {
    struct Case {
        std::uint32_t scaled_total, start_tick, end_tick, score;
    };
    const Case cases[] = {
        {250000000, 0, 10003, 100000},
        {5, 0, 8, 2},   // 2.5 -> 2
        {7, 0, 11, 4},  // 3.5 -> 4
        {9, 0, 9, 4},   // 4.5 -> 4
        {1234567, 4294967000u, 1000, 3810},  // the tick count wrapped: 1296 ms
        {777, 100, 104, 777},                // 4 ms: one quarter
        {777, 100, 107, 777},
        {0x80000000u, 0, 4, 0x80000000u},  // 2^31 and more stay positive
        {0xFFFFFFFFu, 0, 7, 0xFFFFFFFFu},
        {0xFFFFFFFFu, 0, 8, 2147483648u},  // 2147483647.5 -> even
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compute_score(c.scaled_total, c.start_tick, c.end_tick), c.score)
            << c.scaled_total << " over ticks " << c.start_tick << ".." << c.end_tick;
    }
    EXPECT_EQ(scaled_elapsed(4294967000u, 1000), 324u);
    EXPECT_EQ(scaled_elapsed(10, 13), 0u);
}

// The wide programs' score: iterations per elapsed microsecond, no fold, in the same unit
// (iterations per millisecond); under a millisecond there is none.
TEST(MicrosecondScore, NoFoldAndNoneUnderAMillisecond) {
    struct Case {
        std::uint64_t iterations, elapsed_us;
        std::optional<std::uint32_t> score;
    };
    const Case cases[] = {
        {4981580495u, 92345, 53945319},   // 53945319.13: every iteration counts, no quarter dropped
        {4981580495u, 92346, 53944735},   // one microsecond more moves the score by 0.001 %
        {35, 2000, 18},                   // 17.5 -> even
        {25, 2000, 12},                   // 12.5 -> even
        {7, 1000, 7},                     // exactly a millisecond is timed
        {7, 999, std::nullopt},           // under a millisecond is not
        {7, 0, std::nullopt},
        {4981580495u, 1100, std::nullopt},  // would not fit the score's 32 bits
        {4294967295u, 1000, 4294967295u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(microsecond_score(c.iterations, c.elapsed_us), c.score) << c.iterations << " in " << c.elapsed_us << " us";
    }
}

}  // namespace
