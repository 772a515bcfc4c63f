// The real bench-sse2, headless: its full course, its two stdout lines and its summary.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/tables.h"
#include "core/vector_row_kernel.h"
#include "run/report_text.h"
#include "tests/support/child_process.h"
#include "tests/support/report_output.h"

namespace {

TEST(BenchSse2, HeadlessRunPrintsCaptionAndScore) {
    const ToolResult run = run_tool({BENCH_SSE2_PATH}, {{"DISPLAY", std::nullopt}}, std::chrono::minutes(5));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(is_report_output(run.out, kCaptionSse2)) << run.out;
    // The expected total is built from the kernel's own constants. Widening kPassCount before the
    // multiplication makes the product at least 64 bits wide, so it cannot wrap at 32.
    const std::string iterations = std::to_string(std::uint64_t{kPassCount} * kVectorKernelPassIterations);
    EXPECT_NE(run.err.find("40 frames, " + iterations + " iterations"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("display offscreen"), std::string::npos) << run.err;
    // The comma before and the newline after tie the word to the end of a line, so "not verified"
    // would not match.
    EXPECT_NE(run.err.find(", verified\n"), std::string::npos) << run.err;
}

}  // namespace
