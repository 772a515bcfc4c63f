#include "run/session/instruction_set.h"

#include "platform/cpu_features.h"

bool processor_runs(InstructionSet set) {
    switch (set) {
        case InstructionSet::X87:
        case InstructionSet::Sse2: return true;
        case InstructionSet::Avx2: return processor_supports_avx2();
    }
    return false;
}

const char* instruction_set_name(InstructionSet set) {
    switch (set) {
        case InstructionSet::X87: return "x87";
        case InstructionSet::Sse2: return "SSE2";
        case InstructionSet::Avx2: return "AVX2";
    }
    return "?";
}
