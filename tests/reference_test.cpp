// Pins the reference escape counts to known figures, so that the kernels can be checked
// against it with confidence.
#include "tests/reference/escape_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

namespace {

using reference::Rule;

constexpr std::array<Rule, 2> kRules = {Rule::PerColumn, Rule::SixLane};

const char* name_of(Rule rule) { return rule == Rule::PerColumn ? "PerColumn" : "SixLane"; }

// Counts of one image row, straight from the per-point functions.
std::vector<std::uint32_t> row_counts(Rule rule, const View& view, int row) {
    const double step = reference::step_of(view);
    const double ci = reference::ci_of(step, row, view.y_min);
    std::vector<std::uint32_t> counts(kImageSize);
    for (int column = 0; column < kImageSize; ++column) {
        counts[column] = reference::escape_count(rule, reference::real_part(rule, view, step, column), ci);
    }
    return counts;
}

std::uint64_t sum_of(const std::vector<std::uint32_t>& counts) {
    return std::accumulate(counts.begin(), counts.end(), std::uint64_t{0});
}

TEST(ReferencePoint, KnownPointsUnderBothRules) {
    struct Case {
        double cr, ci;
        std::uint32_t count;
    };
    const Case cases[] = {
        {2.0, 0.0, 1},        // m = 4.0 exactly stays in, then 36 escapes
        {1.0, 0.0, 2},        // m = 1, 4.0, 25
        {-2.0, 0.0, 2400},    // m = 4.0 for ever: a test of m >= 4.0 would give 0
        {0.0, 0.0, 2400},
        {0.25, 0.0, 2400},
        {0.0, 1.0, 2400},     // c = i
        {-2.25, -2.25, 0},    // view 7's top-left corner, m = 10.125
    };
    for (Rule rule : kRules) {
        for (const Case& c : cases) {
            EXPECT_EQ(reference::escape_count(rule, c.cr, c.ci), c.count)
                << name_of(rule) << " c = " << c.cr << " + " << c.ci << "i";
        }
    }
}

TEST(ReferenceGeometry, StepAndFirstSamples) {
    const View& whole = kViewTable[7];
    const double step = reference::step_of(whole);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(step), 0x3F7EB851EB851EB8u);
    EXPECT_EQ(reference::ci_of(step, 0, whole.y_min), -2.25);
    EXPECT_EQ(reference::ci_of(step, 300, whole.y_min), 0.0);
    for (Rule rule : kRules) {
        EXPECT_EQ(reference::real_part(rule, whole, step, 0), -2.25) << name_of(rule);
        EXPECT_NEAR(reference::real_part(rule, whole, step, 599), 2.2425, 1e-12) << name_of(rule);
    }

    // View 1's x_max lies below its x_min; the image still runs to larger real parts.
    const View& reversed = kViewTable[1];
    const double reversed_step = reference::step_of(reversed);
    EXPECT_GT(reversed_step, 0.0);
    EXPECT_NEAR(reversed_step * 600.0, 0.0004, 1e-12);
    EXPECT_NEAR(reference::real_part(Rule::PerColumn, reversed, reversed_step, 599), -0.7337337, 1e-7);
}

// Lane 0 of every group is the per-column value. In the close-ups the other lanes lie within one
// ulp of it; view 7 crosses binades and zero, so there only an absolute bound holds.
TEST(ReferenceGeometry, SixLaneRealPartsAgainstPerColumn) {
    for (int v = 0; v < kViewCount; ++v) {
        const View& view = kViewTable[v];
        const double step = reference::step_of(view);
        for (int column = 0; column < kImageSize; ++column) {
            const double six = reference::real_part(Rule::SixLane, view, step, column);
            const double per = reference::real_part(Rule::PerColumn, view, step, column);
            if (column % 6 == 0) {
                EXPECT_EQ(six, per) << "view " << v << " column " << column;
            } else if (v != 7) {
                EXPECT_TRUE(six == per || six == std::nextafter(per, -INFINITY) ||
                            six == std::nextafter(per, INFINITY))
                    << "view " << v << " column " << column;
            } else {
                EXPECT_LE(std::fabs(six - per), 1e-15) << "view 7 column " << column;
            }
        }
    }
}

// The first group of a row with chosen x_min, step and ci, under the six-lane rule.
TEST(ReferenceSixLane, FirstGroupEdgeCases) {
    struct Case {
        double x_min, step, ci;
        std::array<std::uint32_t, 6> counts;
    };
    const Case cases[] = {
        {-2.0, 0.2, 0.0, {2400, 2400, 2400, 2400, 2400, 2400}},  // c = -2 holds m = 4.0
        {-2.1, 0.2, 0.0, {0, 2400, 2400, 2400, 2400, 2400}},     // escaped lane beside a captive one
        {-3.0, 0.4, 1.0, {0, 0, 0, 0, 2, 2}},
        {-1.4, 0.2, 1.0, {2, 2, 2, 2, 3, 3}},
    };
    for (const Case& c : cases) {
        const View view{c.x_min, c.x_min, 0.0};  // only x_min is read; step is given
        for (int column = 0; column < 6; ++column) {
            const double cr = reference::real_part(Rule::SixLane, view, c.step, column);
            EXPECT_EQ(reference::escape_count(Rule::SixLane, cr, c.ci), c.counts[column])
                << "x_min " << c.x_min << " step " << c.step << " ci " << c.ci << " column " << column;
        }
    }
}

TEST(ReferenceRow, RowSums) {
    struct Case {
        Rule rule;
        int view, row;
        std::uint64_t sum;
    };
    const Case cases[] = {
        {Rule::SixLane, 7, 300, 720593},
        {Rule::SixLane, 0, 300, 582548},
        {Rule::SixLane, 7, 0, 0},
        {Rule::PerColumn, 7, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sum_of(row_counts(c.rule, kViewTable[c.view], c.row)), c.sum)
            << name_of(c.rule) << " view " << c.view << " row " << c.row;
    }
}

// On the real axis of view 7 exactly the columns sampling -1.995 .. 0.2475 stay in the set.
TEST(ReferenceRow, WholeViewRealAxis) {
    const auto counts = row_counts(Rule::SixLane, kViewTable[7], 300);
    for (int column = 0; column < kImageSize; ++column) {
        if (column >= 34 && column <= 333) {
            EXPECT_EQ(counts[column], 2400u) << "column " << column;
        } else {
            EXPECT_LT(counts[column], 2400u) << "column " << column;
        }
    }
}

// Where the two ways of forming the real part give different counts.
TEST(ReferenceRow, ViewOneRowZeroRulesDiffer) {
    struct Case {
        int column;
        std::uint32_t six_lane, per_column;
    };
    const Case cases[] = {{466, 590, 591}, {485, 477, 479}, {536, 564, 625}};

    const View& view = kViewTable[1];
    const double step = reference::step_of(view);
    const auto six = row_counts(Rule::SixLane, view, 0);
    const auto per = row_counts(Rule::PerColumn, view, 0);
    for (const Case& c : cases) {
        EXPECT_EQ(six[c.column], c.six_lane) << "column " << c.column;
        EXPECT_EQ(per[c.column], c.per_column) << "column " << c.column;
        const double per_cr = reference::real_part(Rule::PerColumn, view, step, c.column);
        EXPECT_EQ(reference::real_part(Rule::SixLane, view, step, c.column),
                  std::nextafter(per_cr, -INFINITY))
            << "column " << c.column;
    }
    int differing = 0;
    for (int column = 0; column < kImageSize; ++column) {
        if (six[column] == per[column]) continue;
        ++differing;
        EXPECT_TRUE(column == 466 || column == 485 || column == 536) << "column " << column;
    }
    EXPECT_EQ(differing, 3);
}

TEST(ReferenceView, ViewSixFrame) {
    const View& view = kViewTable[6];
    const auto counts = reference::view_counts(Rule::SixLane, view);
    ASSERT_EQ(counts.size(), 360000u);
    EXPECT_EQ(reference::view_sum(Rule::SixLane, view), 7642278u);
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 2400u), 35);

    // The frame is laid out row by row and agrees with the per-point functions.
    for (int row : {0, 1, 299, 598, 599}) {
        const auto expected = row_counts(Rule::SixLane, view, row);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), counts.begin() + row * kImageSize))
            << "row " << row;
    }
}

}  // namespace
