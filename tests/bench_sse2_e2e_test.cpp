/*
 * Runs the built program through a shell with no display set and checks its exit code and its
 * whole stdout.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "run/report_text.h"

namespace {

struct ProgramRun {
    std::string out;
    int exit_code = -1;
};

// Runs the program without a display, as on a headless machine; its stderr passes through.
ProgramRun run_headless(const char* path) {
    // The child inherits this process's environment, so the variables must go before popen.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    ProgramRun run;
    FILE* pipe = popen((std::string("'") + path + "'").c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[256];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int status = pclose(pipe);
    // Anything but a normal exit gives -1, which cannot pass for success.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(BenchSse2EndToEnd, HeadlessRunPrintsCaptionAndScore) {
    const ProgramRun run = run_headless(BENCH_SSE2_PATH);
    EXPECT_EQ(run.exit_code, 0);
    // regex_match must consume all of stdout, so an extra line fails, as does a missing trailing
    // space.
    const std::regex expected(std::string("(.*SSE2)\nSpeed \\[million iterations / second\\] : [0-9]+\\.[0-9]{3}  \n"));
    std::smatch match;
    ASSERT_TRUE(std::regex_match(run.out, match, expected)) << "stdout was:\n" << run.out;
    EXPECT_EQ(match[1].str(), kCaptionSse2);
}

}  // namespace
