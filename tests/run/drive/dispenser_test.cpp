// The row dispenser over real worker threads: every row exactly once, rows 0..15 by the worker
// of that index, and the workers start with the floating-point state the kernels rely on.
#include <gtest/gtest.h>

#include <array>
#include <atomic>

#include "platform/fp_state.h"
#include "run/drive/image_rows.h"
#include "run/drive/render_worker.h"
#include "run/drive/run_driver.h"
#include "run/drive/run_state.h"

namespace {

constexpr std::int32_t kPitch = 800 * 4;
alignas(64) std::byte surface[kPitch * kScreenHeight];

// Set by tagged_worker before any row is rendered, because recording_row uses it as an array
// index.
thread_local int this_worker = -1;
std::array<std::atomic<int>, kImageSize> renders{};
std::array<std::atomic<int>, kImageSize> renderer{};
std::array<std::atomic<int>, kWorkerCount> first_row{};
std::atomic<int> wrong_fp_state{0};
// Thread-local, so it starts false in every new thread and marks that thread's first row.
thread_local bool rendered_before = false;

std::uint32_t recording_row(WorkerScratch&, std::uint32_t* row_pixels, double, double, double,
                            const std::uint32_t*) {
    // Recovers the row from the pixel address: for row 2 the offset left after the margin is 6400
    // bytes, and 6400 / 3200 = 2.
    const int row = static_cast<int>((reinterpret_cast<std::byte*>(row_pixels) - surface - kImageLeft * 4) / kPitch);
    renders[static_cast<std::size_t>(row)].fetch_add(1);
    renderer[static_cast<std::size_t>(row)].store(this_worker);
    if (!rendered_before) first_row[static_cast<std::size_t>(this_worker)].store(row);
    rendered_before = true;
    // The mask drops MXCSR's low six bits, the sticky exception flags that ordinary arithmetic may
    // set.
    if (current_x87_control_word() != kWorkerX87ControlWord || (current_mxcsr() & 0xFFC0u) != kWorkerMxcsr)
        wrong_fp_state.fetch_add(1);
    // One per row turns pass_total into a count of rendered rows.
    return 1;
}
const RowKernel kRecordingKernel{nullptr, recording_row};

void tagged_worker(int worker_index) {
    this_worker = worker_index;
    render_worker(worker_index);
}

// Ignores the routine it is given; tagged_worker calls render_worker itself once the index is
// noted.
bool create_tagged(ThreadHandle& handle, void (*)(int), int argument) {
    return create_suspended_thread(handle, tagged_worker, argument);
}

TEST(RowDispenser, EveryRowOnceAndTheFirstSixteenByTheirOwnWorker) {
    RunPlatform platform = system_platform();
    platform.create_suspended = create_tagged;
    run_state.frame = FrameTarget{surface, kPitch};
    run_state.row_kernel = &kRecordingKernel;
    run_state.pass_total.store(0);
    for (int view = kViewCount - 1; view >= 0; --view) {
        for (auto& r : renders) r.store(0);
        // -1 matches no row, so a worker that rendered nothing fails the check below.
        for (auto& f : first_row) f.store(-1);
        run_state.view_index = view;
        int pinned = 0;
        ASSERT_TRUE(run_view(platform, pinned));
        // Claims hand out rows 16 to 599, then each of the 16 workers makes one claim past the
        // end: 599 + 16 = 615.
        EXPECT_EQ(run_state.next_row.load(), 615);
        for (int row = 0; row < kImageSize; ++row) ASSERT_EQ(renders[row].load(), 1) << "row " << row;
        for (int j = 0; j < kWorkerCount; ++j) {
            EXPECT_EQ(first_row[j].load(), j);
            EXPECT_EQ(renderer[j].load(), j);
        }
    }
    // The total is cleared once, before the loop, so it spans all eight views: 8 x 600 = 4800.
    EXPECT_EQ(run_state.pass_total.load(), 8u * kImageSize);
    EXPECT_EQ(wrong_fp_state.load(), 0);
}

// The counter holds the last row handed out, so starting it at 15 leaves rows 0 to 15 to their own
// workers.
TEST(RowDispenser, ClaimHandsOutTheIncrementedValue) {
    run_state.next_row.store(15);
    EXPECT_EQ(claim_row(), 16);
    EXPECT_EQ(claim_row(), 17);
    EXPECT_EQ(run_state.next_row.load(), 17);
}

}  // namespace
