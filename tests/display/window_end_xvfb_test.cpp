// How a window run ends when its surroundings fail it: a signal while the report box is up, the
// X server going away, standard streams that were closed when the program started.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "run/drive/run_shape.h"
#include "run/texts/report_text.h"
#include "tests/display/support/x_display.h"
#include "tests/support/child_process.h"
#include "tests/support/programs.h"
#include "tests/support/report_output.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kGoneLimit = 10s;

class WindowRunEnd : public testing::TestWithParam<ProgramUnderTest> {
protected:
    void SetUp() override {
        if (!BENCH_HAVE_SDL) GTEST_SKIP() << "built without SDL2: the programs have no window backend";
        const std::string missing = missing_tool({"Xvfb", "xwininfo", "xdotool", "setsid"});
        if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (packages xvfb, x11-utils, xdotool, util-linux)";
        std::string error;
        server_ = XServer::start({"Xvfb", "-screen", "0", "800x600x24", "-nolisten", "tcp"}, {}, error);
        ASSERT_NE(server_, nullptr) << error;
    }

    // Starts the program on the server once the server answers.
    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv) const {
        std::string error;
        if (!server_->answers(error)) {
            ADD_FAILURE() << error;
            return nullptr;
        }
        return std::make_unique<ChildProcess>(argv, server_->env());
    }

    // Starts the program and waits for its window titled `title` (the report box has the
    // caption): null, after saying why, when either does not come.
    std::unique_ptr<ChildProcess> start_until_window(const std::vector<std::string>& argv, const std::string& title,
                                                     WindowWait& found) const {
        std::unique_ptr<ChildProcess> run = start(argv);
        if (!run || !run->started()) {
            ADD_FAILURE() << "the program did not start";
            return nullptr;
        }
        found = wait_for_window(*run, server_->display(), title, false);
        if (!found.window) {
            ADD_FAILURE() << "no window '" << title << "': " << found.failure << "; stderr:\n" << run->err();
            return nullptr;
        }
        return run;
    }

    // The windows of the program (its own and its report box) still on the display.
    std::vector<XWindow> windows_of_the_program(const std::string& caption) const {
        std::vector<XWindow> found;
        for (const XWindow& window : list_windows(server_->display())) {
            if (window.name == caption || window.name == kWindowTitle) found.push_back(window);
        }
        return found;
    }

    std::unique_ptr<XServer> server_;
};

bool all_gone(const std::vector<pid_t>& pids) {
    for (const pid_t pid : pids) {
        if (process_alive(pid)) return false;
    }
    return true;
}

template <typename Condition>
bool becomes_true(Condition condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

struct SignalCase {
    const char* name;
    int signal_number;
    bool to_process_group;  // as Ctrl-C in a terminal sends it: the box's process gets it too
};

constexpr SignalCase kSignalCases[] = {
    {"sigterm", SIGTERM, false},
    {"sigint", SIGINT, false},
    {"sighup", SIGHUP, false},
    {"sigint to the process group", SIGINT, true},
};

// Whatever shows the box (SDL runs it in a process of its own) ends with the program, and the
// box and the window go with them: nothing holds the screen or the program's stdout after it.
TEST_P(WindowRunEnd, SignalWhileTheBoxIsUpLeavesNoProcessAndNoWindow) {
    const ProgramUnderTest& program = GetParam();
    for (const SignalCase& signal_case : kSignalCases) {
        SCOPED_TRACE(signal_case.name);
        // setsid runs the program (same process) as the leader of a group of its own.
        std::vector<std::string> argv = {program.path};
        if (signal_case.to_process_group) argv.insert(argv.begin(), "setsid");
        WindowWait box;
        const std::unique_ptr<ChildProcess> started = start_until_window(argv, program.caption, box);
        ASSERT_TRUE(started);
        ChildProcess& run = *started;
        const std::vector<pid_t> children = children_of(run.pid());

        if (signal_case.to_process_group) {
            ASSERT_EQ(getpgid(run.pid()), run.pid());
            kill(-run.pid(), signal_case.signal_number);
        } else {
            run.send(signal_case.signal_number);
        }
        ASSERT_TRUE(run.wait(kServerWait)) << "still running " << kServerWait.count() << " s after the signal";
        EXPECT_EQ(run.exit_code(), 128 + signal_case.signal_number) << run.describe_end();
        EXPECT_TRUE(becomes_true([&] { return all_gone(children); }, kGoneLimit))
            << children.size() << " processes the program started outlived it";
        EXPECT_TRUE(becomes_true([&] { return windows_of_the_program(program.caption).empty(); }, kGoneLimit))
            << "a window of the program is still on the display";
        // A process the program left behind would outlive the test too.
        for (const pid_t child : children) {
            if (process_alive(child)) kill(child, SIGKILL);
        }
    }
}

// The run does not depend on the screen: it goes on to its end and its result stands, but the
// exit code says that the display went, with one line on stderr that says so.
void expect_end_after_display_loss(ChildProcess& run, const ProgramUnderTest& program) {
    ASSERT_TRUE(run.wait(kServerWait)) << "still running " << kServerWait.count() << " s after the X server went";
    EXPECT_EQ(run.exit_code(), 7) << run.describe_end() << "; stderr:\n" << run.err();
    EXPECT_EQ(count_lines_with(run.err(), "the display connection was lost"), 1) << run.err();
    EXPECT_TRUE(is_report_output(run.out(), program.caption)) << "stdout:\n" << run.out();
    EXPECT_EQ(count_lines_with(run.err(), "40 frames"), 1) << run.err();
    EXPECT_NE(run.err().find(", verified\n"), std::string::npos) << run.err();
    EXPECT_EQ(run.err().find("X connection"), std::string::npos) << "a word from Xlib:\n" << run.err();
}

TEST_P(WindowRunEnd, LosingTheXServerWhileTheBoxIsUpEndsWithCode7) {
    const ProgramUnderTest& program = GetParam();
    WindowWait box;
    const std::unique_ptr<ChildProcess> started = start_until_window({program.path}, program.caption, box);
    ASSERT_TRUE(started);
    ChildProcess& run = *started;
    server_->stop();
    expect_end_after_display_loss(run, program);
}

// Nowhere to be read: stdout failed and the box went with the display. The lower code (6) wins
// and the display line does not send the reader to stdout.
TEST_P(WindowRunEnd, ReportNeitherWrittenNorShownSaysSo) {
    const ProgramUnderTest& program = GetParam();
    WindowWait box;
    const std::unique_ptr<ChildProcess> started =
        start_until_window({"sh", "-c", "exec \"$0\" >/dev/full", program.path}, program.caption, box);
    ASSERT_TRUE(started);
    ChildProcess& run = *started;
    server_->stop();
    ASSERT_TRUE(run.wait(kServerWait)) << "still running " << kServerWait.count() << " s after the X server went";
    EXPECT_EQ(run.exit_code(), 6) << run.describe_end() << "; stderr:\n" << run.err();
    EXPECT_EQ(count_lines_with(run.err(), "error: the report could not be written to stdout"), 1) << run.err();
    EXPECT_EQ(count_lines_with(run.err(), "the display connection was lost (the X server went away); the report was "
                                          "not shown"), 1) << run.err();
    EXPECT_NE(run.err().find(", verified\n"), std::string::npos) << run.err();
}

// bench-fpu only: bench-sse2's run is over too soon to end the server in its middle reliably.
class WindowRunEndMidRun : public WindowRunEnd {};

TEST_P(WindowRunEndMidRun, LosingTheXServerDuringTheRunEndsWithCode7) {
    const ProgramUnderTest& program = GetParam();
    WindowWait window;
    const std::unique_ptr<ChildProcess> started = start_until_window({program.path}, kWindowTitle, window);
    ASSERT_TRUE(started);
    ChildProcess& run = *started;
    std::this_thread::sleep_for(700ms);
    ASSERT_EQ(run.out(), "") << "the run was over before the server went";
    server_->stop();
    expect_end_after_display_loss(run, program);
}

struct ClosedStreamCase {
    const char* name;
    const char* redirection;  // as a shell writes it
    bool stdout_open;
    bool stderr_open;
};

constexpr ClosedStreamCase kClosedStreamCases[] = {
    {"stdout closed", ">&-", false, true},
    {"stderr closed", "2>&-", true, false},
};

// A closed standard stream must not become the X connection: the report and the summary would
// go into it. The run ends as usual once the box is dismissed.
TEST_P(WindowRunEnd, ClosedStandardStreamEndsNormallyAfterOk) {
    const ProgramUnderTest& program = GetParam();
    for (const ClosedStreamCase& stream : kClosedStreamCases) {
        SCOPED_TRACE(stream.name);
        WindowWait box;
        const std::unique_ptr<ChildProcess> started = start_until_window(
            {"sh", "-c", std::string("exec \"$0\" ") + stream.redirection, program.path}, program.caption, box);
        ASSERT_TRUE(started);
        ChildProcess& run = *started;
        ASSERT_TRUE(press_return(server_->display(), *box.window)) << "xdotool could not press Return on the box";
        ASSERT_TRUE(run.wait(kServerWait)) << "still running " << kServerWait.count() << " s after OK";
        EXPECT_EQ(run.exit_code(), 0) << run.describe_end() << "; stderr:\n" << run.err();
        if (stream.stdout_open) {
            EXPECT_TRUE(is_report_output(run.out(), program.caption)) << "stdout:\n" << run.out();
        }
        if (stream.stderr_open) {
            EXPECT_EQ(count_lines_with(run.err(), ", verified"), 1) << run.err();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, WindowRunEnd, testing::ValuesIn(vector_programs_under_test()),
                         [](const auto& info) { return program_test_name(info.param); });
INSTANTIATE_TEST_SUITE_P(Programs, WindowRunEndMidRun, testing::Values(program_under_test(kFpuKernel)),
                         [](const auto& info) { return program_test_name(info.param); });

}  // namespace
