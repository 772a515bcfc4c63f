// What only the six-lane kernel has: its group states and budget. Counts, rows, guard words and
// colours are held to the shared figures by kernel_test, whole frames by frame_test.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

#include "core/row_kernel.h"
#include "core/tables.h"
#include "core/vector_row_kernel.h"
#include "platform/fp_state.h"
#include "tests/support/six_lane_groups.h"

namespace {

TEST(VectorKernel, FirstGroupCountsBudgetAndStates) {
    enter_worker_fp_state();
    std::vector<std::uint32_t> counts_lut(kMaxIterations + 1);
    std::iota(counts_lut.begin(), counts_lut.end(), 0u);
    for (const FirstGroupCase& c : six_lane::kFirstGroupCases) {
        SCOPED_TRACE(c.what);
        WorkerScratch scratch;
        vector_prepare(scratch, c.step);
        std::vector<std::uint32_t> row(kImageSize, 0xFFFFFFFFu);
        GroupTrace trace;
        const std::uint32_t sum =
            vector_render_group(scratch, row.data(), c.ci, c.x_min, c.step, 0, counts_lut.data(), &trace);

        const std::array<std::uint32_t, 6> counts{row[0], row[1], row[2], row[3], row[4], row[5]};
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(sum, std::accumulate(c.counts.begin(), c.counts.end(), 0u));
        EXPECT_EQ(row[6], 0xFFFFFFFFu) << "wrote past the group";
        EXPECT_EQ(trace.final_budget, c.final_budget);
        EXPECT_EQ(std::vector<GroupState>(trace.states.begin(), trace.states.begin() + trace.state_count), c.states);

        // The row kernel runs the same group code.
        std::vector<std::uint32_t> whole_row(kImageSize);
        vector_row_kernel(scratch, whole_row.data(), c.ci, c.x_min, c.step, counts_lut.data());
        EXPECT_EQ((std::array<std::uint32_t, 6>{whole_row[0], whole_row[1], whole_row[2], whole_row[3], whole_row[4],
                                                whole_row[5]}),
                  c.counts);
    }
}

}  // namespace
