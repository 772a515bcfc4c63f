#include "platform/priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

namespace {

bool realtime_time_unlimited() {
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_RTTIME, &limit);
    return limit.rlim_max == RLIM_INFINITY;
}

}  // namespace

bool raise_to_realtime() {
    if (!realtime_time_unlimited()) return false;
    sched_param parameters{};
    parameters.sched_priority = sched_get_priority_min(SCHED_FIFO);
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0;
}
