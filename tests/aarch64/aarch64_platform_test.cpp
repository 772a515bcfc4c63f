// What the platform layer and the processor check do differently on aarch64: the workers'
// FPCR, and the program named in place of bench-sve.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/fp_state.h"
#include "platform/threads.h"
#include "run/session/instruction_set.h"

namespace {

std::uint64_t seen_fpcr = 0;
void note_fpcr(int) { seen_fpcr = current_fpcr(); }

// A thread inherits its creator's FPCR: a worker started from a thread that flushes subnormals
// to zero, gives default NaNs and rounds toward zero still runs in the workers' state.
TEST(WorkerFpState, WorkersStartAtRoundToNearestWithoutFlushOrDefaultNan) {
    constexpr std::uint64_t kFlushToZero = 1u << 24, kDefaultNan = 1u << 25, kTowardZero = 3u << 22;
    const std::uint64_t creator = kFlushToZero | kDefaultNan | kTowardZero;
    asm volatile("msr fpcr, %0" : : "r"(creator));
    const std::uint64_t creator_seen = current_fpcr();
    ThreadHandle handle;
    ASSERT_TRUE(create_suspended_thread(handle, note_fpcr, 0));
    resume_thread(handle);
    wait_for_threads(&handle, 1);
    release_thread(handle);
    enter_worker_fp_state();
    EXPECT_EQ(creator_seen, creator) << "the creator's FPCR did not take: the test shows nothing";
    EXPECT_EQ(seen_fpcr, kWorkerFpcr);
    EXPECT_EQ(current_fpcr(), kWorkerFpcr);
}

unsigned running = 0;  // bit per InstructionSet the pretended processor runs
bool pretended_runs(InstructionSet set) { return (running >> static_cast<unsigned>(set)) & 1u; }

TEST(ProgramInstead, NeonForAMissingSve) {
    running = 1u << static_cast<unsigned>(InstructionSet::Neon);
    EXPECT_STREQ(program_instead(InstructionSet::Sve, pretended_runs), "bench-neon");
    EXPECT_STREQ(program_instead(InstructionSet::Sve), "bench-neon");
    EXPECT_TRUE(processor_runs(InstructionSet::Neon));
    EXPECT_STREQ(instruction_set_name(InstructionSet::Sve), "SVE");
}

}  // namespace
