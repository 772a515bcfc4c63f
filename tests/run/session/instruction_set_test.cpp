// The program named in place of one the processor cannot run: the widest below the missing
// instruction set that the processor runs, for any processor, given as the set it runs.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "run/session/instruction_set.h"

namespace {

unsigned running = 0;  // bit per InstructionSet the pretended processor runs
bool pretended_runs(InstructionSet set) { return (running >> static_cast<unsigned>(set)) & 1u; }
unsigned sets(std::initializer_list<InstructionSet> list) {
    unsigned bits = 0;
    for (const InstructionSet set : list) bits |= 1u << static_cast<unsigned>(set);
    return bits;
}

TEST(ProgramInstead, WidestBelowTheMissingSetThatRuns) {
    using enum InstructionSet;
    const struct {
        InstructionSet missing;
        unsigned runs;
        const char* instead;
    } cases[] = {
        {Avx512f, sets({X87, Sse2, Avx2}), "bench-avx2"},
        {Avx512f, sets({X87, Sse2}), "bench-sse2"},
        {Avx2, sets({X87, Sse2}), "bench-sse2"},
        // A wider set that runs is not below the missing one.
        {Avx2, sets({X87, Sse2, Avx512f}), "bench-sse2"},
        {Avx512f, sets({X87, Sse2, Avx512f}), "bench-sse2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(instruction_set_name(c.missing) + std::string(" missing, runs ") + std::to_string(c.runs));
        running = c.runs;
        EXPECT_STREQ(c.instead, program_instead(c.missing, pretended_runs));
    }
}

// On this processor, what the programs have always named: bench-avx2 for a missing AVX-512F
// where AVX2 runs, bench-sse2 otherwise.
TEST(ProgramInstead, ThisProcessor) {
    EXPECT_STREQ(processor_runs(InstructionSet::Avx2) ? "bench-avx2" : "bench-sse2",
                 program_instead(InstructionSet::Avx512f));
    EXPECT_STREQ("bench-sse2", program_instead(InstructionSet::Avx2));
}

}  // namespace
