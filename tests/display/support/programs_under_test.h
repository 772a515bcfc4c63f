#pragma once

#include <ostream>
#include <cctype>
#include <string>

#include "core/row_kernel.h"
#include "core/scalar_row_kernel.h"
#include "core/vector_row_kernel.h"
#include "run/report_text.h"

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

// The report as it must stand on stdout: the caption line, then the report line, which is
// the prefix, the score with three decimals and two blanks.
inline bool is_report_output(const std::string& out, const std::string& caption) {
    const std::string head = caption + "\nSpeed [million iterations / second] : ";
    if (out.compare(0, head.size(), head) != 0) return false;
    std::size_t at = head.size();
    const std::size_t integer_start = at;
    while (at < out.size() && std::isdigit(static_cast<unsigned char>(out[at]))) ++at;
    if (at == integer_start || at >= out.size() || out[at] != '.') return false;
    ++at;
    for (int decimal = 0; decimal < 3; ++decimal, ++at) {
        if (at >= out.size() || !std::isdigit(static_cast<unsigned char>(out[at]))) return false;
    }
    return out.compare(at, std::string::npos, "  \n") == 0;
}
