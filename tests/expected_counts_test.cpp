// The iteration counts each build checks its passes against come from the independent
// per-pixel account, never from the programs' own output.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/scalar_row_kernel.h"
#include "core/vector_row_kernel.h"
#include "run/result_check.h"
#include "tests/reference/escape_reference.h"

namespace {

std::uint64_t reference_pass_total(reference::Rule rule) {
    std::uint64_t total = 0;
    for (const View& view : kViewTable) total += reference::view_sum(rule, view);
    return total;
}

TEST(ExpectedCounts, X87BuildMatchesTheReference) {
    EXPECT_EQ(kScalarKernelPassIterations, reference_pass_total(reference::Rule::PerColumn));
}

TEST(ExpectedCounts, Sse2BuildMatchesTheReference) {
    EXPECT_EQ(kVectorKernelPassIterations, reference_pass_total(reference::Rule::SixLane));
}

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
