// The thread layer over the real system: a pinned worker runs on its processor alone, and one
// refused a processor the process may not use keeps the process's processors.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <vector>

#include "platform/threads.h"

namespace {

cpu_set_t seen[2];

void note_affinity(int slot) { pthread_getaffinity_np(pthread_self(), sizeof seen[slot], &seen[slot]); }

std::vector<int> members(const cpu_set_t& set) {
    std::vector<int> ids;
    for (int id = 0; id < CPU_SETSIZE; ++id) {
        if (CPU_ISSET(id, &set)) ids.push_back(id);
    }
    return ids;
}

TEST(Threads, PinnedWorkerRunsOnItsProcessorAlone) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    const std::vector<int> processors = members(allowed);
    // The last allowed processor, so that a pin that ignores its argument (and takes 0) shows.
    const int target = processors.back();
    ThreadHandle handles[2];
    ASSERT_TRUE(create_suspended_thread(handles[0], note_affinity, 0));
    ASSERT_TRUE(create_suspended_thread(handles[1], note_affinity, 1));
    EXPECT_TRUE(pin_thread(handles[0], target));
    EXPECT_FALSE(pin_thread(handles[1], CPU_SETSIZE - 1));
    for (ThreadHandle& handle : handles) resume_thread(handle);
    wait_for_threads(handles, 2);
    for (ThreadHandle& handle : handles) release_thread(handle);

    EXPECT_EQ(members(seen[0]), std::vector<int>{target});
    EXPECT_EQ(members(seen[1]), processors);
}

}  // namespace
