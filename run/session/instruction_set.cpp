#include "run/session/instruction_set.h"

#include <array>
#include <cstddef>

#include "platform/cpu_features.h"

bool processor_runs(InstructionSet set) {
    switch (set) {
#if defined(__x86_64__)
        case InstructionSet::X87:
        case InstructionSet::Sse2: return true;
        case InstructionSet::Avx2: return processor_supports_avx2();
        case InstructionSet::Avx512f: return processor_supports_avx512f();
#elif defined(__aarch64__)
        case InstructionSet::Neon: return true;
        case InstructionSet::Sve: return processor_supports_sve();
#endif
    }
    return false;
}

const char* program_instead(InstructionSet missing) { return program_instead(missing, processor_runs); }

namespace {

// Each table entry's instruction set and program, read from the table as the program is built:
// the table points at every kernel, and a program links only its own.
struct ProgramNeeds {
    InstructionSet needs;
    const char* program;
};
constexpr auto kProgramNeeds = [] {
    std::array<ProgramNeeds, kKernelTable.size()> programs{};
    for (std::size_t i = 0; i < programs.size(); ++i) programs[i] = {kKernelTable[i].needs, kKernelTable[i].program};
    return programs;
}();

}  // namespace

const char* program_instead(InstructionSet missing, bool (*runs)(InstructionSet set)) {
    // The baseline sets (x87 and SSE2, NEON) run everywhere: a missing set beyond them always has a program below it.
    const ProgramNeeds* widest = nullptr;
    for (const ProgramNeeds& entry : kProgramNeeds) {
        if (entry.needs < missing && (widest == nullptr || entry.needs > widest->needs) && runs(entry.needs))
            widest = &entry;
    }
    return widest != nullptr ? widest->program : kBaselineProgram;
}

const char* instruction_set_name(InstructionSet set) {
    switch (set) {
#if defined(__x86_64__)
        case InstructionSet::X87: return "x87";
        case InstructionSet::Sse2: return "SSE2";
        case InstructionSet::Avx2: return "AVX2";
        case InstructionSet::Avx512f: return "AVX-512";
#elif defined(__aarch64__)
        case InstructionSet::Neon: return "NEON";
        case InstructionSet::Sve: return "SVE";
#endif
    }
    return "?";
}
