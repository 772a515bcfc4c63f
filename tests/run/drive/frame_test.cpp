// Whole frames through the real workers and dispenser into the off-screen surface, compared
// pixel by pixel with the independent reference; the surface's lines are padded, so addressing
// by pitch is checked too.
// ctest also runs this under `taskset -c 0,1`: fewer processors change nothing in the frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/kernel_table.h"
#include "platform/offscreen/offscreen_display.h"
#include "platform/threads.h"
#include "run/drive/image_rows.h"
#include "run/drive/run_driver.h"
#include "run/drive/run_state.h"
#include "tests/reference/escape_reference.h"
#include "tests/support/kernel_params.h"

namespace {

constexpr std::int32_t kPaddedPitch = 800 * 4 + 256;
constexpr std::uint32_t kUntouched = 0xA5A5A5A5;

class Frames : public ::testing::TestWithParam<KernelEntry> {
protected:
    void SetUp() override { SKIP_UNLESS_PROCESSOR_RUNS(GetParam()); }
};

std::uint32_t word_at(int line, int column) {
    std::uint32_t word = 0;
    std::memcpy(&word, offscreen_pixels() + line * kPaddedPitch + column * 4, sizeof(word));
    return word;
}

struct FrameCheck {
    int wrong = 0;            // surface words that differ from the reference frame
    std::string first_wrong;  // where the first of them is
    std::uint64_t sum = 0;    // the reference's counts over the image
};

// The surface against the reference's frame of `view`: its colours in the image, the fill
// byte everywhere else on the padded lines.
FrameCheck check_frame(ReferenceRule rule, int view) {
    const std::vector<std::uint32_t>& counts = reference::table_view_counts(rule, view);
    FrameCheck check;
    for (int line = 0; line < kImageSize; ++line) {
        for (int column = 0; column < kPaddedPitch / 4; ++column) {
            const bool image = column >= kImageLeft && column < kImageLeft + kImageSize;
            const std::uint32_t count = image ? counts[static_cast<std::size_t>(line * kImageSize + column - kImageLeft)] : 0;
            const std::uint32_t expected = image ? ColourLut[count] : kUntouched;
            check.sum += count;
            if (word_at(line, column) != expected && check.wrong++ == 0)
                check.first_wrong = "line " + std::to_string(line) + " screen column " + std::to_string(column);
        }
    }
    return check;
}

TEST_P(Frames, EveryPixelOfEveryViewMatchesTheReference) {
    build_colour_lut();
    ASSERT_TRUE(set_offscreen_pitch(kPaddedPitch));
    run_state.frame = offscreen_display_backend().lock_frame();
    ASSERT_EQ(run_state.frame.pitch, kPaddedPitch);
    run_state.row_kernel = GetParam().kernel;
    // Only processors the process may use receive a worker (here 0..n-1, or 0 and 1 under
    // taskset); the other workers run unpinned.
    const int expected_pinned = std::min(processors_available(), kWorkerCount);

    for (int view = kViewCount - 1; view >= 0; --view) {
        std::memset(run_state.frame.base, 0xA5, static_cast<std::size_t>(kPaddedPitch) * kScreenHeight);
        run_state.view_index = view;
        run_state.pass_total.store(0);
        int pinned = 0;
        ASSERT_TRUE(run_view(system_platform(), pinned));
        EXPECT_EQ(pinned, expected_pinned) << "view " << view;

        const FrameCheck check = check_frame(GetParam().reference_rule, view);
        EXPECT_EQ(check.wrong, 0) << "view " << view << ", first at " << check.first_wrong;
        EXPECT_EQ(run_state.pass_total.load(), static_cast<std::uint32_t>(check.sum)) << "view " << view;
    }
}

// Whole runs of the programs that keep their workers for the run: their rows go out heaviest
// first through one ticket dispenser, so a row drawn in the wrong place or a view drawn with
// another's geometry shows here even where the totals stay right.
class WholeWideRuns : public Frames {};

const DisplayBackend& open_offscreen(const char*) { return offscreen_display_backend(); }
bool keep_priority() { return false; }

TEST_P(WholeWideRuns, VerifiedAndEndOnTheLastViewsFrame) {
    ASSERT_TRUE(set_offscreen_pitch(kPaddedPitch));
    std::memset(const_cast<std::byte*>(offscreen_pixels()), 0xA5, static_cast<std::size_t>(kPaddedPitch) * kScreenHeight);
    RunPlatform platform = system_platform();
    platform.open_display = open_offscreen;
    platform.raise_priority = keep_priority;
    const SeriesOutcome series = run_series(GetParam(), platform, RunSeries{});
    ASSERT_EQ(series.runs.size(), 1u);
    const RunOutcome& run = series.runs.back();
    ASSERT_EQ(run.status, RunStatus::Completed);
    EXPECT_TRUE(run.mismatches.empty());
    for (const std::uint32_t total : run.pass_totals) EXPECT_EQ(total, GetParam().pass_iterations);

    // Each pass ends with view 0.
    const FrameCheck check = check_frame(GetParam().reference_rule, 0);
    EXPECT_EQ(check.wrong, 0) << "first at " << check.first_wrong;
}

std::vector<KernelEntry> wide_kernels() {
    std::vector<KernelEntry> wide;
    for (const KernelEntry& entry : kKernelTable)
        if (entry.design == RunDesign::WorkersPerRun) wide.push_back(entry);
    return wide;
}

INSTANTIATE_TEST_SUITE_P(Table, Frames, ::testing::ValuesIn(kKernelTable),
                         kernel_test_name);

INSTANTIATE_TEST_SUITE_P(Table, WholeWideRuns, ::testing::ValuesIn(wide_kernels()), kernel_test_name);

}  // namespace
