#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>

#include "core/scalar_row_kernel.h"
#include "core/tables.h"
#include "platform/fp_state.h"
#include "run/render_worker.h"

namespace {

class ScalarKernel : public ::testing::Test {
protected:
    void SetUp() override {
        enter_worker_fp_state();  // the workers' x87 precision, which the counts depend on
        build_colour_lut();
        row.fill(0xDEADBEEF);
    }
    std::uint32_t render(double x_min, double step, double ci) {
        return scalar_row_kernel(row.data(), ci, x_min, step, ColourLut.data());
    }
    std::array<std::uint32_t, kImageSize + 1> row{};  // one guard word behind the row
};

TEST_F(ScalarKernel, SinglePoints) {
    struct Case {
        const char* point;
        double re, im;
        std::uint32_t count;
    };
    const Case cases[] = {
        {"c = 2: |z0|^2 is exactly 4 and stays in", 2.0, 0.0, 1},
        {"c = 1: 1, then exactly 4, then 25", 1.0, 0.0, 2},
        {"c = -2 stays at 4 for ever", -2.0, 0.0, 2400},
        {"c = 0", 0.0, 0.0, 2400},
        {"c = 0.25", 0.25, 0.0, 2400},
        {"c = i", 0.0, 1.0, 2400},
        {"c = -2.25 - 2.25i", -2.25, -2.25, 0},
    };
    // With an identity table every pixel word is its count.
    std::array<std::uint32_t, kMaxIterations + 1> identity{};
    std::iota(identity.begin(), identity.end(), 0u);
    for (const Case& c : cases) {
        // A tiny step keeps every column of the row at the same point.
        const std::uint32_t sum = scalar_row_kernel(row.data(), c.im, c.re, 1e-300, identity.data());
        EXPECT_EQ(row[0], c.count) << c.point;
        EXPECT_EQ(sum, c.count * static_cast<std::uint32_t>(kImageSize)) << c.point;
    }
    render(-2.0, 1e-300, 0.0);
    EXPECT_EQ(row[0], 0u) << "a point that never escapes is black";
}

TEST_F(ScalarKernel, SumIsTheRowsCountsAndOnlyTheRowIsWritten) {
    const View& view = kViewTable[7];
    const double step = view_step(view.x_min, view.x_max);
    EXPECT_EQ(render(view.x_min, step, row_ci(step, 0, view.y_min)), 0u);
    for (int j = 0; j < kImageSize; ++j) ASSERT_EQ(row[j], 0x00D4D484u) << "column " << j;
    EXPECT_EQ(row[kImageSize], 0xDEADBEEFu);

    // Row 300 of the whole set: ci is exactly 0 and the real axis from -1.995 to 0.2475 is inside.
    EXPECT_EQ(render(view.x_min, step, row_ci(step, 300, view.y_min)), 720593u);
    for (int j = 34; j <= 333; ++j) ASSERT_EQ(row[j], 0u) << "column " << j;
    EXPECT_NE(row[33], 0u);
    EXPECT_NE(row[334], 0u);
}

}  // namespace
