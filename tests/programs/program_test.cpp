// Every program of the kernel table, headless: its full course, its two stdout lines, its
// summary and its command line; and the result check of a program that miscounts on purpose.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "run/drive/run_shape.h"
#include "tests/support/child_process.h"
#include "tests/support/programs.h"
#include "tests/support/report_output.h"

namespace {

constexpr std::chrono::minutes kRunLimit{5};
const EnvChanges kHeadless = {{"DISPLAY", std::nullopt}};
// A display that is named but has no server: a program that touched it would say so.
const EnvChanges kNoServer = {{"DISPLAY", ":97"}};

// What a whole run of the program must count: five passes of its entry's total.
std::string run_iterations(const ProgramUnderTest& program) {
    return std::to_string(std::uint64_t{kPassCount} * program.entry->pass_iterations) + " iterations";
}

class Programs : public ::testing::TestWithParam<ProgramUnderTest> {
protected:
    void SetUp() override { SKIP_UNLESS_PROCESSOR_RUNS(*GetParam().entry); }
};

// What every program's session does alike (the privilege drop, the report's delivery), over the
// vector programs: bench-sse2 runs bench-fpu's design several times faster.
class SharedPaths : public Programs {};

TEST_P(Programs, HeadlessRunPrintsCaptionAndScore) {
    const ProgramUnderTest& program = GetParam();
    const ToolResult run = run_tool({program.path}, kHeadless, kRunLimit);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(is_report_output(run.out, program.caption)) << run.out;
    EXPECT_NE(run.err.find("40 frames, " + run_iterations(program)), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("display offscreen"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(", verified\n"), std::string::npos) << run.err;
    if (geteuid() == 0) {
        EXPECT_NE(run.err.find("real-time granted"), std::string::npos) << run.err;
    } else {
        EXPECT_EQ(occurrences(run.err, "real-time scheduling was refused"), 1u) << run.err;
    }
}

// Two processors and an unprivileged user: the workers beyond processor 1 stay unpinned, the
// real-time class is refused and said so once, and the run still takes its whole course.
TEST_P(SharedPaths, RunsOnTwoProcessorsWithoutPrivilege) {
    const ProgramUnderTest& program = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to an unprivileged user";
    if (find_on_path("setpriv").empty() || find_on_path("taskset").empty()) GTEST_SKIP() << "setpriv or taskset missing";
    const UnprivilegedCopy copy(program.path);
    ASSERT_FALSE(copy.path.empty());

    const ToolResult run = run_tool(UnprivilegedCopy::as_nobody({"taskset", "-c", "0,1", copy.path}), kHeadless, kRunLimit);

    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(is_report_output(run.out, program.caption)) << run.out;
    EXPECT_EQ(occurrences(run.err, "real-time scheduling was refused"), 1u) << run.err;
    EXPECT_NE(run.err.find("2 processors available, 2 of 16 workers pinned"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("40 frames, " + run_iterations(program)), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(", verified\n"), std::string::npos) << run.err;
}

// The command line changes nothing about the run: it only explains or refuses, and never
// takes the display (a display is named here that does not exist).
TEST_P(Programs, CommandLine) {
    const ProgramUnderTest& program = GetParam();
    const ToolResult help = run_tool({program.path, "--help"}, kNoServer);
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.rfind(std::string("Usage: ") + program.entry->program + " ", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("Exit codes"), std::string::npos);
    for (const int code : {0, 2, 3, 4, 5, 6, 7, 8}) {
        EXPECT_NE(help.out.find("\n  " + std::to_string(code) + "  "), std::string::npos) << "exit code " << code;
    }
    EXPECT_NE(help.out.find("Speed [million iterations / second] : "), std::string::npos);
    EXPECT_EQ(help.err, "");

    const ToolResult version = run_tool({program.path, "--version"}, kNoServer);
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex(std::string(program.entry->program) +
                                                         " [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.out;
    EXPECT_EQ(version.err, "");

    for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
             {program.path, "--views=3"}, {program.path, "fast"}, {program.path, "--help", "--version"}}) {
        const ToolResult refused = run_tool(argv, kNoServer);
        EXPECT_EQ(refused.exit_code, 2) << argv.back();
        EXPECT_EQ(refused.out, "") << argv.back();
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
        EXPECT_EQ(refused.err.find("frames"), std::string::npos) << refused.err;
    }

    // The text is what these were asked for: one that did not reach its reader is no success.
    for (const char* option : {"--help", "--version"}) {
        const ToolResult lost = run_tool({"sh", "-c", "exec \"$0\" \"$1\" >/dev/full", program.path, option}, kNoServer);
        EXPECT_EQ(lost.exit_code, 6) << option;
        EXPECT_EQ(lost.err, std::string(program.entry->program) +
                                ": error: could not write to stdout (No space left on device)\n") << option;
    }
}

struct StdoutCase {
    const char* name;
    const char* redirection;  // as a shell writes it
    int exit_code;
    int not_written_lines;
};

// A report that did not reach its reader is not a success. A stdout closed before the start is
// /dev/null for the program (as for command-line programs in general): it cannot tell that from
// a reader that discards the report, so the run ends as usual.
TEST_P(SharedPaths, ReportThatCannotBeWrittenIsNotASuccess) {
    const ProgramUnderTest& program = GetParam();
    for (const StdoutCase& stdout_case : {StdoutCase{"a full device", ">/dev/full", 6, 1},
                                          StdoutCase{"stdout closed", ">&-", 0, 0}}) {
        SCOPED_TRACE(stdout_case.name);
        const ToolResult run = run_tool({"sh", "-c", std::string("exec \"$0\" ") + stdout_case.redirection, program.path},
                                        kHeadless, kRunLimit);
        EXPECT_EQ(run.exit_code, stdout_case.exit_code) << run.err;
        EXPECT_EQ(count_lines_with(run.err, "error: the report could not be written to stdout (No space left on device)"),
                  stdout_case.not_written_lines) << run.err;
        // The counts were right either way, and the summary says so.
        EXPECT_EQ(count_lines_with(run.err, "40 frames, " + run_iterations(program)), 1) << run.err;
        EXPECT_NE(run.err.find(", verified\n"), std::string::npos) << run.err;
    }
}

// A pass that counts one iteration too many: the report is still shown, the failure is named
// on stderr and the exit code says the score is not valid.
// Started in a real-time class (chrt) with a real-time time limit of 20 ms: a worker that
// renders in that class is killed by the limit within its first view, as on a machine where an
// administrator set one. The standard run, which may not stay real-time under a finite limit,
// goes on at normal priority and says so; the stability run always runs at normal priority.
// Each records the class its workers ran at.
TEST(InheritedRealTimeClass, IsLeftAndRecorded) {
    const ProgramUnderTest program = program_under_test(kSse2Kernel);
    SKIP_UNLESS_PROCESSOR_RUNS(*program.entry);
    for (const char* tool : {"chrt", "prlimit"}) {
        if (find_on_path(tool).empty()) GTEST_SKIP() << tool << " missing";
    }
    const std::vector<std::string> caller = {"prlimit", "--rttime=20000", "chrt", "-f", "1"};
    if (run_tool({caller[0], caller[1], caller[2], caller[3], caller[4], "true"}).exit_code != 0)
        GTEST_SKIP() << "the real-time class is refused to this test";
    const std::string record = std::filesystem::temp_directory_path() / ("bench-inherited-" + std::to_string(getpid()) + ".json");
    const struct {
        const char* mode;
        std::vector<std::string> options;
        const char* says;
    } cases[] = {
        {"standard", {}, ", real-time refused,"},
        {"stability", {"--duration", "1s"}, "verdict: no miscount"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        std::vector<std::string> command = caller;
        command.push_back(program.path);
        command.insert(command.end(), c.options.begin(), c.options.end());
        command.insert(command.end(), {"--json", record});
        const ToolResult run = run_tool(command, kHeadless, kRunLimit);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        std::ifstream file(record);
        const nlohmann::json written = nlohmann::json::parse(file, nullptr, false);
        ASSERT_TRUE(written.is_object()) << "no record";
        EXPECT_EQ(written.value("realtime", true), false) << written;
    }
    std::filesystem::remove(record);
}

TEST(ResultCheck, MiscountedPassFailsTheRun) {
    const ToolResult run = run_tool({MISCOUNTING_BENCH_PATH}, kHeadless, kRunLimit);
    EXPECT_EQ(run.exit_code, 3) << run.err;
    EXPECT_TRUE(is_report_output(run.out, caption_text("MISCOUNTING"))) << run.out;
    EXPECT_NE(run.err.find("result check failed: pass 2 counted 2880001 iterations, expected 2880000"),
              std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("pass 1 counted"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the score is not valid"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("result check FAILED"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("verified"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Table, Programs, ::testing::ValuesIn(programs_under_test()),
                         [](const auto& info) { return program_test_name(info.param); });
INSTANTIATE_TEST_SUITE_P(Programs, SharedPaths, ::testing::ValuesIn(vector_programs_under_test()),
                         [](const auto& info) { return program_test_name(info.param); });

}  // namespace
