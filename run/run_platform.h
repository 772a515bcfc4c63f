#pragma once

#include <cstdint>

#include "platform/threads.h"
#include "run/frame_target.h"

// Everything the run driver asks of the system. The programs run on system_platform(); tests
// substitute a display, a clock or a thread layer of their own.
struct RunPlatform {
    void (*open_display)();
    FrameTarget (*lock_frame)();
    void (*unlock_frame)();
    void (*close_display)();
    void (*finish_display)(std::uint32_t score, const char* caption);
    const char* (*display_backend)();

    bool (*create_suspended)(ThreadHandle& handle, void (*routine)(int), int argument);
    bool (*pin)(ThreadHandle& handle, int processor);
    void (*resume)(ThreadHandle& handle);
    void (*wait_all)(ThreadHandle* handles, int count);
    void (*release)(ThreadHandle& handle);

    std::uint32_t (*tick)();
    bool (*raise_priority)();
};

RunPlatform system_platform();
