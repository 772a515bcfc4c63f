#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "core/kernel_table.h"
#include "tests/support/kernel_params.h"
#include "run/texts/report_text.h"

// The built program of a kernel-table entry, for the tests that run the real programs.
struct ProgramUnderTest {
    const KernelEntry* entry;
    std::string name;  // the program's name as a test parameter: bench_fpu
    std::string path;
    std::string caption;
};

inline ProgramUnderTest program_under_test(const KernelEntry& entry) {
    std::string name = entry.program;
    for (char& c : name) c = c == '-' ? '_' : c;
    return {&entry, name, std::string(BENCH_PROGRAM_DIR) + "/" + entry.program, caption_text(entry.caption_word)};
}

// One per entry of the kernel table: every program the tree builds.
inline std::vector<ProgramUnderTest> programs_under_test() {
    std::vector<ProgramUnderTest> programs;
    for (const KernelEntry& entry : kKernelTable) programs.push_back(program_under_test(entry));
    return programs;
}

// Every program but bench-fpu (on aarch64 every program is a vector one), for the tests of what the run does the same way in every program
// (the window, the report box, signals, the display's choice): bench-fpu's x87 run takes several
// times as long and adds nothing there. Its window runs have tests of their own, and every
// program's headless run is in the one table of them all.
inline std::vector<ProgramUnderTest> vector_programs_under_test() {
    std::vector<ProgramUnderTest> programs = programs_under_test();
#if defined(__x86_64__)
    std::erase_if(programs, [](const ProgramUnderTest& program) { return program.entry->needs == InstructionSet::X87; });
#endif
    return programs;
}

inline std::string program_test_name(const ProgramUnderTest& program) { return program.name; }

inline void PrintTo(const ProgramUnderTest& program, std::ostream* out) { *out << program.name; }
