/*
 * Starts threads that wait at a gate in their ThreadHandle, so a caller can pin each one before
 * its routine runs. A handle goes through create_suspended_thread, pin_thread where wanted and
 * resume_thread, then a join or a detach. Its exists flag tells the waits and leave_thread which
 * handles to skip. Pinning and the processor count share one affinity mask.
 */
#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <climits>
#include <ctime>

#include "platform/fp_state.h"

static_assert(sizeof(pthread_t) == sizeof(ThreadHandle::native));

namespace {

pthread_t native_of(const ThreadHandle& handle) { return static_cast<pthread_t>(handle.native); }

void* thread_start(void* context) {
    ThreadHandle& handle = *static_cast<ThreadHandle*>(context);
    enter_worker_fp_state();
    while (handle.gate.load(std::memory_order_acquire) == 0) handle.gate.wait(0, std::memory_order_acquire);
    handle.routine(handle.argument);
    return nullptr;
}

std::size_t sanitizer_stack_floor(std::size_t stack_bytes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return std::max<std::size_t>(stack_bytes, 1024 * 1024);
#else
    return stack_bytes;
#endif
}

// Linux lets a thread widen its own affinity beyond what the process was started with
// (taskset); a worker must not, so pinning is refused outside the process's allowed set.
const cpu_set_t& process_allowed_set() {
    // Read once, on the first call, from the calling thread's own mask: if that thread were
    // already pinned to one processor, the set would stay at that one for good.
    static const cpu_set_t allowed = [] {
        cpu_set_t mask;
        CPU_ZERO(&mask);
        sched_getaffinity(0, sizeof(mask), &mask);
        return mask;
    }();
    return allowed;
}

}  // namespace

bool create_suspended_thread(ThreadHandle& handle, void (*routine)(int), int argument,
                             std::size_t stack_bytes) {
    // Filled in before pthread_create, since the new thread reads them through the handle; the
    // handle must therefore stay at its address while the thread may use it.
    handle.routine = routine;
    handle.argument = argument;
    handle.gate.store(0, std::memory_order_relaxed);
    handle.exists = false;

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    const std::size_t size = std::max<std::size_t>(sanitizer_stack_floor(stack_bytes), PTHREAD_STACK_MIN);
    pthread_attr_setstacksize(&attributes, size);
    pthread_t thread{};
    const int result = pthread_create(&thread, &attributes, thread_start, &handle);
    pthread_attr_destroy(&attributes);
    if (result != 0) return false;
    handle.native = static_cast<std::uint64_t>(thread);
    handle.exists = true;
    return true;
}

bool pin_thread(ThreadHandle& handle, int processor) {
    if (processor < 0 || processor >= CPU_SETSIZE || !CPU_ISSET(processor, &process_allowed_set())) return false;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    CPU_SET(processor, &mask);
    return pthread_setaffinity_np(native_of(handle), sizeof(mask), &mask) == 0;
}

void resume_thread(ThreadHandle& handle) {
    // The release pairs with the acquire load in thread_start, so what the caller wrote before
    // this is visible to the routine.
    handle.gate.store(1, std::memory_order_release);
    handle.gate.notify_one();
}

// A thread still held at its gate never ends, so resume each one before waiting here.
void wait_for_threads(ThreadHandle* handles, int count) {
    for (int i = 0; i < count; ++i) {
        if (handles[i].exists) pthread_join(native_of(handles[i]), nullptr);
    }
}

bool wait_for_threads_for(ThreadHandle* handles, int count, std::uint32_t ms) {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    // With tv_nsec at 900,000,000 and 250 ms the sum is 1,150,000,000: one second is carried and
    // 150,000,000 ns remain.
    const long long nanoseconds = deadline.tv_nsec + 1'000'000LL * ms;
    deadline.tv_sec += static_cast<time_t>(nanoseconds / 1'000'000'000LL);
    deadline.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000LL);
    bool all_ended = true;
    for (int i = 0; i < count; ++i) {
        if (!handles[i].exists) continue;
        // The deadline is absolute and shared, so all joins together take about `ms`, not `ms`
        // each. A joined handle is marked gone, so a later call skips it.
        if (pthread_timedjoin_np(native_of(handles[i]), nullptr, &deadline) == 0) handles[i].exists = false;
        else all_ended = false;
    }
    return all_ended;
}

void leave_thread(ThreadHandle& handle) {
    if (handle.exists) pthread_detach(native_of(handle));
    handle.exists = false;
}

// Only clears fields, neither joining nor detaching: do one of those first, while native still
// names the thread.
void release_thread(ThreadHandle& handle) {
    handle.exists = false;
    handle.native = 0;
    handle.routine = nullptr;
}

int processors_available() { return CPU_COUNT(&process_allowed_set()); }
