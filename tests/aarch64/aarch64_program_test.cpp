// The real bench-neon and bench-sve, through the build's emulator where there is one: a whole
// verified run, and the processor check of bench-sve on a processor without SVE.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run/drive/run_shape.h"
#include "tests/support/child_process.h"
#include "tests/support/programs.h"
#include "tests/support/report_output.h"

namespace {

// A display that is named but has no server: a program that touched it would say so.
const EnvChanges kNoServer = {{"DISPLAY", ":97"}};

// The command that runs an aarch64 program here: the emulator's words (BENCH_TEST_EMULATOR,
// empty on an aarch64 machine), `cpu` given to it, then the program's.
std::vector<std::string> command(const std::string& cpu, std::vector<std::string> program) {
    std::vector<std::string> argv;
    std::istringstream words(BENCH_TEST_EMULATOR);
    for (std::string word; words >> word;) argv.push_back(word);
    if (!argv.empty() && !cpu.empty()) argv.insert(argv.begin() + 1, {"-cpu", cpu});
    argv.insert(argv.end(), program.begin(), program.end());
    return argv;
}

// Emulated, the workers would hold every processor for a minute in the real-time class: a
// finite hard RLIMIT_RTTIME keeps the run at normal priority (with a note), as documented.
TEST(Aarch64Program, WholeNeonRunIsVerified) {
    const ProgramUnderTest neon = program_under_test(kNeonKernel);
    std::vector<std::string> argv = {"prlimit", "--rttime=1000000:1000000", "--"};
    for (const std::string& word : command("", {neon.path})) argv.push_back(word);
    const ToolResult run = run_tool(argv, {{"DISPLAY", std::nullopt}}, std::chrono::minutes(10));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(is_report_output(run.out, neon.caption)) << run.out;
    const std::string iterations = std::to_string(std::uint64_t{kPassCount} * kNeonKernel.pass_iterations);
    EXPECT_NE(run.err.find("40 frames, " + iterations + " iterations"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(", verified\n"), std::string::npos) << run.err;
}

TEST(Aarch64Program, SveIsRefusedWithoutSveBeforeAnyWork) {
    if (std::string(BENCH_TEST_EMULATOR).empty()) GTEST_SKIP() << "no emulator to give a processor without SVE";
    const std::string sve = program_under_test(kSveKernel).path;
    const std::string expected_err = "bench-sve: this processor does not support SVE; run bench-neon\n";
    ChildProcess run(command("cortex-a72", {sve}), kNoServer);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait(std::chrono::seconds(60))) << "still running";
    EXPECT_NE(run.end_signal(), SIGILL) << "died on an instruction the processor lacks";
    EXPECT_EQ(run.exit_code(), 8) << run.describe_end() << "\n" << run.err();
    EXPECT_EQ(run.err(), expected_err);
    EXPECT_EQ(run.out(), "");

    char dir[] = "/tmp/bench-sve-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string record_path = std::string(dir) + "/old.json";
    std::ofstream(record_path) << "{\"exit_code\": 0}\n";
    const ToolResult refused = run_tool(command("cortex-a72", {sve, "--json", record_path}), kNoServer);
    std::ifstream file(record_path);
    const nlohmann::json record = nlohmann::json::parse(file, nullptr, false);
    run_tool({"rm", "-rf", dir});
    EXPECT_EQ(refused.exit_code, 8) << refused.err;
    ASSERT_FALSE(record.is_discarded()) << "the record is not JSON";
    EXPECT_EQ(record["exit_code"], 8);
    EXPECT_EQ(record["reason"], "this processor does not support SVE");
    EXPECT_TRUE(record["score"].is_null());
    EXPECT_TRUE(record["runs"].empty());

    const ToolResult help = run_tool(command("cortex-a72", {sve, "--help"}), kNoServer);
    EXPECT_EQ(help.exit_code, 0) << help.err;
    EXPECT_NE(help.out.find("(SVE for bench-sve); nothing is run"), std::string::npos) << help.out;
    // Its scores are its own kernel's: the help names neither x86-64 program as a peer.
    EXPECT_NE(help.out.find("not comparable with the other aarch64 program's"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("bench-sse2"), std::string::npos) << help.out;

    const ToolResult check = run_tool(command("cortex-a72", {sve, "--health-check", "--exit-codes", "problem"}), kNoServer);
    EXPECT_EQ(check.exit_code, 2) << check.err;
    EXPECT_EQ(check.out, "UNKNOWN this processor does not support SVE\n");
}

}  // namespace
