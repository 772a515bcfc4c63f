// The iterations each program checks its passes against come from the independent per-pixel
// account under the entry's rule, never from the programs' own output.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/kernel_table.h"
#include "tests/reference/escape_reference.h"
#include "tests/support/kernel_params.h"

namespace {

class ExpectedCounts : public ::testing::TestWithParam<KernelEntry> {};

TEST_P(ExpectedCounts, PassTotalMatchesTheReference) {
    EXPECT_EQ(GetParam().pass_iterations, reference::table_pass_sum(GetParam().reference_rule));
}

INSTANTIATE_TEST_SUITE_P(Table, ExpectedCounts, ::testing::ValuesIn(kKernelTable),
                         kernel_test_name);

}  // namespace
