// The four-lane AVX2 kernel where the tests over the kernel table do not look: rows that drive
// the refill through its edge cases, against the per-column reference, and every view count
// for count against the x87 kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <set>
#include <thread>
#include <vector>

#include "core/avx2_row_kernel.h"
#include "core/kernel_table.h"
#include "core/tables.h"
#include "core/view_geometry.h"
#include "platform/cpu_features.h"
#include "platform/fp_state.h"
#include "tests/reference/escape_reference.h"

namespace {

using reference::Rule;

constexpr std::uint32_t kGuard = 0xDEADBEEF;

// Pixel words equal to their escape counts, so rendered pixels read back as counts.
std::vector<std::uint32_t> identity_lut() {
    std::vector<std::uint32_t> lut(kMaxIterations + 1);
    std::iota(lut.begin(), lut.end(), 0u);
    return lut;
}

std::vector<std::uint32_t> reference_counts(double x_min, double step, double ci, int columns) {
    const View view{x_min, x_min, 0.0};  // only x_min is read; step is given
    std::vector<std::uint32_t> counts(static_cast<std::size_t>(columns));
    for (int column = 0; column < columns; ++column) {
        counts[column] = reference::escape_count(Rule::PerColumn, reference::real_part(Rule::PerColumn, view, step, column), ci);
    }
    return counts;
}

class Avx2Kernel : public ::testing::Test {
protected:
    void SetUp() override {
        if (!processor_supports_avx2()) GTEST_SKIP() << "this processor does not support AVX2";
        enter_worker_fp_state();
    }
    // Renders the first `columns` columns into a row with guard words behind them.
    std::vector<std::uint32_t> render(double x_min, double step, double ci, int columns, std::uint32_t* sum) {
        std::vector<std::uint32_t> row(static_cast<std::size_t>(kImageSize) + 1, kGuard);
        *sum = avx2_render_columns(row.data(), columns, ci, x_min, step, lut_.data());
        return row;
    }
    const std::vector<std::uint32_t> lut_ = identity_lut();
};

// Rows chosen for what the refill meets: neighbours ending in the same pass at the first and at
// the second check and in passes of every offset from each other, and lanes ending in the very
// pass in which the oldest lanes reach the limit.
struct RowCase {
    const char* what;
    double x_min, step, ci;
};
std::vector<RowCase> row_cases() {
    const View& view = kViewTable[0];
    const double step = view_step(view.x_min, view.x_max);
    return {
        // The real axis just right of 1/4: counts fall from 311 through every smaller one.
        {"counts of both parities side by side", 0.2501, 1e-4, 0.0},
        // Closer to 1/4 the first lanes of the row reach 2400 in the pass where others end at
        // 2399 (second check failed) and 2398 (first check failed).
        {"limit reached beside 2399 and 2398", 0.250001708, 2e-10, 0.0},
        // Columns 0 to 5 escape at once and column 24 takes one of their lanes a pass later; it
        // is still live (2399) when the lanes of columns 6 to 23 reach the limit.
        {"a lane one pass younger than the limit", -2.6299982896377503, 0.12, 0.0},
        {"view 0, row 300", view.x_min, step, row_ci(step, 300, view.y_min)},
    };
}

TEST_F(Avx2Kernel, RowsOfEveryColumnCountMatchTheReference) {
    for (const RowCase& c : row_cases()) {
        const auto expected = reference_counts(c.x_min, c.step, c.ci, kImageSize);
        // 600 is a multiple of the lanes in flight; these counts leave the last refill short.
        for (int columns : {1, 3, 5, 23, 25, 97, 599, 600}) {
            std::uint32_t sum = 0;
            const auto row = render(c.x_min, c.step, c.ci, columns, &sum);
            EXPECT_TRUE(std::equal(row.begin(), row.begin() + columns, expected.begin()))
                << c.what << ", " << columns << " columns";
            EXPECT_EQ(sum, std::accumulate(expected.begin(), expected.begin() + columns, 0u))
                << c.what << ", " << columns << " columns";
            EXPECT_TRUE(std::all_of(row.begin() + columns, row.end(), [](std::uint32_t w) { return w == kGuard; }))
                << c.what << ": a word behind column " << columns - 1 << " was written";
        }
    }
}

// The fixtures above must hold what they claim, or the test above proves less than it says.
TEST(Avx2KernelFixtures, RowsHoldTheCasesTheyAreNamedFor) {
    const auto cases = row_cases();
    const auto parity = reference_counts(cases[0].x_min, cases[0].step, cases[0].ci, kImageSize);
    int odd = 0;
    int even_beside_odd = 0;
    for (int j = 0; j + 1 < kImageSize; ++j) {
        odd += parity[j] % 2;
        if (parity[j] % 2 == 0 && parity[j + 1] + 1 == parity[j]) ++even_beside_odd;
    }
    EXPECT_GT(odd, 100);
    EXPECT_GT(even_beside_odd, 20);
    EXPECT_GT(std::set<std::uint32_t>(parity.begin(), parity.end()).size(), 60u);

    const auto limit = reference_counts(cases[1].x_min, cases[1].step, cases[1].ci, 24);
    for (std::uint32_t count : {2400u, 2399u, 2398u}) {
        EXPECT_NE(std::find(limit.begin(), limit.end(), count), limit.end()) << count << " among the first 24";
    }

    const auto younger = reference_counts(cases[2].x_min, cases[2].step, cases[2].ci, 25);
    EXPECT_TRUE(std::all_of(younger.begin(), younger.begin() + 6, [](std::uint32_t c) { return c == 0; }));
    EXPECT_TRUE(std::all_of(younger.begin() + 6, younger.begin() + 24, [](std::uint32_t c) { return c == 2400; }));
    EXPECT_EQ(younger[24], 2399u);
}

// Counts of every row of a view through `kernel` as the workers call it, a few threads at a
// time, each in the workers' floating-point state; `row_sums` receives what render_row returned.
std::vector<std::uint32_t> render_view(const RowKernel& kernel, const View& view, const std::uint32_t* lut,
                                       std::vector<std::uint32_t>& row_sums) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kImageSize) * kImageSize);
    row_sums.assign(kImageSize, 0);
    const int thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    std::vector<std::thread> threads;
    for (int first_row = 0; first_row < thread_count; ++first_row) {
        threads.emplace_back([&, first_row] {
            enter_worker_fp_state();
            const double step = view_step(view.x_min, view.x_max);
            WorkerScratch scratch;
            if (kernel.prepare != nullptr) kernel.prepare(scratch, step);
            for (std::int32_t row = first_row; row < kImageSize; row += thread_count) {
                row_sums[row] = kernel.render_row(scratch, pixels.data() + row * kImageSize,
                                                  row_ci(step, row, view.y_min), view.x_min, step, lut);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    return pixels;
}

// Count for count, not colour for colour as the frame test sees them (colours repeat every 60
// counts): every pixel of every view equals the x87 kernel's and the per-column reference's,
// and the row sums make up the pass total.
TEST_F(Avx2Kernel, EveryPixelOfEveryViewEqualsTheX87Kernel) {
    std::uint64_t pass_total = 0;
    for (int v = 0; v < kViewCount; ++v) {
        const View& view = kViewTable[v];
        std::vector<std::uint32_t> row_sums;
        std::vector<std::uint32_t> x87_sums;
        const auto counts = render_view(*kAvx2Kernel.kernel, view, lut_.data(), row_sums);
        const auto x87 = render_view(*kFpuKernel.kernel, view, lut_.data(), x87_sums);
        const auto& reference = reference::table_view_counts(Rule::PerColumn, v);
        int wrong = 0;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            if ((counts[i] != x87[i] || counts[i] != reference[i]) && wrong++ < 3) {
                ADD_FAILURE() << "view " << v << " row " << i / kImageSize << " column " << i % kImageSize << ": "
                              << counts[i] << ", x87 kernel " << x87[i] << ", reference " << reference[i];
            }
        }
        EXPECT_EQ(wrong, 0) << "view " << v;
        EXPECT_EQ(row_sums, x87_sums) << "view " << v;
        pass_total += std::accumulate(row_sums.begin(), row_sums.end(), std::uint64_t{0});
    }
    EXPECT_EQ(pass_total, kAvx2Kernel.pass_iterations);
}

}  // namespace
