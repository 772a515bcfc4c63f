#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "core/tables.h"
#include "core/view_geometry.h"
#include "platform/fp_state.h"

namespace {

// step and ci come from the x87 unit at the workers' 53-bit precision.
TEST(ViewGeometry, StepAndRowImaginaryParts) {
    enter_worker_fp_state();
    const double step7 = view_step(kViewTable[7].x_min, kViewTable[7].x_max);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(step7), 0x3F7EB851EB851EB8u);
    EXPECT_EQ(step7, 0.0075);
    EXPECT_EQ(row_ci(step7, 0, kViewTable[7].y_min), -2.25);
    EXPECT_EQ(row_ci(step7, 300, kViewTable[7].y_min), 0.0);
    // View 1's x_max lies below x_min; the width is still positive.
    const double step1 = view_step(kViewTable[1].x_min, kViewTable[1].x_max);
    EXPECT_GT(step1, 0.0);
    EXPECT_NEAR(step1 * kImageSize, 0.0004, 1e-15);
}

}  // namespace
