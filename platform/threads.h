#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// A worker thread that is created suspended: it waits on its own start gate and runs nothing
// of its routine until it is resumed. The record lives with its owner (static in the run
// record), so the new thread may read it for as long as it runs.
struct ThreadHandle {
    std::uint64_t native = 0;
    std::atomic<std::uint32_t> gate{0};
    void (*routine)(int) = nullptr;
    int argument = 0;
    bool exists = false;
};

// The worker needs little stack; a small explicit size keeps the 640 creations of a run cheap.
inline constexpr std::size_t kWorkerStackBytes = 64 * 1024;

// The new thread starts with the worker floating-point state (platform/fp_state.h) before the
// routine runs. Returns false when the thread could not be created.
bool create_suspended_thread(ThreadHandle& handle, void (*routine)(int), int argument,
                             std::size_t stack_bytes = kWorkerStackBytes);
// Binds the thread to processor `processor` alone; false (and no change) where that processor
// is not available to the process.
bool pin_thread(ThreadHandle& handle, int processor);
void resume_thread(ThreadHandle& handle);
// Returns when every thread in handles[0..count) has ended; no time-out.
void wait_for_threads(ThreadHandle* handles, int count);
// Joins those of handles[0..count) that end within `ms` of the call (each joined one no longer
// exists); true once none is left running.
bool wait_for_threads_for(ThreadHandle* handles, int count, std::uint32_t ms);
// Gives up on a thread that is not to be joined: it runs on where it is, its end frees it, and
// it dies with the process. The handle is free for another thread.
void leave_thread(ThreadHandle& handle);
void release_thread(ThreadHandle& handle);

int processors_available();
