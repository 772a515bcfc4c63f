// The real bench-avx2 on an emulated processor without AVX2: it must refuse before the display
// or any work instead of dying on its first AVX2 instruction.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/kernel_table.h"
#include "tests/support/child_process.h"
#include "tests/support/programs.h"

namespace {

// A display that is named but has no server: a program that touched it would say so.
const EnvChanges kNoServer = {{"DISPLAY", ":97"}};

TEST(BenchAvx2, ProcessorWithoutAvx2IsRefusedBeforeAnyWork) {
    const std::string qemu = find_on_path("qemu-x86_64");
    if (qemu.empty()) GTEST_SKIP() << "qemu-x86_64 (Debian qemu-user) is not installed";
    // Westmere has SSE4.2 but neither AVX nor AVX2.
    ChildProcess run({qemu, "-cpu", "Westmere", program_under_test(kAvx2Kernel).path}, kNoServer);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait(std::chrono::seconds(60))) << "still running";
    EXPECT_NE(run.end_signal(), SIGILL) << "died on an instruction the processor lacks";
    EXPECT_EQ(run.exit_code(), 8) << run.describe_end() << "\n" << run.err();
    EXPECT_EQ(run.err(), "bench-avx2: this processor does not support AVX2; run bench-sse2\n");
    EXPECT_EQ(run.out(), "");

    // A record asked for says so, in place of an earlier one (the conditions are read; nothing
    // of them needs AVX2 either).
    char dir[] = "/tmp/bench-avx2-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/old.json";
    std::ofstream(path) << "{\"exit_code\": 0}\n";
    const ToolResult refused =
        run_tool({qemu, "-cpu", "Westmere", program_under_test(kAvx2Kernel).path, "--json", path}, kNoServer);
    std::ifstream file(path);
    const nlohmann::json record = nlohmann::json::parse(file, nullptr, false);
    run_tool({"rm", "-rf", dir});
    EXPECT_EQ(refused.exit_code, 8) << refused.err;
    ASSERT_FALSE(record.is_discarded()) << "the record is not JSON";
    EXPECT_EQ(record["exit_code"], 8);
    EXPECT_EQ(record["reason"], "this processor does not support AVX2");
    EXPECT_TRUE(record["score"].is_null());
    EXPECT_TRUE(record["runs"].empty());

    // Nothing at start-up needs AVX2: the help still answers and names the code.
    const ToolResult help = run_tool({qemu, "-cpu", "Westmere", program_under_test(kAvx2Kernel).path, "--help"}, kNoServer);
    EXPECT_EQ(help.exit_code, 0) << help.err;
    EXPECT_NE(help.out.find("  8  this processor lacks the instruction set"), std::string::npos) << help.out;
}

}  // namespace
