#include "platform/priority.h"

#include <pthread.h>
#include <sched.h>

bool raise_to_realtime() {
    sched_param parameters{};
    parameters.sched_priority = sched_get_priority_min(SCHED_FIFO);
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0;
}
