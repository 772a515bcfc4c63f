#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "tests/display/support/x_display.h"
#include "tests/support/child_process.h"
#include "tests/support/programs.h"
#include "tests/support/report_output.h"

namespace {

using namespace std::chrono_literals;

constexpr ScreenMode kDesktopMode{1024, 768};
constexpr ScreenMode kRunMode{800, 600};

// Xephyr is a nested X server whose RandR offers 800 x 600 among its modes; it draws into a
// window of an Xvfb host.
class ModeOnXephyr : public testing::TestWithParam<ProgramUnderTest> {
protected:
    void SetUp() override {
        SKIP_UNLESS_PROCESSOR_RUNS(*GetParam().entry);
        if (!BENCH_HAVE_SDL) GTEST_SKIP() << "built without SDL2: the programs have no window backend";
        const std::string missing = missing_tool({"Xvfb", "Xephyr", "xdpyinfo", "xrandr", "xwininfo", "xdotool"});
        if (!missing.empty()) {
            GTEST_SKIP() << missing << " is not installed (packages xvfb, xserver-xephyr, x11-xserver-utils, x11-utils, xdotool)";
        }
        std::string error;
        host_ = XServer::start({"Xvfb", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {}, error);
        ASSERT_NE(host_, nullptr) << error;
        ASSERT_TRUE(host_->answers(error)) << error;
        nested_ = XServer::start({"Xephyr", "-screen", "1024x768x24", "-nolisten", "tcp"}, host_->env(), error);
        ASSERT_NE(nested_, nullptr) << error;
        ASSERT_TRUE(nested_->answers(error)) << error;
        const std::vector<ScreenMode> modes = offered_modes(nested_->display());
        ASSERT_NE(std::find(modes.begin(), modes.end(), kRunMode), modes.end()) << "Xephyr offers no 800x600 mode";
        ASSERT_EQ(current_mode(nested_->display()), kDesktopMode);
    }

    std::optional<ScreenMode> mode() const { return current_mode(nested_->display()); }

    // Polls until the screen is in `wanted` while the program runs; empty when it got there,
    // otherwise which wait ran out.
    std::string wait_for_mode(ChildProcess& run, const ScreenMode& wanted) const {
        const auto deadline = std::chrono::steady_clock::now() + kRunWait;
        std::optional<ScreenMode> seen;
        for (;;) {
            seen = mode();
            if (seen == wanted) return {};
            if (!run.running()) {
                return "the program ended (" + run.describe_end() + ") with the screen never seen in " + to_string(wanted);
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return "the screen was not in " + to_string(wanted) + " within " + std::to_string(kRunWait.count()) +
                       " s (last " + (seen ? to_string(*seen) : "unknown") + ")";
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    // Starts the program once the nested server answers, and waits until its run has the
    // screen in 800 x 600.
    void start_in_run_mode(const ProgramUnderTest& program, std::unique_ptr<ChildProcess>& run) const {
        std::string error;
        run = nested_->start_program(program.path, error);
        ASSERT_TRUE(run) << error;
        const std::string failure = wait_for_mode(*run, kRunMode);
        ASSERT_EQ(failure, "") << "stderr:\n" << run->err();
    }

    std::unique_ptr<XServer> host_;
    std::unique_ptr<XServer> nested_;
};

std::string mode_text(const std::optional<ScreenMode>& mode) { return mode ? to_string(*mode) : "unknown"; }

TEST_P(ModeOnXephyr, RunIsIn800x600AndTheDesktopModeIsBackBeforeTheBox) {
    const ProgramUnderTest& program = GetParam();
    std::unique_ptr<ChildProcess> started;
    ASSERT_NO_FATAL_FAILURE(start_in_run_mode(program, started));
    ChildProcess& run = *started;

    const WindowWait box = wait_for_window(run, nested_->display(), program.caption, false);
    ASSERT_TRUE(box.window) << "no report box: " << box.failure << "; stderr:\n" << run.err();
    EXPECT_EQ(mode(), kDesktopMode) << "with the box up the mode is " << mode_text(mode());

    ASSERT_TRUE(press_return(nested_->display(), *box.window)) << "xdotool could not press Return on the box";
    ASSERT_TRUE(run.wait(kServerWait)) << "still running " << kServerWait.count() << " s after OK";
    EXPECT_EQ(run.exit_code(), 0) << run.describe_end();
    EXPECT_EQ(mode(), kDesktopMode) << "after the run the mode is " << mode_text(mode());
    EXPECT_TRUE(is_report_output(run.out(), program.caption)) << "stdout:\n" << run.out();
}

struct SignalCase {
    const char* name;
    int signal_number;
    int exit_code;    // when the program is to exit
    int end_signal;   // when it is to die of the signal
};

constexpr SignalCase kSignalCases[] = {
    {"sigterm", SIGTERM, 128 + SIGTERM, 0},
    {"sigint", SIGINT, 128 + SIGINT, 0},
    {"sighup", SIGHUP, 128 + SIGHUP, 0},
    // The window backend's crash handler uses this signal to ask for a restore; sent from
    // outside it must end the program like its default action, not hang it.
    {"sigusr1", SIGUSR1, 128 + SIGUSR1, 0},
    {"sigsegv", SIGSEGV, -1, SIGSEGV},
    {"sigabrt", SIGABRT, -1, SIGABRT},
};

class SignalMidRun : public ModeOnXephyr {};

// A signal in the middle of the timed run still gives the desktop its mode back.
TEST_P(SignalMidRun, GivesTheDesktopModeBack) {
    const ProgramUnderTest& program = GetParam();
    // Crash signals are to end the run without a core file in the build tree.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    for (const SignalCase& signal_case : kSignalCases) {
        SCOPED_TRACE(signal_case.name);
        std::unique_ptr<ChildProcess> started;
        ASSERT_NO_FATAL_FAILURE(start_in_run_mode(program, started));
        ChildProcess& run = *started;
        std::this_thread::sleep_for(700ms);
        ASSERT_TRUE(run.running()) << run.describe_end();
        run.send(signal_case.signal_number);
        ASSERT_TRUE(run.wait(kServerWait)) << "still running " << kServerWait.count() << " s after the signal";
        EXPECT_EQ(run.out(), "") << "the run had finished before the signal";
        if (signal_case.end_signal == 0) {
            EXPECT_EQ(run.exit_code(), signal_case.exit_code) << run.describe_end();
        } else {
            EXPECT_EQ(run.end_signal(), signal_case.end_signal) << run.describe_end();
        }
        EXPECT_EQ(mode(), kDesktopMode) << "after the signal the mode is " << mode_text(mode());
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ModeOnXephyr, testing::ValuesIn(vector_programs_under_test()),
                         [](const auto& info) { return program_test_name(info.param); });
// bench-fpu only: bench-sse2's whole run is over well within the wait that makes sure the run is
// under way.
INSTANTIATE_TEST_SUITE_P(Programs, SignalMidRun, testing::Values(program_under_test(kFpuKernel)),
                         [](const auto& info) { return program_test_name(info.param); });

}  // namespace
