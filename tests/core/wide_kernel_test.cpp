// The AVX2 and AVX-512 kernels where the tests over the kernel table do not look: rows that
// drive the refill through its edge cases, against the per-column reference, and every view
// count for count against the x87 kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <set>
#include <thread>
#include <vector>

#include "core/avx2_row_kernel.h"
#include "core/avx512_row_kernel.h"
#include "core/kernel_table.h"
#include "core/refilling_kernel.h"
#include "core/tables.h"
#include "core/view_geometry.h"
#include "platform/fp_state.h"
#include "run/session/instruction_set.h"
#include "tests/reference/escape_reference.h"
#include "tests/support/known_counts.h"
#include "tests/support/rendered_rows.h"

namespace {

using reference::Rule;

// A kernel with lanes refilled from the row, as its tests need it: the columns entry point and
// the shape of its lanes, which its fixtures are built for.
struct WideKernel {
    const KernelEntry* entry;
    ColumnsEntryPoint render_columns;
    int lanes;      // in flight
    int refill_at;  // ended lanes that wait for the row's next pixels
    // A row whose first `refill_at` columns escape at once, whose next ones reach the limit and
    // whose column `lanes`, started a pass after them, is still live (2399) at their last pass.
    double younger_x_min, younger_step;
};
const WideKernel kWideKernels[] = {
    {&kAvx2Kernel, avx2_render_columns, kAvx2LanesInFlight, kAvx2RefillAt, -2.6299982896377503, 0.12},
    {&kAvx512Kernel, avx512_render_columns, kAvx512LanesInFlight, kAvx512RefillAt, -3.2699982896377503, 0.055},
};

void PrintTo(const WideKernel& kernel, std::ostream* out) { *out << kernel.entry->name; }



class WideKernels : public ::testing::TestWithParam<WideKernel> {
protected:
    void SetUp() override {
        if (!processor_runs(GetParam().entry->needs)) {
            GTEST_SKIP() << "this processor does not support " << instruction_set_name(GetParam().entry->needs);
        }
        enter_worker_fp_state();
    }
    // Renders the first `columns` columns into a row with guard words behind them.
    std::vector<std::uint32_t> render(double x_min, double step, double ci, int columns, std::uint32_t* sum) {
        return render_guarded(GetParam().render_columns, x_min, step, ci, columns, lut_.data(), sum);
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
std::vector<RowCase> row_cases(const WideKernel& kernel) {
    const View& view = kViewTable[0];
    const double step = view_step(view.x_min, view.x_max);
    return {
        // The real axis just right of 1/4: counts fall from 311 through every smaller one.
        {"counts of both parities side by side", 0.2501, 1e-4, 0.0},
        // Closer to 1/4 the first lanes of the row reach 2400 in the pass where others end at
        // 2399 (second check failed) and 2398 (first check failed).
        {"limit reached beside 2399 and 2398", 0.250001708, 2e-10, 0.0},
        {"a lane one pass younger than the limit", kernel.younger_x_min, kernel.younger_step, 0.0},
        {"view 0, row 300", view.x_min, step, row_ci(step, 300, view.y_min)},
        // Rows through the circle |c| = 2, where both checks of a round are compared, and rows
        // that stop just short of its band on either side, where the first check's m is kept.
        {"across |c| = 2 on the real axis", -2.1, 0.2 / 599, 0.0},
        {"across |c| = 2 off the axis", -1.5, 0.2 / 599, 1.4},
        {"just inside the circle's band", -1.91, 0.1 / 599, 0.5},
        {"just outside the circle's band", -1.968, -0.1 / 599, 0.5},
    };
}

// Only a row that comes near |c| = 2 needs its lanes' first checks compared in the loop.
TEST(RowsNearTheCircle, AreTheOnesThatCompareEveryCheck) {
    const struct {
        const char* what;
        double x_min, step, ci;
        bool every_check;
    } rows[] = {
        {"view 0, row 300", -1.262898, 1.555e-6, 0.4081, false},
        {"across the circle", -2.1, 0.2 / 599, 0.0, true},
        {"across it from the right, stepping left", 2.1, -0.2 / 599, 0.0, true},
        {"into the band from inside", -1.98, 0.1 / 599, 0.0, true},
        {"into the band from outside", -2.2, 0.19 / 599, 0.0, true},
        {"through cr = 0 at ci just below the band", -0.1, 0.2 / 599, 1.96, false},
        {"through cr = 0 at ci in the band", -0.1, 0.2 / 599, 1.99, true},
        {"just inside", -1.9748, 0.1 / 599, 0.0, false},
        {"just outside, stepping left", -2.0249, -0.1 / 599, 0.0, false},
        {"far outside", 2.2, 0.1, 0.0, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row_needs_every_check(kImageSize, row.ci, row.x_min, row.step), row.every_check) << row.what;
    }
}

TEST_P(WideKernels, RowsOfEveryColumnCountMatchTheReference) {
    for (const RowCase& c : row_cases(GetParam())) {
        const auto expected = reference_counts(c.x_min, c.step, c.ci, kImageSize);
        // 600 is a multiple of neither kernel's lanes in flight; the others leave the first
        // fill or the last refill short, or one lane over.
        for (int columns : {1, 3, 5, 7, 9, 23, 25, 63, 65, 97, 599, 600}) {
            std::uint32_t sum = 0;
            const auto row = render(c.x_min, c.step, c.ci, columns, &sum);
            EXPECT_TRUE(std::equal(row.begin(), row.begin() + columns, expected.begin()))
                << c.what << ", " << columns << " columns";
            EXPECT_EQ(sum, std::accumulate(expected.begin(), expected.begin() + columns, 0u))
                << c.what << ", " << columns << " columns";
            EXPECT_TRUE(std::all_of(row.begin() + columns, row.end(), [](std::uint32_t w) { return w == kRowGuard; }))
                << c.what << ": a word behind column " << columns - 1 << " was written";
        }
    }
}

// Every column at one point (the x87 boundary points among them): all lanes end in one pass,
// and a row of lanes + k columns then refills k lanes at once, for every k from 1 to all.
TEST_P(WideKernels, RefillsOfOneToAllLanesAtOnce) {
    const int lanes = GetParam().lanes;
    for (const KnownPoint& point : kKnownPoints) {
        for (int columns = lanes + 1; columns <= std::min(2 * lanes, kImageSize); ++columns) {
            std::uint32_t sum = 0;
            const auto row = render(point.cr, 1e-300, point.ci, columns, &sum);
            const int wrong = static_cast<int>(std::count_if(row.begin(), row.begin() + columns,
                                                             [&](std::uint32_t count) { return count != point.count; }));
            EXPECT_EQ(wrong, 0) << point.what << ", " << columns << " columns";
            EXPECT_EQ(sum, point.count * static_cast<std::uint32_t>(columns)) << point.what << ", " << columns << " columns";
            EXPECT_EQ(row[columns], kRowGuard) << point.what << ", " << columns << " columns";
        }
    }
}

// The fixtures above must hold what they claim, or the tests above prove less than they say.
TEST_P(WideKernels, RowsHoldTheCasesTheyAreNamedFor) {
    const WideKernel& kernel = GetParam();
    const auto cases = row_cases(kernel);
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

    const auto limit = reference_counts(cases[1].x_min, cases[1].step, cases[1].ci, kernel.lanes);
    for (std::uint32_t count : {2400u, 2399u, 2398u}) {
        EXPECT_NE(std::find(limit.begin(), limit.end(), count), limit.end())
            << count << " among the first " << kernel.lanes;
    }

    const auto younger = reference_counts(cases[2].x_min, cases[2].step, cases[2].ci, kernel.lanes + 1);
    EXPECT_TRUE(std::all_of(younger.begin(), younger.begin() + kernel.refill_at, [](std::uint32_t c) { return c == 0; }));
    EXPECT_TRUE(std::all_of(younger.begin() + kernel.refill_at, younger.begin() + kernel.lanes,
                            [](std::uint32_t c) { return c == 2400; }));
    EXPECT_EQ(younger[kernel.lanes], 2399u);
}

INSTANTIATE_TEST_SUITE_P(Wide, WideKernels, ::testing::ValuesIn(kWideKernels),
                         [](const testing::TestParamInfo<WideKernel>& info) { return info.param.entry->name; });


// Count for count, not colour for colour as the frame test sees them (colours repeat every 60
// counts): every pixel of every view equals the x87 kernel's and the per-column reference's,
// and the row sums make up the pass total.
TEST(WideKernelViews, EveryPixelOfEveryViewEqualsTheX87Kernel) {
    const std::vector<std::uint32_t> lut = identity_lut();
    std::vector<const WideKernel*> kernels;
    for (const WideKernel& kernel : kWideKernels) {
        if (processor_runs(kernel.entry->needs)) kernels.push_back(&kernel);
    }
    if (kernels.empty()) GTEST_SKIP() << "this processor runs none of the wide kernels";
    std::vector<std::uint64_t> pass_totals(kernels.size(), 0);
    for (int v = 0; v < kViewCount; ++v) {
        const View& view = kViewTable[v];
        std::vector<std::uint32_t> x87_sums;
        const auto x87 = render_view(*kFpuKernel.kernel, view, lut.data(), x87_sums);
        const auto& reference = reference::table_view_counts(Rule::PerColumn, v);
        for (std::size_t k = 0; k < kernels.size(); ++k) {
            const char* name = kernels[k]->entry->name;
            std::vector<std::uint32_t> row_sums;
            const auto counts = render_view(*kernels[k]->entry->kernel, view, lut.data(), row_sums);
            int wrong = 0;
            for (std::size_t i = 0; i < counts.size(); ++i) {
                if ((counts[i] != x87[i] || counts[i] != reference[i]) && wrong++ < 3) {
                    ADD_FAILURE() << name << ", view " << v << " row " << i / kImageSize << " column "
                                  << i % kImageSize << ": " << counts[i] << ", x87 kernel " << x87[i]
                                  << ", reference " << reference[i];
                }
            }
            EXPECT_EQ(wrong, 0) << name << ", view " << v;
            EXPECT_EQ(row_sums, x87_sums) << name << ", view " << v;
            pass_totals[k] += std::accumulate(row_sums.begin(), row_sums.end(), std::uint64_t{0});
        }
    }
    for (std::size_t k = 0; k < kernels.size(); ++k) {
        EXPECT_EQ(pass_totals[k], kernels[k]->entry->pass_iterations) << kernels[k]->entry->name;
    }
}

}  // namespace
