// What the platform layer and the processor check do differently on aarch64: the workers'
// FPCR, the capability given up by system calls, and the program named in place of bench-sve.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

#include "platform/fp_state.h"
#include "platform/privilege.h"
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

struct CapabilityWords {
    std::uint32_t effective, permitted, inheritable;
};
// The calling thread's sets of the capabilities numbered below 32.
CapabilityWords capability_words() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, sets) != 0) return {~0u, ~0u, ~0u};
    return {sets[0].effective, sets[0].permitted, sets[0].inheritable};
}

// A user other than root that holds CAP_SYS_NICE beside CAP_KILL gives up CAP_SYS_NICE alone,
// from all three sets. The child exits 10 when it could not be made to hold them.
TEST(SchedulingPrivilege, OnlyCapSysNiceIsGivenUp) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a user other than root the capability";
    constexpr std::uint32_t kNice = CAP_TO_MASK(CAP_SYS_NICE), kKill = CAP_TO_MASK(CAP_KILL);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3]{};
        sets[0] = {kNice | kKill, kNice | kKill, kNice | kKill};
        if (prctl(PR_SET_KEEPCAPS, 1) != 0 || setuid(65534) != 0 || syscall(SYS_capset, &header, sets) != 0) _exit(10);
        if (capability_words().effective != (kNice | kKill)) _exit(10);
        drop_scheduling_privilege();
        const CapabilityWords after = capability_words();
        _exit(after.effective == kKill && after.permitted == kKill && after.inheritable == kKill ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a set keeps CAP_SYS_NICE or lost CAP_KILL";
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
