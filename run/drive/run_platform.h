#pragma once

#include <cstdint>

#include "platform/display_backend.h"
#include "platform/threads.h"

// Everything the run driver asks of the system. The programs run on system_platform(); tests
// substitute a display, a clock or a thread layer of their own.
struct RunPlatform {
    // The display the run draws on, chosen once; the run holds the table it returns.
    const DisplayBackend& (*open_display)(const char* window_title);

    bool (*create_suspended)(ThreadHandle& handle, void (*routine)(int), int argument);
    bool (*pin)(ThreadHandle& handle, int processor);
    void (*resume)(ThreadHandle& handle);
    void (*wait_all)(ThreadHandle* handles, int count);
    void (*release)(ThreadHandle& handle);

    std::uint32_t (*tick)();
    bool (*raise_priority)();
    // The monotonic clock in microseconds, read beside the ticks for the record; may be null.
    std::uint64_t (*microseconds)();
    // The stability run's watchdog: a join with a time-out, and a thread given up (platform/threads.h).
    bool (*wait_all_for)(ThreadHandle* handles, int count, std::uint32_t ms) = wait_for_threads_for;
    void (*leave)(ThreadHandle& handle) = leave_thread;
};

// The real services: the display layer, the thread layer, the monotonic tick, SCHED_FIFO.
RunPlatform system_platform();
