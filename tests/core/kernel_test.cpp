// Every kernel of the table against the known figures, one body for all: single points, whole
// rows (their sums, guard words around them, colours through the lookup table) and the pixels
// where the kernels' real parts differ by rule. frame_test compares whole frames.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "core/kernel_table.h"
#include "core/row_kernel.h"
#include "core/tables.h"
#include "core/view_geometry.h"
#include "platform/fp_state.h"
#include "tests/support/kernel_params.h"
#include "tests/support/known_counts.h"

namespace {

constexpr std::uint32_t kGuard = 0xA5A5A5A5u;
constexpr std::size_t kGuardWords = 16;

// One row rendered as a worker renders it, between guard words the kernel must leave alone.
struct RenderedRow {
    std::vector<std::uint32_t> words = std::vector<std::uint32_t>(kImageSize + 2 * kGuardWords, kGuard);
    std::uint32_t sum = 0;

    std::uint32_t* pixels() { return words.data() + kGuardWords; }
    std::uint32_t pixel(int column) const { return words[kGuardWords + static_cast<std::size_t>(column)]; }
    bool guards_intact() const {
        for (std::size_t i = 0; i < kGuardWords; ++i) {
            if (words[i] != kGuard || words[words.size() - 1 - i] != kGuard) return false;
        }
        return true;
    }
};

class Kernels : public ::testing::TestWithParam<KernelEntry> {
protected:
    void SetUp() override {
        SKIP_UNLESS_PROCESSOR_RUNS(GetParam());
        enter_worker_fp_state();  // the workers' x87 precision, which step, ci and counts depend on
        build_colour_lut();
        std::iota(counts_lut_.begin(), counts_lut_.end(), 0u);
    }
    const RowKernel& kernel() const { return *GetParam().kernel; }
    ReferenceRule rule() const { return GetParam().reference_rule; }

    RenderedRow render(double x_min, double step, double ci, const std::uint32_t* lut) const {
        WorkerScratch scratch;
        if (kernel().prepare != nullptr) kernel().prepare(scratch, step);
        RenderedRow row;
        row.sum = kernel().render_row(scratch, row.pixels(), ci, x_min, step, lut);
        return row;
    }
    RenderedRow render_view_row(int view_index, std::int32_t row, const std::uint32_t* lut) const {
        const View& view = kViewTable[static_cast<std::size_t>(view_index)];
        const double step = view_step(view.x_min, view.x_max);
        return render(view.x_min, step, row_ci(step, row, view.y_min), lut);
    }
    // Pixel words equal to their counts, so rendered pixels read back as counts.
    std::array<std::uint32_t, kMaxIterations + 1> counts_lut_{};
};

TEST_P(Kernels, SinglePoints) {
    for (const KnownPoint& point : kKnownPoints) {
        // A tiny step keeps every column of the row at the same point.
        const RenderedRow row = render(point.cr, 1e-300, point.ci, counts_lut_.data());
        for (int column = 0; column < kImageSize; ++column) ASSERT_EQ(row.pixel(column), point.count) << point.what;
        EXPECT_EQ(row.sum, point.count * static_cast<std::uint32_t>(kImageSize)) << point.what;
    }
    EXPECT_EQ(render(-2.0, 1e-300, 0.0, ColourLut.data()).pixel(0), 0u) << "a point that never escapes is black";
}

TEST_P(Kernels, RowSumsColoursAndGuards) {
    int checked = 0;
    for (const KnownRow& known : kKnownRows) {
        if (known.rule != rule()) continue;
        ++checked;
        SCOPED_TRACE(testing::Message() << "view " << known.view << ", row " << known.row);
        const RenderedRow counts = render_view_row(known.view, known.row, counts_lut_.data());
        const RenderedRow colours = render_view_row(known.view, known.row, ColourLut.data());
        EXPECT_EQ(counts.sum, known.sum);
        EXPECT_EQ(colours.sum, known.sum);
        EXPECT_TRUE(counts.guards_intact());
        EXPECT_TRUE(colours.guards_intact());
        std::uint32_t pixel_sum = 0;
        for (int column = 0; column < kImageSize; ++column) {
            const std::uint32_t count = counts.pixel(column);
            ASSERT_LE(count, kMaxIterations) << "column " << column;
            pixel_sum += count;
            EXPECT_EQ(colours.pixel(column), ColourLut[count]) << "column " << column;
        }
        EXPECT_EQ(pixel_sum, known.sum);
    }
    EXPECT_GT(checked, 0) << "no known row for rule " << rule_name(rule());
}

TEST_P(Kernels, RealAxisRowIsBlackExactlyInsideTheSet) {
    const RenderedRow colours = render_view_row(kRealAxisView, kRealAxisRow, ColourLut.data());
    const RenderedRow counts = render_view_row(kRealAxisView, kRealAxisRow, counts_lut_.data());
    for (int column = 0; column < kImageSize; ++column) {
        const bool inside = column >= kRealAxisFirstInside && column <= kRealAxisLastInside;
        EXPECT_EQ(counts.pixel(column) == kMaxIterations, inside) << "column " << column;
        EXPECT_EQ(colours.pixel(column) == 0u, inside) << "column " << column;
    }
}

TEST_P(Kernels, PixelsWhereTheRulesDiffer) {
    for (const KnownPixel& known : kKnownPixels) {
        if (known.rule != rule()) continue;
        const RenderedRow counts = render_view_row(known.view, known.row, counts_lut_.data());
        EXPECT_EQ(counts.pixel(known.column), known.count)
            << "view " << known.view << ", row " << known.row << ", column " << known.column;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Kernels, ::testing::ValuesIn(kKernelTable),
                         kernel_test_name);

}  // namespace
