#pragma once

#include <cstdint>

#include "platform/frame_target.h"
#include "platform/threads.h"

// Everything the run driver asks of the system. The programs run on system_platform(); tests
// substitute a display, a clock or a thread layer of their own.
struct RunPlatform {
    void (*open_display)(const char* window_title);
    FrameTarget (*lock_frame)();
    void (*unlock_frame)();
    // Gives the display back to the desktop.
    void (*close_display)();
    // Shows the finished report under its caption (where the display has a way to) and returns
    // once it has been dismissed.
    void (*show_report)(const char* report_text, const char* caption);
    const char* (*display_backend)();

    bool (*create_suspended)(ThreadHandle& handle, void (*routine)(int), int argument);
    bool (*pin)(ThreadHandle& handle, int processor);
    void (*resume)(ThreadHandle& handle);
    void (*wait_all)(ThreadHandle* handles, int count);
    void (*release)(ThreadHandle& handle);

    std::uint32_t (*tick)();
    bool (*raise_priority)();
    // The monotonic clock in microseconds, read beside the ticks for the record; may be null.
    std::uint64_t (*microseconds)();
};

// The real services: the display layer, the thread layer, the monotonic tick, SCHED_FIFO.
RunPlatform system_platform();
