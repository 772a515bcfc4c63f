// The four-lane AVX2 kernel against the independent per-column reference, which is the x87
// kernel's account of the counts: the refill paths a whole frame may not reach, and every
// view pixel for pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <set>
#include <thread>
#include <vector>

#include "core/avx2_row_kernel.h"
#include "core/tables.h"
#include "platform/cpu_features.h"
#include "platform/fp_state.h"
#include "run/render_worker.h"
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

TEST_F(Avx2Kernel, SinglePoints) {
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
    for (const Case& c : cases) {
        // A tiny step keeps every column of the row at the same point.
        std::uint32_t sum = 0;
        const auto row = render(c.re, 1e-300, c.im, kImageSize, &sum);
        EXPECT_EQ(std::count(row.begin(), row.begin() + kImageSize, c.count), kImageSize) << c.point;
        EXPECT_EQ(sum, c.count * static_cast<std::uint32_t>(kImageSize)) << c.point;
    }
}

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
}

// Every row of every view through the kernel as the workers call it, a few threads at a time,
// against the reference; the sums make up the x87 kernel's pass total.
TEST_F(Avx2Kernel, EveryPixelOfEveryViewMatchesThePerColumnReference) {
    std::uint64_t pass_total = 0;
    for (int v = 0; v < kViewCount; ++v) {
        const View view = kViewTable[v];
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kImageSize) * kImageSize);
        std::vector<std::uint32_t> row_sums(kImageSize);
        const int thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
        std::vector<std::thread> threads;
        for (int first_row = 0; first_row < thread_count; ++first_row) {
            threads.emplace_back([&, first_row] {
                enter_worker_fp_state();
                const double step = view_step(view.x_min, view.x_max);
                WorkerScratch scratch;
                for (std::int32_t row = first_row; row < kImageSize; row += thread_count) {
                    row_sums[row] = kAvx2RowKernel.render_row(scratch, pixels.data() + row * kImageSize,
                                                              row_ci(step, row, view.y_min), view.x_min, step,
                                                              lut_.data());
                }
            });
        }
        for (std::thread& thread : threads) thread.join();

        const auto expected = reference::view_counts(Rule::PerColumn, view);
        int wrong = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (pixels[i] != expected[i] && wrong++ < 3) {
                ADD_FAILURE() << "view " << v << " row " << i / kImageSize << " column " << i % kImageSize << ": "
                              << pixels[i] << ", expected " << expected[i];
            }
        }
        EXPECT_EQ(wrong, 0) << "view " << v;
        for (int row = 0; row < kImageSize; ++row) {
            const auto first = expected.begin() + row * kImageSize;
            ASSERT_EQ(row_sums[row], std::accumulate(first, first + kImageSize, 0u)) << "view " << v << " row " << row;
        }
        pass_total += std::accumulate(row_sums.begin(), row_sums.end(), std::uint64_t{0});
    }
    EXPECT_EQ(pass_total, kAvx2KernelPassIterations);
}

}  // namespace
