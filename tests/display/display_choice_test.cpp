#include <gtest/gtest.h>

#include "tests/display/support/x_display.h"
#include "tests/support/child_process.h"
#include "tests/support/programs.h"
#include "tests/support/report_output.h"

namespace {

struct DisplayCase {
    const char* name;
    enum { Unset, Empty, NoServer } display;
    // Lines saying that the window could not be had and the run draws off-screen.
    int fallback_notes;
};

constexpr DisplayCase kDisplayCases[] = {
    {"no DISPLAY", DisplayCase::Unset, 0},
    {"empty DISPLAY", DisplayCase::Empty, 0},
    // Without SDL2 the programs never try a window, so they have nothing to say.
    {"DISPLAY without a server", DisplayCase::NoServer, BENCH_HAVE_SDL ? 1 : 0},
};

class DisplayChoice : public testing::TestWithParam<ProgramUnderTest> {
protected:
    void SetUp() override { SKIP_UNLESS_PROCESSOR_RUNS(*GetParam().entry); }
};

// Where no window can be had the run still takes its course off-screen and reports on stdout.
TEST_P(DisplayChoice, WithoutAReachableDisplayTheRunDrawsOffScreen) {
    const ProgramUnderTest& program = GetParam();
    const std::optional<int> free_number = unused_display_number();
    ASSERT_TRUE(free_number) << "no unused display number in 90..199";
    for (const DisplayCase& display_case : kDisplayCases) {
        SCOPED_TRACE(display_case.name);
        EnvChanges env{{"DISPLAY", std::nullopt}};
        if (display_case.display == DisplayCase::Empty) env["DISPLAY"] = "";
        if (display_case.display == DisplayCase::NoServer) env["DISPLAY"] = ":" + std::to_string(*free_number);
        ChildProcess run({program.path}, env);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.wait(kRunWait)) << "still running after " << kRunWait.count() << " s";
        EXPECT_EQ(run.exit_code(), 0) << run.describe_end() << "; stderr:\n" << run.err();
        EXPECT_TRUE(is_report_output(run.out(), program.caption)) << "stdout:\n" << run.out();
        EXPECT_EQ(count_lines_with(run.err(), "drawing off-screen"), display_case.fallback_notes) << run.err();
        EXPECT_EQ(count_lines_with(run.err(), "display offscreen"), 1) << run.err();
        // Nothing else on stderr: no word from SDL or Xlib besides the one note, only the run's own
        // notes on the measuring conditions (real-time refused, a processor mask under taskset).
        const int condition_notes = count_lines_with(run.err(), "real-time scheduling was refused") +
                                    count_lines_with(run.err(), ": warning: ");
        EXPECT_EQ(static_cast<int>(split_lines(run.err()).size()), display_case.fallback_notes + 1 + condition_notes)
            << run.err();
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, DisplayChoice, testing::ValuesIn(vector_programs_under_test()),
                         [](const auto& info) { return program_test_name(info.param); });

}  // namespace
