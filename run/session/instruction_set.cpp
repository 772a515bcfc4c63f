#include "run/session/instruction_set.h"

#include "platform/cpu_features.h"

bool processor_runs(InstructionSet set) {
    switch (set) {
        case InstructionSet::X87:
        case InstructionSet::Sse2: return true;
        case InstructionSet::Avx2: return processor_supports_avx2();
        case InstructionSet::Avx512f: return processor_supports_avx512f();
    }
    return false;
}

const char* program_instead(InstructionSet missing) {
    return missing == InstructionSet::Avx512f && processor_runs(InstructionSet::Avx2) ? kAvx2Kernel.program
                                                                                        : kSse2Kernel.program;
}

const char* instruction_set_name(InstructionSet set) {
    switch (set) {
        case InstructionSet::X87: return "x87";
        case InstructionSet::Sse2: return "SSE2";
        case InstructionSet::Avx2: return "AVX2";
        case InstructionSet::Avx512f: return "AVX-512";
    }
    return "?";
}
