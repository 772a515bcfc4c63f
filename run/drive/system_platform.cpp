/*
 * Fills a RunPlatform with the system's own functions, by position, so their order must follow its
 * members.
 */
#include "platform/display.h"
#include "platform/priority.h"
#include "platform/threads.h"
#include "platform/tick.h"
#include "run/drive/run_platform.h"

namespace {

// The thread starts suspended, so it can be pinned before it runs.
bool create_worker(ThreadHandle& handle, void (*routine)(int), int argument) {
    return create_suspended_thread(handle, routine, argument);
}

}  // namespace

RunPlatform system_platform() {
    return RunPlatform{
        open_display,   create_worker, pin_thread,        resume_thread,          wait_for_threads,
        release_thread, tick_count_ms, raise_to_realtime, monotonic_microseconds,
    };
}
