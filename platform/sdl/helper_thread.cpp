/*
 * Tries a SCHED_FIFO thread first and falls back to a plain one, so callers learn only whether
 * either started.
 */
#include "platform/sdl/helper_thread.h"

#include <sched.h>

bool start_helper_thread(pthread_t& thread, void* (*routine)(void*)) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Without this the new thread would inherit its creator's scheduling and ignore the policy and
    // priority set below.
    pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attributes, SCHED_FIFO);
    sched_param parameters{};
    parameters.sched_priority = sched_get_priority_min(SCHED_FIFO) + 1;
    pthread_attr_setschedparam(&attributes, &parameters);
    const bool realtime = pthread_create(&thread, &attributes, routine, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    return realtime || pthread_create(&thread, nullptr, routine, nullptr) == 0;
}
