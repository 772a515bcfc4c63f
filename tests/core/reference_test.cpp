// Pins the reference escape counts to the known figures, so that the kernels can be checked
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

#include "tests/support/known_counts.h"
#include "tests/support/six_lane_groups.h"

namespace {

using reference::Rule;

constexpr std::array<Rule, 2> kRules = {Rule::PerColumn, Rule::SixLane};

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
    for (Rule rule : kRules) {
        for (const KnownPoint& point : kKnownPoints) {
            EXPECT_EQ(reference::escape_count(rule, point.cr, point.ci), point.count)
                << rule_name(rule) << ": " << point.what;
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
        EXPECT_EQ(reference::real_part(rule, whole, step, 0), -2.25) << rule_name(rule);
        EXPECT_NEAR(reference::real_part(rule, whole, step, 599), 2.2425, 1e-12) << rule_name(rule);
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
TEST(ReferenceSixLane, FirstGroupCounts) {
    for (const FirstGroupCase& c : six_lane::kFirstGroupCases) {
        const View view{c.x_min, c.x_min, 0.0};  // only x_min is read; step is given
        for (int column = 0; column < 6; ++column) {
            const double cr = reference::real_part(Rule::SixLane, view, c.step, column);
            EXPECT_EQ(reference::escape_count(Rule::SixLane, cr, c.ci), c.counts[column])
                << c.what << ", column " << column;
        }
    }
}

TEST(ReferenceRow, RowSums) {
    for (const KnownRow& known : kKnownRows) {
        EXPECT_EQ(sum_of(row_counts(known.rule, kViewTable[known.view], known.row)), known.sum)
            << rule_name(known.rule) << " view " << known.view << " row " << known.row;
    }
}

TEST(ReferenceRow, WholeViewRealAxis) {
    for (Rule rule : kRules) {
        const auto counts = row_counts(rule, kViewTable[kRealAxisView], kRealAxisRow);
        for (int column = 0; column < kImageSize; ++column) {
            const bool inside = column >= kRealAxisFirstInside && column <= kRealAxisLastInside;
            EXPECT_EQ(counts[column] == kMaxIterations, inside) << rule_name(rule) << " column " << column;
        }
    }
}

// Where the two ways of forming the real part give different counts, and only there.
TEST(ReferenceRow, ViewOneRowZeroRulesDiffer) {
    for (const KnownPixel& known : kKnownPixels) {
        const View& view = kViewTable[known.view];
        EXPECT_EQ(row_counts(known.rule, view, known.row)[known.column], known.count)
            << rule_name(known.rule) << " column " << known.column;
        if (known.rule != Rule::SixLane) continue;
        const double step = reference::step_of(view);
        const double per_cr = reference::real_part(Rule::PerColumn, view, step, known.column);
        EXPECT_EQ(reference::real_part(Rule::SixLane, view, step, known.column), std::nextafter(per_cr, -INFINITY))
            << "column " << known.column;
    }
    const auto six = row_counts(Rule::SixLane, kViewTable[1], 0);
    const auto per = row_counts(Rule::PerColumn, kViewTable[1], 0);
    int differing = 0;
    for (int column = 0; column < kImageSize; ++column) {
        if (six[column] == per[column]) continue;
        ++differing;
        EXPECT_TRUE(std::any_of(std::begin(kKnownPixels), std::end(kKnownPixels),
                                [&](const KnownPixel& known) { return known.column == column; }))
            << "column " << column;
    }
    EXPECT_EQ(differing, 3);
}

TEST(ReferenceView, KnownFrames) {
    for (const KnownFrame& known : kKnownFrames) {
        SCOPED_TRACE(testing::Message() << rule_name(known.rule) << " view " << known.view);
        const View& view = kViewTable[known.view];
        const auto counts = reference::view_counts(known.rule, view);
        ASSERT_EQ(counts.size(), 360000u);
        EXPECT_EQ(reference::view_sum(known.rule, view), known.sum);
        EXPECT_EQ(std::count(counts.begin(), counts.end(), kMaxIterations), known.at_limit);

        // The frame is laid out row by row and agrees with the per-point functions.
        for (int row : {0, 1, 299, 598, 599}) {
            const auto expected = row_counts(known.rule, view, row);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), counts.begin() + row * kImageSize))
                << "row " << row;
        }
    }
}

}  // namespace
