#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "run/drive/run_shape.h"
#include "tests/support/child_process.h"
#include "tests/support/programs.h"
#include "tests/support/report_output.h"

// Every program of the kernel table as installed in `bin_dir`.
inline std::vector<ProgramUnderTest> programs_installed_in(const std::string& bin_dir,
                                                           std::vector<ProgramUnderTest> programs = programs_under_test()) {
    for (ProgramUnderTest& program : programs) program.path = bin_dir + "/" + program.entry->program;
    return programs;
}

// One standard run without a display, from wherever the program was put: it must take its
// whole course and verify.
inline void expect_headless_run_verified(const std::string& path, const ProgramUnderTest& program) {
    const ToolResult run = run_tool({path}, {{"DISPLAY", std::nullopt}}, std::chrono::minutes(5));
    EXPECT_EQ(run.exit_code, 0) << path << "\n" << run.err;
    EXPECT_TRUE(is_report_output(run.out, program.caption)) << run.out;
    const std::uint64_t iterations = std::uint64_t{kPassCount} * program.entry->pass_iterations;
    EXPECT_NE(run.err.find("40 frames, " + std::to_string(iterations) + " iterations"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(", verified\n"), std::string::npos) << run.err;
}
