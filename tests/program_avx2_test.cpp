// The real bench-avx2: headless, its full course; and on an emulated processor without AVX2,
// where it must refuse before the display or any work instead of dying on its first AVX2
// instruction.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

#include "core/avx2_row_kernel.h"
#include "core/tables.h"
#include "platform/cpu_features.h"
#include "run/report_text.h"
#include "tests/support/child_process.h"
#include "tests/support/report_output.h"

namespace {

// A display that is named but has no server: a program that touched it would say so.
const EnvChanges kNoServer = {{"DISPLAY", ":97"}};

TEST(BenchAvx2, HeadlessRunCountsWhatTheX87KernelCounts) {
    if (!processor_supports_avx2()) GTEST_SKIP() << "this processor does not support AVX2";
    const ToolResult run = run_tool({BENCH_AVX2_PATH}, {{"DISPLAY", std::nullopt}}, std::chrono::minutes(5));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(is_report_output(run.out, kCaptionAvx2)) << run.out;
    EXPECT_NE(run.err.find("40 frames, 4981580495 iterations"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("display offscreen"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(", verified\n"), std::string::npos) << run.err;
}

TEST(BenchAvx2, ProcessorWithoutAvx2IsRefusedBeforeAnyWork) {
    const std::string qemu = find_on_path("qemu-x86_64");
    if (qemu.empty()) GTEST_SKIP() << "qemu-x86_64 (Debian qemu-user) is not installed";
    // Westmere has SSE4.2 but neither AVX nor AVX2.
    ChildProcess run({qemu, "-cpu", "Westmere", BENCH_AVX2_PATH}, kNoServer);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait(std::chrono::seconds(60))) << "still running";
    EXPECT_NE(run.end_signal(), SIGILL) << "died on an instruction the processor lacks";
    EXPECT_EQ(run.exit_code(), 8) << run.describe_end() << "\n" << run.err();
    EXPECT_EQ(run.err(), "bench-avx2: this processor does not support AVX2; run bench-sse2\n");
    EXPECT_EQ(run.out(), "");

    // Nothing at start-up needs AVX2: the help still answers and names the code.
    const ToolResult help = run_tool({qemu, "-cpu", "Westmere", BENCH_AVX2_PATH, "--help"}, kNoServer);
    EXPECT_EQ(help.exit_code, 0) << help.err;
    EXPECT_NE(help.out.find("  8  this processor lacks the instruction set"), std::string::npos) << help.out;
}

}  // namespace
