/*
 * Pins the constant tables and the view geometry that a render starts from: the colour of each
 * escape count, the eight views, and the step and row coordinates derived from them. Nearly all
 * comparisons are exact, because a change in the last bit of a coordinate can change escape
 * counts. Tests that need the colour table or the workers' floating-point state set it up
 * themselves.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "core/tables.h"
#include "platform/fp_state.h"
#include "run/render_worker.h"

namespace {

TEST(ColourLut, EntriesFollowTheCycleAndEndInBlack) {
    // The table has to be built before it is read. 2400 is 40 cycles of 60, so entry 2399 holds
    // the cycle's last colour (2399 % 60 = 59), and entry 2400, for points that never escape,
    // stands outside the cycle.
    build_colour_lut();
    EXPECT_EQ(ColourLut[0], 0x00D4D484u);
    EXPECT_EQ(ColourLut[59], 0x00D8D890u);
    EXPECT_EQ(ColourLut[60], ColourLut[0]);
    EXPECT_EQ(ColourLut[2399], 0x00D8D890u);
    EXPECT_EQ(ColourLut[2400], 0u);
    for (std::size_t n = 0; n < kMaxIterations; ++n) {
        ASSERT_EQ(ColourLut[n], kColourCycle[n % 60]) << "entry " << n;
        ASSERT_EQ(ColourLut[n] >> 24, 0u) << "top byte of entry " << n;
    }
}

TEST(ColourLut, BasePaletteIsTheCycleFourTimes) {
    for (std::size_t i = 0; i < 60; ++i) {
        EXPECT_EQ(kBasePalette[i], kColourCycle[i]);
        EXPECT_EQ(kBasePalette[i + 60], kColourCycle[i]);
        EXPECT_EQ(kBasePalette[i + 120], kColourCycle[i]);
        EXPECT_EQ(kBasePalette[i + 180], kColourCycle[i]);
    }
}

TEST(ViewTable, ValuesAreTheShortestDecimalsOfTheBitPatterns) {
    struct Case {
        double x_min, x_max, y_min;
    };
    const Case decimals[kViewCount] = {
        {-1.2628982302747565, -1.2619650731628362, 0.4076901165449772},
        {-0.7341329919203172, -0.7345329919203172, 0.20776161786144387},
        {-0.743640116609113, -0.7431488550749462, 0.13165751267841905},
        {-0.6328505902630734, -0.6319630030106475, 0.4006223364424014},
        {-0.6347612977114849, -0.6107649517005366, 0.3841630933471495},
        {-0.7407678830723505, -0.7332690249439291, 0.20453135545269255},
        {-0.11022029, -0.095409, 0.948442},
        {-2.25, 2.25, -2.25},
    };
    for (int v = 0; v < kViewCount; ++v) {
        EXPECT_EQ(kViewTable[v].x_min, decimals[v].x_min) << "view " << v;
        EXPECT_EQ(kViewTable[v].x_max, decimals[v].x_max) << "view " << v;
        EXPECT_EQ(kViewTable[v].y_min, decimals[v].y_min) << "view " << v;
    }
    EXPECT_EQ(std::bit_cast<std::uint64_t>(kViewTable[6].y_min), 0x3FEE59A30984E400u);
}

// step and ci come from the x87 unit at the workers' 53-bit precision.
TEST(ViewGeometry, StepAndRowImaginaryParts) {
    enter_worker_fp_state();
    // (2.25 + 2.25) / 600 = 0.0075, so row 300 lies at 300 * 0.0075 - 2.25 = 0, exactly on the
    // real axis.
    const double step7 = view_step(kViewTable[7].x_min, kViewTable[7].x_max);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(step7), 0x3F7EB851EB851EB8u);
    EXPECT_EQ(step7, 0.0075);
    EXPECT_EQ(row_ci(step7, 0, kViewTable[7].y_min), -2.25);
    EXPECT_EQ(row_ci(step7, 300, kViewTable[7].y_min), 0.0);
    // View 1's x_max lies below x_min; the width is still positive.
    const double step1 = view_step(kViewTable[1].x_min, kViewTable[1].x_max);
    EXPECT_GT(step1, 0.0);
    // The subtraction and the product both round, so the width of 0.0004 is compared with a
    // tolerance.
    EXPECT_NEAR(step1 * kImageSize, 0.0004, 1e-15);
}

}  // namespace
