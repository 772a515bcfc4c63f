#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "core/tables.h"
#include "run/drive/image_rows.h"
#include "tests/display/support/reference_frame.h"
#include "tests/display/support/x_display.h"
#include "tests/support/child_process.h"
#include "tests/support/programs.h"
#include "tests/support/report_output.h"

namespace {

using namespace std::chrono_literals;

bool same_place(const XWindow& a, const XWindow& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

bool inside(const XWindow& window, int x, int y) {
    return x >= window.x && x < window.x + window.width && y >= window.y && y < window.y + window.height;
}

std::vector<std::uint32_t> image_area(const Screenshot& shot) {
    std::vector<std::uint32_t> image;
    for (int y = 0; y < kImageSize; ++y) {
        for (int x = kImageLeft; x < kImageLeft + kImageSize; ++x) image.push_back(shot.at(x, y));
    }
    return image;
}

// The pixels of a 600 x 600 image area that the window `box` on the screen leaves visible.
std::vector<std::uint32_t> outside(const std::vector<std::uint32_t>& image, const XWindow& box) {
    std::vector<std::uint32_t> visible;
    for (int y = 0; y < kImageSize; ++y) {
        for (int x = 0; x < kImageSize; ++x) {
            if (!inside(box, x + kImageLeft, y)) visible.push_back(image[static_cast<std::size_t>(y * kImageSize + x)]);
        }
    }
    return visible;
}

class WindowOnXvfb : public testing::TestWithParam<ProgramUnderTest> {
protected:
    void SetUp() override {
        SKIP_UNLESS_PROCESSOR_RUNS(*GetParam().entry);
        if (!BENCH_HAVE_SDL) GTEST_SKIP() << "built without SDL2: the programs have no window backend";
        const std::string missing = missing_tool({"Xvfb", "xdpyinfo", "xwininfo", "xwd", "xdotool"});
        if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (packages xvfb, x11-utils, x11-apps, xdotool)";
    }

    // Xvfb offers its screen size as its only mode. A black root: nothing but the program's
    // presents can put colour on the screen.
    static std::unique_ptr<XServer> start_xvfb(const std::string& screen, std::string& error) {
        return XServer::start({"Xvfb", "-screen", "0", screen + "x24", "-br", "-nolisten", "tcp"}, {}, error);
    }

    // The program on an 800 x 600 Xvfb of its own, up to its report box.
    struct BoxUp {
        std::unique_ptr<XServer> server;
        std::unique_ptr<ChildProcess> run;
        WindowWait wait;
    };
    static BoxUp run_to_the_box(const ProgramUnderTest& program, bool keep_screenshots, std::string& error) {
        BoxUp up;
        up.server = start_xvfb("800x600", error);
        if (up.server == nullptr) return up;
        up.run = up.server->start_program(program.path, error);
        if (up.run == nullptr) return up;
        up.wait = wait_for_window(*up.run, up.server->display(), program.caption, keep_screenshots);
        if (!up.wait.window) error = "no report box: " + up.wait.failure + "; stderr:\n" + up.run->err();
        return up;
    }
};

struct ScreenCase {
    const char* screen;
    int width;
    int height;
    const char* backend;  // as the run summary names it
    int off_screen_notes;  // lines saying that part of the frame lies off-screen
};

constexpr ScreenCase kScreenCases[] = {
    {"800x600", 800, 600, "display window (full screen 800x600)", 0},
    // No 800 x 600 mode on offer: the window stays in the desktop mode, at the top left.
    {"1024x768", 1024, 768, "display window (desktop mode)", 0},
    // A smaller screen shows the top left of the frame; the run is the same.
    {"640x480", 640, 480, "display window (desktop mode)", 1},
};

// The box shows over the last frame: outside the box, the screen holds view 0 exactly as the
// off-screen backend renders it, at columns 100..699 of lines 0..599, and black everywhere else.
TEST_P(WindowOnXvfb, LastFrameStaysOnScreenUnderTheReportBoxAndOkEndsTheRun) {
    const ProgramUnderTest& program = GetParam();
    const std::vector<std::uint32_t> expected = render_reference_view(*program.entry->kernel, 0);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kImageSize * kImageSize));
    for (const ScreenCase& screen : kScreenCases) {
        SCOPED_TRACE(screen.screen);
        std::string error;
        const std::unique_ptr<XServer> server = start_xvfb(screen.screen, error);
        ASSERT_NE(server, nullptr) << error;
        const std::unique_ptr<ChildProcess> started = server->start_program(program.path, error);
        ASSERT_TRUE(started) << error;
        ChildProcess& run = *started;
        const WindowWait wait = wait_for_window(run, server->display(), program.caption, false);
        ASSERT_TRUE(wait.window) << "no report box: " << wait.failure << "; stderr:\n" << run.err();
        // The screen is compared only under a box that stood where it is before and after the
        // screenshot: a box still being placed would leave the wrong part of the screen out.
        XWindow box = *wait.window;
        std::optional<Screenshot> shot;
        for (int attempt = 0; attempt < 5; ++attempt) {
            shot = take_screenshot(server->display(), error);
            const std::optional<XWindow> after = shown(server->display(), box.id);
            ASSERT_TRUE(after) << "the box went before OK; " << run.describe_end();
            if (same_place(*after, box)) break;
            box = *after;
            shot.reset();
        }
        ASSERT_TRUE(shot) << "no screenshot under a box that stayed put; " << error;
        ASSERT_EQ(shot->width, screen.width);
        ASSERT_EQ(shot->height, screen.height);
        int compared = 0;
        int wrong = 0;
        std::string first_wrong;
        for (int y = 0; y < shot->height; ++y) {
            for (int x = 0; x < shot->width; ++x) {
                if (inside(box, x, y)) continue;
                const bool in_image = x >= kImageLeft && x < kImageLeft + kImageSize && y < kImageSize;
                const std::uint32_t want = in_image ? expected[static_cast<std::size_t>(y * kImageSize + x - kImageLeft)] : 0u;
                compared += in_image ? 1 : 0;
                if (shot->at(x, y) == want) continue;
                if (wrong++ == 0) {
                    char text[96];
                    std::snprintf(text, sizeof text, "(%d,%d): 0x%06X, expected 0x%06X", x, y, shot->at(x, y), want);
                    first_wrong = text;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << wrong << " wrong pixels, the first at " << first_wrong;
        // The box covers part of the image; most of it must still be compared.
        EXPECT_GT(compared, kImageSize * kImageSize / 2) << "box " << box.width << "x" << box.height << "+" << box.x << "+" << box.y;

        const ToolResult name = run_tool({"xdotool", "getwindowname", box.id}, server->env());
        EXPECT_EQ(name.out, std::string(program.caption) + "\n");

        // The box holds the program: it does not end before OK.
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(run.running()) << "ended with the box still up: " << run.describe_end();
        ASSERT_TRUE(press_return(server->display(), box)) << "xdotool could not press Return on the box";
        ASSERT_TRUE(run.wait(kServerWait)) << "still running " << kServerWait.count() << " s after OK";
        EXPECT_EQ(run.exit_code(), 0) << run.describe_end() << "; stderr:\n" << run.err();
        EXPECT_TRUE(is_report_output(run.out(), program.caption)) << "stdout:\n" << run.out();
        EXPECT_NE(run.err().find(screen.backend), std::string::npos) << run.err();
        EXPECT_EQ(count_lines_with(run.err(), "part of the frame lies off-screen"), screen.off_screen_notes) << run.err();
        EXPECT_NE(run.err().find(", verified\n"), std::string::npos) << run.err();
    }
}

// The frames show while they are drawn, not only after the last one: some screen taken before
// the box is neither black nor the final frame. bench-fpu only: bench-sse2's whole run is over
// too soon for a screenshot to catch a frame in the making reliably.
class LiveFramesOnXvfb : public WindowOnXvfb {};

TEST_P(LiveFramesOnXvfb, FramesShowWhileTheRunIsTimed) {
    const ProgramUnderTest& program = GetParam();
    std::string error;
    const BoxUp up = run_to_the_box(program, true, error);
    ASSERT_TRUE(up.wait.window) << error;
    const std::unique_ptr<XServer>& server = up.server;
    ChildProcess& run = *up.run;
    const WindowWait& wait = up.wait;
    ASSERT_TRUE(press_return(server->display(), *wait.window)) << "xdotool could not press Return on the box";
    ASSERT_TRUE(run.wait(kServerWait)) << "still running " << kServerWait.count() << " s after OK";
    EXPECT_EQ(run.exit_code(), 0) << run.describe_end();

    // The box may be on a screen already before xwininfo lists it, so its place is left out.
    const XWindow& box = *wait.window;
    const std::vector<std::uint32_t> final_frame = outside(render_reference_view(*program.entry->kernel, 0), box);
    const std::vector<std::uint32_t> black(final_frame.size(), 0u);
    std::set<std::vector<std::uint32_t>> frames_in_the_making;
    for (const Screenshot& shot : wait.screens_before) {
        std::vector<std::uint32_t> image = outside(image_area(shot), box);
        if (image != black && image != final_frame) frames_in_the_making.insert(std::move(image));
    }
    EXPECT_GE(frames_in_the_making.size(), 1u)
        << "none of " << wait.screens_before.size() << " screens taken before the box showed a frame in the making";
}

// An X server without a window manager gives no new window the keyboard focus: the box takes
// it itself, so that Return typed at the keyboard (not sent to the box's window) dismisses it.
class BoxOnBareXvfb : public WindowOnXvfb {};

TEST_P(BoxOnBareXvfb, TheBoxHasTheKeyboardFocusAndReturnEndsTheRun) {
    const ProgramUnderTest& program = GetParam();
    std::string error;
    const BoxUp up = run_to_the_box(program, false, error);
    ASSERT_TRUE(up.wait.window) << error;
    const std::unique_ptr<XServer>& server = up.server;
    ChildProcess& run = *up.run;
    const std::string box = std::to_string(std::stoul(up.wait.window->id, nullptr, 16)) + "\n";
    std::string focus;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((focus = run_tool({"xdotool", "getwindowfocus"}, server->env()).out) != box &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(focus, box) << "the keyboard focus is not on the box";
    ASSERT_EQ(run_tool({"xdotool", "key", "Return"}, server->env()).exit_code, 0);
    ASSERT_TRUE(run.wait(20s)) << "Return at the keyboard did not dismiss the box";
    EXPECT_EQ(run.exit_code(), 0) << run.describe_end() << "; stderr:\n" << run.err();
    EXPECT_TRUE(is_report_output(run.out(), program.caption)) << "stdout:\n" << run.out();
}

INSTANTIATE_TEST_SUITE_P(Programs, BoxOnBareXvfb, testing::Values(program_under_test(kSse2Kernel)),
                         [](const auto& info) { return program_test_name(info.param); });
INSTANTIATE_TEST_SUITE_P(Programs, WindowOnXvfb, testing::ValuesIn(vector_programs_under_test()),
                         [](const auto& info) { return program_test_name(info.param); });
INSTANTIATE_TEST_SUITE_P(Programs, LiveFramesOnXvfb, testing::Values(program_under_test(kFpuKernel)),
                         [](const auto& info) { return program_test_name(info.param); });

}  // namespace
