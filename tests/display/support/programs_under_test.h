#pragma once

#include <ostream>
#include <string>

#include "core/row_kernel.h"
#include "core/scalar_row_kernel.h"
#include "core/vector_row_kernel.h"
#include "run/report_text.h"
#include "tests/support/report_output.h"

// The built programs the end-to-end tests run, with what each must show. A program that is
// not built yet joins this table when it is.
struct ProgramUnderTest {
    const char* name;
    const char* path;
    const char* caption;
    const RowKernel* kernel;
};

inline const ProgramUnderTest kProgramsUnderTest[] = {
    {"bench_fpu", BENCH_FPU_PATH, kCaptionFpu, &kScalarRowKernel},
    {"bench_sse2", BENCH_SSE2_PATH, kCaptionSse2, &kVectorRowKernel},
};

inline void PrintTo(const ProgramUnderTest& program, std::ostream* out) { *out << program.name; }

inline std::string program_test_name(const ProgramUnderTest& program) { return program.name; }

