// The iterations each program checks its passes and rows against come from the independent
// per-pixel account under the entry's rule, never from the programs' own output.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "core/kernel_table.h"
#include "core/row_counts.h"
#include "tests/reference/escape_reference.h"
#include "tests/reference/row_counts_source.h"
#include "tests/support/kernel_params.h"
#include "tests/support/known_counts.h"

namespace {

class ExpectedCounts : public ::testing::TestWithParam<KernelEntry> {};

TEST_P(ExpectedCounts, PassTotalMatchesTheReference) {
    EXPECT_EQ(GetParam().pass_iterations, reference::table_pass_sum(GetParam().reference_rule));
}

TEST_P(ExpectedCounts, EveryRowMatchesTheReference) {
    const RowCounts expected = reference::row_counts_of(GetParam().reference_rule);
    const RowCounts& table = row_counts(GetParam().reference_rule);
    int wrong = 0;
    for (int view = 0; view < kViewCount; ++view) {
        for (int row = 0; row < kImageSize; ++row) {
            const auto v = static_cast<std::size_t>(view), r = static_cast<std::size_t>(row);
            if (table[v][r] == expected[v][r]) continue;
            if (++wrong <= 5) ADD_FAILURE() << "view " << view << " row " << row << ": table " << table[v][r]
                                            << ", reference " << expected[v][r];
        }
    }
    EXPECT_EQ(0, wrong) << "rows that differ; regenerate core/row_counts.cpp";
}

INSTANTIATE_TEST_SUITE_P(Table, ExpectedCounts, ::testing::ValuesIn(kKernelTable),
                         kernel_test_name);

// The file in the tree is exactly what the generator writes today, so nobody edits it by hand
// and a change to the reference or the views shows up here.
TEST(RowCountsSource, IsTheGeneratorsOutput) {
    std::ifstream file(ROW_COUNTS_SOURCE);
    ASSERT_TRUE(file) << ROW_COUNTS_SOURCE;
    std::ostringstream text;
    text << file.rdbuf();
    EXPECT_TRUE(text.str() == reference::row_counts_source(reference::row_counts_of(ReferenceRule::PerColumn),
                                                           reference::row_counts_of(ReferenceRule::SixLane)))
        << "regenerate: build/release/tests/generate_row_counts > core/row_counts.cpp";
}

// Rows the reference test pins independently land in the table too.
TEST(RowCountsSource, HoldsTheKnownRows) {
    for (const KnownRow& known : kKnownRows) {
        EXPECT_EQ(known.sum, row_counts(known.rule)[static_cast<std::size_t>(known.view)][static_cast<std::size_t>(known.row)])
            << rule_name(known.rule) << " view " << known.view << " row " << known.row;
    }
}

}  // namespace
