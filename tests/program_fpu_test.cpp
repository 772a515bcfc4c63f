// The real bench-fpu, headless: its full course, its two stdout lines and its summary.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "tests/support/run_program.h"

namespace {

// Used with regex_match, so it must cover the whole of stdout and one extra line fails. The speed
// needs a first digit from 1 to 9 and exactly three decimals: 1234.567 passes, 0.500 does not. Two
// spaces stand before the last newline.
const std::regex kStdout(
    "Zarnek Mandelbrot Benchmark V 0\\.53E-32b-MT-FPU\n"
    "Speed \\[million iterations / second\\] : [1-9][0-9]*\\.[0-9]{3}  \n");

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(BenchFpu, HeadlessRunPrintsCaptionAndScore) {
    const ProgramResult run = run_program({BENCH_FPU_PATH}, {"DISPLAY"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(std::regex_match(run.out, kStdout)) << run.out;
    EXPECT_NE(run.err.find("40 frames"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("display offscreen"), std::string::npos) << run.err;
    // Whether the real-time class is granted depends on the user running the test. A refusal must
    // be reported once for the whole run, not once per worker.
    if (geteuid() == 0) {
        EXPECT_NE(run.err.find("real-time granted"), std::string::npos) << run.err;
    } else {
        EXPECT_EQ(occurrences(run.err, "real-time scheduling was refused"), 1u) << run.err;
    }
}

// Two processors and an unprivileged user: the workers beyond processor 1 stay unpinned, the
// real-time class is refused and said so once, and the run still takes its whole course.
TEST(BenchFpu, RunsOnTwoProcessorsWithoutPrivilege) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to an unprivileged user";
    if (!program_on_path("setpriv") || !program_on_path("taskset")) GTEST_SKIP() << "setpriv or taskset missing";
    char dir[] = "/tmp/bench-fpu-user-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // mkdtemp makes a folder that only its owner, root here, can enter. The copy and its folder
    // are therefore opened with mode 755, or user 65534 could not reach and run the program.
    const std::string copy = std::string(dir) + "/bench-fpu";
    ASSERT_EQ(run_program({"cp", BENCH_FPU_PATH, copy}).exit_code, 0);
    ASSERT_EQ(run_program({"chmod", "755", dir, copy}).exit_code, 0);

    // setpriv gives up root first and then starts taskset, which limits itself to processors 0 and
    // 1 before starting the copy, so the program inherits both restrictions.
    const ProgramResult run = run_program(
        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "taskset", "-c", "0,1", copy}, {"DISPLAY"});
    run_program({"rm", "-rf", dir});

    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(std::regex_match(run.out, kStdout)) << run.out;
    EXPECT_EQ(occurrences(run.err, "real-time scheduling was refused"), 1u) << run.err;
    // Workers 0 and 1 find their processors; the other 14 of the 16 run unpinned.
    EXPECT_NE(run.err.find("2 of 16 workers pinned, 2 processors available"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("40 frames"), std::string::npos) << run.err;
}

}  // namespace
