/*
 * Five pass totals are compared with one expected count: equal totals give an empty list, and each
 * differing pass gives an entry, numbered from 1, in pass order.
 */
#include <gtest/gtest.h>

#include "run/drive/result_check.h"

namespace {

TEST(ResultCheck, ReportsEveryPassThatDiffers) {
    EXPECT_TRUE(check_pass_totals({10, 10, 10, 10, 10}, 10).empty());
    const auto one = check_pass_totals({10, 11, 10, 10, 10}, 10);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].pass, 2);
    EXPECT_EQ(one[0].counted, 11u);
    EXPECT_EQ(one[0].expected, 10u);
    const auto two = check_pass_totals({9, 10, 10, 10, 0}, 10);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].pass, 1);
    EXPECT_EQ(two[1].pass, 5);
    EXPECT_EQ(two[1].counted, 0u);
}

}  // namespace
