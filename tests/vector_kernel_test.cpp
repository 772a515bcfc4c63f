/*
 * Checks the vector row kernel at three scales: the first six columns of a row with a trace of the
 * kernel's states, single rows of the real views, and one whole frame rendered by several threads.
 * Most renders use a lookup table that maps each count to itself, so the pixels can be compared
 * with fixed counts and added up against the sum the kernel returns. Calls made on the test's own
 * thread rely on the fixture for the floating-point state, while render_view sets it in each
 * thread it starts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

#include "core/row_kernel.h"
#include "core/tables.h"
#include "core/vector_row_kernel.h"
#include "platform/fp_state.h"
#include "run/render_worker.h"

namespace {

// Pixel words equal to their escape counts, so rendered pixels read back as counts.
std::vector<std::uint32_t> identity_lut() {
    // A count can be kMaxIterations itself, hence one entry more than the limit.
    std::vector<std::uint32_t> lut(kMaxIterations + 1);
    std::iota(lut.begin(), lut.end(), 0u);
    return lut;
}

// Holds what the kernel wrote apart from what it returned, so that a test can compare the two.
struct RenderedView {
    std::vector<std::uint32_t> pixels;  // row-major, 600 x 600
    std::vector<std::uint32_t> row_sums;
};

// Every row of a view through kVectorRowKernel as the workers call it, spread over a few threads
// that each start in the workers' floating-point state and keep their own scratch.
RenderedView render_view(int view_index, const std::uint32_t* colour_lut) {
    const View view = kViewTable[static_cast<std::size_t>(view_index)];
    RenderedView result{std::vector<std::uint32_t>(static_cast<std::size_t>(kImageSize) * kImageSize),
                        std::vector<std::uint32_t>(kImageSize)};
    // hardware_concurrency may return 0 when the number is unknown; the clamp then still gives one
    // thread.
    const int thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    std::vector<std::thread> threads;
    // Rows are dealt out in turn: with 4 threads, the second takes rows 1, 5, 9 and so on. No two
    // threads write the same pixels or the same sum, so no lock is needed.
    for (int first_row = 0; first_row < thread_count; ++first_row) {
        threads.emplace_back([&, first_row] {
            // The floating-point state belongs to a thread, so each one enters it before it
            // computes step.
            enter_worker_fp_state();
            const double step = view_step(view.x_min, view.x_max);
            WorkerScratch scratch;
            kVectorRowKernel.prepare(scratch, step);
            for (std::int32_t row = first_row; row < kImageSize; row += thread_count) {
                std::uint32_t* row_pixels = result.pixels.data() + static_cast<std::size_t>(row) * kImageSize;
                result.row_sums[static_cast<std::size_t>(row)] = kVectorRowKernel.render_row(
                    scratch, row_pixels, row_ci(step, row, view.y_min), view.x_min, step, colour_lut);
            }
        });
    }
    // The threads write into result by reference, so all must have ended before it is returned.
    for (std::thread& thread : threads) thread.join();
    return result;
}

using enum GroupState;

class VectorKernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        enter_worker_fp_state();
        build_colour_lut();
    }
    const std::vector<std::uint32_t> counts_lut_ = identity_lut();
};

struct FirstGroupCase {
    const char* what;
    double x_min;
    double step;
    double ci;
    // Columns 0 and 1 are pair 0, 2 and 3 pair 1, 4 and 5 pair 2. A pair stays active until both
    // its lanes have ended, so its larger count decides when it leaves.
    std::array<std::uint32_t, 6> counts;
    // The budget starts at 2400 and loses 2 with each pass, except the pass in which the last pair
    // ends. A largest count of 20 leaves 2400 - 20 = 2380, and 19 leaves 2382, since counts 18 and
    // 19 end in the same pass.
    std::uint32_t final_budget;
    // The states in the order they were entered. With counts {11, 20, 13, 12, 16, 13}, pair 1
    // leaves first (13), then pair 2 (16), while pair 0 runs on to 20: Active012, Active02,
    // Active0.
    std::vector<GroupState> states;
};

// The first group of a row (columns 0 to 5), chosen to drive every state and every kind of exit.
const FirstGroupCase kFirstGroupCases[] = {
    {"every lane outside at once (view 7, row 0)", -2.25, 0.0075, -2.25, {0, 0, 0, 0, 0, 0}, 2400, {Active012}},
    {"squared modulus of exactly 4.0 passes", -2.0, 0.2, 0.0, {2400, 2400, 2400, 2400, 2400, 2400}, 0, {Active012}},
    {"failed lane beside a lane that never fails", -2.1, 0.2, 0.0, {0, 2400, 2400, 2400, 2400, 2400}, 0, {Active012}},
    {"pairs 0 and 1 end in one pass; 1 is carried into Active12", -3.0, 0.4, 1.0, {0, 0, 0, 0, 2, 2}, 2398,
     {Active012, Active12}},
    {"all pairs end in the second pass", -1.4, 0.2, 1.0, {2, 2, 2, 2, 3, 3}, 2398, {Active012}},
    {"Active12 drops pair 1", -1.45, 0.1, 0.3, {4, 5, 9, 19, 12, 12}, 2382, {Active012, Active12, Active1}},
    {"Active12 drops pair 2", -2.0, 0.1, 0.1, {0, 3, 3, 5, 5, 6}, 2394, {Active012, Active12, Active2}},
    {"Active02 drops pair 2", -1.4, 0.02, 0.1, {11, 20, 13, 12, 16, 13}, 2380, {Active012, Active02, Active0}},
    {"Active02 drops pair 0", -1.2, 0.05, 0.3, {15, 19, 11, 12, 34, 12}, 2366, {Active012, Active02, Active2}},
    {"Active01 drops pair 1", -1.25, 0.1, 0.3, {9, 19, 12, 12, 8, 10}, 2382, {Active012, Active01, Active0}},
    {"Active01 drops pair 0", -1.4, 0.01, 0.1, {11, 14, 20, 14, 13, 12}, 2380, {Active012, Active01, Active1}},
    // Pair 1 ends in the very last pass while pair 0 is still live: the budget step ends the group
    // instead of the drop into Active0.
    {"budget reaches 0 in the pass a pair ends", -0.499998288154602, 0.375, 0.0, {2400, 2400, 2398, 3, 1, 1}, 0,
     {Active012, Active01}},
    // The last active pair ends in the last pass: no budget step, so 2 is left.
    {"last pair ends in the last pass", 0.2500017106533051, 0.5, 0.0, {2399, 2, 1, 1, 0, 0}, 2,
     {Active012, Active02, Active0}},
};

TEST_F(VectorKernelTest, FirstGroupCountsBudgetAndStates) {
    for (const FirstGroupCase& c : kFirstGroupCases) {
        SCOPED_TRACE(c.what);
        WorkerScratch scratch;
        vector_prepare(scratch, c.step);
        // The filler is far above 2400, so it cannot be mistaken for a count, and column 6 shows
        // whether the group wrote too far.
        std::vector<std::uint32_t> row(kImageSize, 0xFFFFFFFFu);
        GroupTrace trace;
        const std::uint32_t sum =
            vector_render_group(scratch, row.data(), c.ci, c.x_min, c.step, 0, counts_lut_.data(), &trace);

        const std::array<std::uint32_t, 6> counts{row[0], row[1], row[2], row[3], row[4], row[5]};
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(sum, std::accumulate(c.counts.begin(), c.counts.end(), 0u));
        EXPECT_EQ(row[6], 0xFFFFFFFFu) << "wrote past the group";
        EXPECT_EQ(trace.final_budget, c.final_budget);
        // Only the first state_count entries of the trace belong to this group.
        EXPECT_EQ(std::vector<GroupState>(trace.states.begin(), trace.states.begin() + trace.state_count), c.states);

        // The row kernel runs the same group code.
        std::vector<std::uint32_t> whole_row(kImageSize);
        vector_row_kernel(scratch, whole_row.data(), c.ci, c.x_min, c.step, counts_lut_.data());
        EXPECT_EQ((std::array<std::uint32_t, 6>{whole_row[0], whole_row[1], whole_row[2], whole_row[3], whole_row[4],
                                                whole_row[5]}),
                  c.counts);
    }
}

// The row between guard words, which the kernel must leave alone.
struct GuardedRow {
    static constexpr std::size_t kGuardWords = 16;
    // No pixel can equal the guard: counts end at 2400, and the top byte of a colour is 0.
    static constexpr std::uint32_t kGuard = 0xA5A5A5A5u;
    std::vector<std::uint32_t> words = std::vector<std::uint32_t>(kImageSize + 2 * kGuardWords, kGuard);
    std::uint32_t sum = 0;

    std::uint32_t* pixels() { return words.data() + kGuardWords; }
    std::uint32_t pixel(std::int32_t column) const { return words[kGuardWords + static_cast<std::size_t>(column)]; }
    bool guards_intact() const {
        for (std::size_t i = 0; i < kGuardWords; ++i) {
            // Works inwards from both ends of the 632 words: i = 0 checks words 0 and 631, i = 15
            // checks 15 and 616, the direct neighbours of the pixels in 16 to 615.
            if (words[i] != kGuard || words[words.size() - 1 - i] != kGuard) return false;
        }
        return true;
    }
};

// Renders on the calling thread without entering the workers' floating-point state, so the caller
// must already be in it.
GuardedRow render_view_row(int view_index, std::int32_t row, const std::uint32_t* colour_lut) {
    const View view = kViewTable[static_cast<std::size_t>(view_index)];
    const double step = view_step(view.x_min, view.x_max);
    WorkerScratch scratch;
    kVectorRowKernel.prepare(scratch, step);
    GuardedRow result;
    result.sum = kVectorRowKernel.render_row(scratch, result.pixels(), row_ci(step, row, view.y_min), view.x_min,
                                             step, colour_lut);
    return result;
}

TEST_F(VectorKernelTest, WholeRowSumsAndColours) {
    struct Case {
        int view;
        std::int32_t row;
        std::uint32_t sum;
    };
    // In view 7, row 300 has 300 columns that never escape, which give 300 * 2400 = 720000; the
    // other 300 add 593. Row 0 lies at -2.25, where every point is outside from the start, so its
    // sum is 0.
    for (const Case c : {Case{7, 300, 720593}, Case{0, 300, 582548}, Case{7, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "view " << c.view << ", row " << c.row);
        const GuardedRow counts = render_view_row(c.view, c.row, counts_lut_.data());
        const GuardedRow colours = render_view_row(c.view, c.row, ColourLut.data());
        EXPECT_EQ(counts.sum, c.sum);
        // The sum is made of counts, not of pixel words, so it must not change with the lookup
        // table.
        EXPECT_EQ(colours.sum, c.sum);
        EXPECT_TRUE(counts.guards_intact());
        EXPECT_TRUE(colours.guards_intact());
        std::uint32_t pixel_sum = 0;
        for (std::int32_t column = 0; column < kImageSize; ++column) {
            const std::uint32_t count = counts.pixel(column);
            // Has to stop the test on failure, because count indexes ColourLut below.
            ASSERT_LE(count, kMaxIterations) << "column " << column;
            pixel_sum += count;
            EXPECT_EQ(colours.pixel(column), ColourLut[count]) << "column " << column;
        }
        EXPECT_EQ(pixel_sum, c.sum);
    }
}

// Row 300 of view 7 lies on the real axis: exactly the columns whose real parts fall in
// [-2, 0.25] (34 to 333) never escape.
TEST_F(VectorKernelTest, RealAxisRowIsBlackExactlyInsideTheSet) {
    const GuardedRow colours = render_view_row(7, 300, ColourLut.data());
    const GuardedRow counts = render_view_row(7, 300, counts_lut_.data());
    for (std::int32_t column = 0; column < kImageSize; ++column) {
        // Column 33 lies at 33 * 0.0075 - 2.25 = -2.0025 and column 34 at -1.995; column 333 lies
        // at 0.2475 and column 334 at 0.255.
        const bool inside = column >= 34 && column <= 333;
        EXPECT_EQ(counts.pixel(column) == kMaxIterations, inside) << "column " << column;
        EXPECT_EQ(colours.pixel(column) == 0u, inside) << "column " << column;
    }
}

// These columns' real parts come out one unit in the last place below step * column + x_min;
// per-column real parts would give 591, 479 and 625.
TEST_F(VectorKernelTest, RealPartsComeFromTheGroupAdditions) {
    const GuardedRow counts = render_view_row(1, 0, counts_lut_.data());
    // The last-place difference moves these counts by 1, 2 and 61, so the three pixels tell the
    // two ways of forming the real parts apart.
    EXPECT_EQ(counts.pixel(466), 590u);
    EXPECT_EQ(counts.pixel(485), 477u);
    EXPECT_EQ(counts.pixel(536), 564u);
}

TEST_F(VectorKernelTest, WholeFrameOfView6) {
    const RenderedView frame = render_view(6, counts_lut_.data());
    std::uint64_t sum = 0;
    int at_limit = 0;
    for (std::int32_t row = 0; row < kImageSize; ++row) {
        std::uint32_t row_sum = 0;
        for (std::int32_t column = 0; column < kImageSize; ++column) {
            const std::uint32_t count = frame.pixels[static_cast<std::size_t>(row * kImageSize + column)];
            ASSERT_LE(count, kMaxIterations);
            row_sum += count;
            at_limit += count == kMaxIterations ? 1 : 0;
        }
        // Comparing row by row names the first row whose returned sum differs from its pixels. A
        // row adds up to at most 600 * 2400 = 1440000, which fits in 32 bits.
        ASSERT_EQ(frame.row_sums[static_cast<std::size_t>(row)], row_sum) << "row " << row;
        sum += row_sum;
    }
    EXPECT_EQ(sum, 7642278u);
    // Pins the pixels that never escape separately, since a frame with wrong counts could still
    // reach the right total.
    EXPECT_EQ(at_limit, 35);
}

}  // namespace
