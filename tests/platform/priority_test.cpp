// Leaving a real-time class the caller started the program in: the thread and those it creates
// afterwards run in the default class, with its nice value; a class outside the real-time ones
// (the caller's own choice of SCHED_BATCH or SCHED_IDLE) is left as it was.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "platform/priority.h"

namespace {

int own_policy() {
    int policy = -1;
    sched_param parameters{};
    pthread_getschedparam(pthread_self(), &policy, &parameters);
    return policy;
}

int own_nice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); }

TEST(RunAtNormalPriority, LeavesOnlyARealTimeClass) {
    const struct {
        int from;
        int priority;
        int to;
    } cases[] = {
        {SCHED_FIFO, 1, SCHED_OTHER},
        {SCHED_RR, 1, SCHED_OTHER},
        {SCHED_BATCH, 0, SCHED_BATCH},
        {SCHED_IDLE, 0, SCHED_IDLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        bool started = false;
        bool normal = false;
        int after = -1;
        int nice = 0;
        int inherited = -1;
        // A thread of its own, so that the test's threads keep their class.
        std::thread([&] {
            // Niced first: the default class must come back with the thread's nice value.
            if (setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5) != 0) return;
            sched_param parameters{};
            parameters.sched_priority = c.priority;
            if (pthread_setschedparam(pthread_self(), c.from, &parameters) != 0) return;
            started = true;
            normal = run_at_normal_priority();
            after = own_policy();
            nice = own_nice();
            std::thread([&] { inherited = own_policy(); }).join();
        }).join();
        if (!started) GTEST_SKIP() << "this test may not put a thread in class " << c.from;
        EXPECT_TRUE(normal);
        EXPECT_EQ(after, c.to);
        EXPECT_EQ(inherited, c.to);
        EXPECT_EQ(nice, 5);
    }
}

}  // namespace
