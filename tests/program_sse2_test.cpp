// The real bench-sse2, headless: its full course, its two stdout lines and its summary.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "core/tables.h"
#include "core/vector_row_kernel.h"
#include "tests/support/run_program.h"

namespace {

TEST(BenchSse2, HeadlessRunPrintsCaptionAndScore) {
    const ProgramResult run = run_program({BENCH_SSE2_PATH}, {"DISPLAY"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(std::regex_match(run.out, std::regex("Zarnek Mandelbrot Benchmark V 0\\.53E-32b-MT-SSE2\n"
                                                     "Speed \\[million iterations / second\\] : "
                                                     "[1-9][0-9]*\\.[0-9]{3}  \n")))
        << run.out;
    const std::string iterations = std::to_string(std::uint64_t{kPassCount} * kVectorKernelPassIterations);
    EXPECT_NE(run.err.find("40 frames, " + iterations + " iterations"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("display offscreen"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(", verified\n"), std::string::npos) << run.err;
}

}  // namespace
