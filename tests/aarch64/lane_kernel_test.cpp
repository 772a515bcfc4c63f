// The NEON and SVE kernels where the tests over the kernel table do not look: rows of every
// length from 1 to 600 (first fills, last refills and the move into fewer vectors), refills of
// one to all lanes at once, rows at the iteration limit, and every pixel of every view against
// the per-column reference. The SVE cases hold for whatever vector length the processor (or
// qemu's -cpu max,sveN=on) gives; ctest runs them at several.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <numeric>
#include <set>
#include <thread>
#include <vector>

#include "core/kernel_table.h"
#include "core/neon_row_kernel.h"
#include "core/row_counts.h"
#include "core/sve_row_kernel.h"
#include "core/tables.h"
#include "core/view_geometry.h"
#include "platform/fp_state.h"
#include "run/session/instruction_set.h"
#include "tests/reference/escape_reference.h"
#include "tests/support/known_counts.h"
#include "tests/support/rendered_rows.h"

namespace {

using reference::Rule;

struct LaneKernel {
    const KernelEntry* entry;
    ColumnsEntryPoint render_columns;
    int (*lanes)();  // in flight on this processor
};
int neon_lanes() { return kNeonLanesInFlight; }
const LaneKernel kLaneKernels[] = {
    {&kNeonKernel, neon_render_columns, neon_lanes},
    {&kSveKernel, sve_render_columns, sve_lanes_in_flight},
};

void PrintTo(const LaneKernel& kernel, std::ostream* out) { *out << kernel.entry->name; }



class LaneKernels : public ::testing::TestWithParam<LaneKernel> {
protected:
    void SetUp() override {
        if (!processor_runs(GetParam().entry->needs))
            GTEST_SKIP() << "this processor does not support " << instruction_set_name(GetParam().entry->needs);
        enter_worker_fp_state();
    }
    // The first `columns` columns, with guard words behind them.
    std::vector<std::uint32_t> render(double x_min, double step, double ci, int columns, std::uint32_t* sum) const {
        return render_guarded(GetParam().render_columns, x_min, step, ci, columns, lut_.data(), sum);
    }
    // Fails once per row length whose pixels, sum or guard differ from `expected`.
    void expect_rows(const char* what, double x_min, double step, double ci, const std::vector<int>& lengths) const {
        const auto expected = reference_counts(x_min, step, ci, kImageSize);
        for (const int columns : lengths) {
            std::uint32_t sum = 0;
            const auto row = render(x_min, step, ci, columns, &sum);
            EXPECT_TRUE(std::equal(row.begin(), row.begin() + columns, expected.begin())) << what << ", " << columns << " columns";
            EXPECT_EQ(sum, std::accumulate(expected.begin(), expected.begin() + columns, 0u)) << what << ", " << columns << " columns";
            EXPECT_EQ(row[columns], kRowGuard) << what << ": the word behind column " << columns - 1 << " was written";
        }
    }
    const std::vector<std::uint32_t> lut_ = identity_lut();
};

std::vector<int> lengths_up_to(int last) {
    std::vector<int> lengths(static_cast<std::size_t>(last));
    std::iota(lengths.begin(), lengths.end(), 1);
    return lengths;
}

// The real axis just right of 1/4: counts fall from 311 through every smaller one, of both
// parities side by side, so lanes end at either check of a round and in every round.
constexpr double kParityX = 0.2501, kParityStep = 1e-4;
// A row of view 0 that meets the set in a few pixels: every kind of count in a real row, and
// emulated at every length at a tenth of the cost of a row across the set's middle.
constexpr std::int32_t kEdgeRow = 140;
// Closer to 1/4 the first lanes reach the limit in the round where others end at 2399 (the
// second check failed) and 2398 (the first).
constexpr double kLimitX = 0.2500017088, kLimitStep = 6e-10;

TEST_P(LaneKernels, RowsOfEveryLengthMatchTheReference) {
    const View& view = kViewTable[0];
    const double step = view_step(view.x_min, view.x_max);
    expect_rows("counts of both parities side by side", kParityX, kParityStep, 0.0, lengths_up_to(kImageSize));
    expect_rows("view 0, the set's top edge", view.x_min, step, row_ci(step, kEdgeRow, view.y_min), lengths_up_to(kImageSize));
    // Every pixel of this row runs to the limit or near it: the lengths that fill the lanes once,
    // refill them once, and the whole row.
    std::vector<int> limit_lengths = lengths_up_to(2 * GetParam().lanes() + 1);
    limit_lengths.push_back(kImageSize);
    expect_rows("limit reached beside 2399 and 2398", kLimitX, kLimitStep, 0.0, limit_lengths);
}

// Every column at one point: all lanes end in the same round, and a row of lanes + k columns
// then refills k lanes at once, for every k from 1 to all.
TEST_P(LaneKernels, RefillsOfOneToAllLanesAtOnce) {
    const int lanes = GetParam().lanes();
    for (const KnownPoint& point : kKnownPoints) {
        for (int columns = lanes + 1; columns <= std::min(2 * lanes, kImageSize); ++columns) {
            std::uint32_t sum = 0;
            const auto row = render(point.cr, 1e-300, point.ci, columns, &sum);
            const auto wrong = std::count_if(row.begin(), row.begin() + columns, [&](std::uint32_t c) { return c != point.count; });
            EXPECT_EQ(wrong, 0) << point.what << ", " << columns << " columns";
            EXPECT_EQ(sum, point.count * static_cast<std::uint32_t>(columns)) << point.what << ", " << columns << " columns";
            EXPECT_EQ(row[columns], kRowGuard) << point.what << ", " << columns << " columns";
        }
    }
}

// The fixtures above must hold what they claim, or those tests prove less than they say.
TEST_P(LaneKernels, RowsHoldTheCasesTheyAreNamedFor) {
    const auto parity = reference_counts(kParityX, kParityStep, 0.0, kImageSize);
    int odd = 0, even_beside_odd = 0;
    for (int j = 0; j + 1 < kImageSize; ++j) {
        odd += parity[j] % 2;
        if (parity[j] % 2 == 0 && parity[j + 1] + 1 == parity[j]) ++even_beside_odd;
    }
    EXPECT_GT(odd, 100);
    EXPECT_GT(even_beside_odd, 20);
    EXPECT_GT(std::set<std::uint32_t>(parity.begin(), parity.end()).size(), 60u);
    const View& view = kViewTable[0];
    const double step = view_step(view.x_min, view.x_max);
    const auto edge = reference_counts(view.x_min, step, row_ci(step, kEdgeRow, view.y_min), kImageSize);
    EXPECT_GT(std::count(edge.begin(), edge.end(), kMaxIterations), 0) << "no pixel of the set";
    EXPECT_GT(std::set<std::uint32_t>(edge.begin(), edge.end()).size(), 60u);
    const auto limit = reference_counts(kLimitX, kLimitStep, 0.0, GetParam().lanes());
    for (const std::uint32_t count : {2400u, 2399u, 2398u})
        EXPECT_NE(std::find(limit.begin(), limit.end(), count), limit.end()) << count << " among the first " << GetParam().lanes();
}

// ctest gives the SVE vector length it asked qemu for: a length qemu did not take would leave
// the tests above at its default.
TEST_P(LaneKernels, VectorLengthIsTheOneAskedFor) {
    const char* bits = std::getenv("BENCH_SVE_BITS");
    if (GetParam().entry != &kSveKernel || bits == nullptr) GTEST_SKIP() << "no vector length asked for";
    EXPECT_EQ(GetParam().lanes(), std::atoi(bits) / 64 * kSveVectors);
}

INSTANTIATE_TEST_SUITE_P(Lanes, LaneKernels, ::testing::ValuesIn(kLaneKernels),
                         [](const testing::TestParamInfo<LaneKernel>& info) { return info.param.entry->name; });


// The per-column reference's counts of view `v`: in a cross build from the file its host made
// (host_reference.cpp), checked here against the same reference under the emulator in one row
// and against the pass's row table in all; else computed here.
std::vector<std::uint32_t> reference_view(int v) {
#if defined(BENCH_HOST_REFERENCE_VIEWS)
    std::vector<std::uint32_t> counts(static_cast<std::size_t>(kImageSize) * kImageSize);
    std::ifstream file(BENCH_HOST_REFERENCE_VIEWS, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(v * counts.size() * sizeof counts[0]));
    file.read(reinterpret_cast<char*>(counts.data()), static_cast<std::streamsize>(counts.size() * sizeof counts[0]));
    if (!file) {
        ADD_FAILURE() << "cannot read view " << v << " from " << BENCH_HOST_REFERENCE_VIEWS;
        return {};
    }
    const View& view = kViewTable[v];
    const double step = reference::step_of(view);
    constexpr int kCheckedRow = 300;
    const double ci = reference::ci_of(step, kCheckedRow, view.y_min);
    int differ = 0;
    for (int column = 0; column < kImageSize; ++column) {
        const double cr = reference::real_part(Rule::PerColumn, view, step, column);
        differ += reference::escape_count(Rule::PerColumn, cr, ci) != counts[kCheckedRow * kImageSize + column];
    }
    EXPECT_EQ(differ, 0) << "the host's reference differs from the emulated one in view " << v << " row " << kCheckedRow;
    for (int row = 0; row < kImageSize; ++row) {
        const auto begin = counts.begin() + row * kImageSize;
        EXPECT_EQ(std::accumulate(begin, begin + kImageSize, 0u), row_counts(ReferenceRule::PerColumn)[v][row])
            << "the host's reference, view " << v << " row " << row;
    }
    return counts;
#else
    return reference::table_view_counts(Rule::PerColumn, v);
#endif
}

// Count for count: every pixel of every view equals the per-column reference's (the x87
// kernel's counts, as the x86-64 tests show), and the row sums make up the pass total.
TEST(LaneKernelViews, EveryPixelOfEveryViewMatchesTheReference) {
    const std::vector<std::uint32_t> lut = identity_lut();
    std::vector<const LaneKernel*> kernels;
    for (const LaneKernel& kernel : kLaneKernels) {
        if (processor_runs(kernel.entry->needs)) kernels.push_back(&kernel);
    }
    std::vector<std::uint64_t> pass_totals(kernels.size(), 0);
    for (int v = 0; v < kViewCount; ++v) {
        const auto reference = reference_view(v);
        ASSERT_EQ(reference.size(), static_cast<std::size_t>(kImageSize) * kImageSize) << "view " << v;
        for (std::size_t k = 0; k < kernels.size(); ++k) {
            const char* name = kernels[k]->entry->name;
            std::vector<std::uint32_t> row_sums;
            const auto counts = render_view(*kernels[k]->entry->kernel, kViewTable[v], lut.data(), row_sums);
            int wrong = 0;
            for (std::size_t i = 0; i < counts.size(); ++i) {
                if (counts[i] != reference[i] && wrong++ < 3) {
                    ADD_FAILURE() << name << ", view " << v << " row " << i / kImageSize << " column " << i % kImageSize
                                  << ": " << counts[i] << ", reference " << reference[i];
                }
            }
            EXPECT_EQ(wrong, 0) << name << ", view " << v;
            std::uint64_t rows_total = 0;
            for (int row = 0; row < kImageSize; ++row) {
                const auto begin = reference.begin() + row * kImageSize;
                EXPECT_EQ(row_sums[row], std::accumulate(begin, begin + kImageSize, 0u)) << name << ", view " << v << " row " << row;
                rows_total += row_sums[row];
            }
            pass_totals[k] += rows_total;
        }
    }
    for (std::size_t k = 0; k < kernels.size(); ++k)
        EXPECT_EQ(pass_totals[k], kernels[k]->entry->pass_iterations) << kernels[k]->entry->name;
}

}  // namespace
