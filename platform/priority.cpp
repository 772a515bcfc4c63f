/*
 * Moves the calling thread into or out of the real-time class. raise_to_realtime settles the
 * run-time limit before it asks for SCHED_FIFO, and every refusal goes through
 * run_at_normal_priority.
 */
#include "platform/priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

namespace {

bool realtime_time_unlimited() {
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
    // Raising the soft limit as far as the hard one needs no privilege.
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_RTTIME, &limit);
    return limit.rlim_max == RLIM_INFINITY;
}

bool realtime_policy(int policy) { return policy == SCHED_FIFO || policy == SCHED_RR || policy == SCHED_DEADLINE; }

}  // namespace

bool raise_to_realtime() {
    if (realtime_time_unlimited()) {
        sched_param parameters{};
        parameters.sched_priority = sched_get_priority_min(SCHED_FIFO);
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0) return true;
    }
    // Needed even if nothing was changed above, since the thread may have inherited a real-time
    // class.
    run_at_normal_priority();
    return false;
}

bool run_at_normal_priority() {
    int policy = SCHED_OTHER;
    sched_param parameters{};
    if (pthread_getschedparam(pthread_self(), &policy, &parameters) != 0) return false;
    if (!realtime_policy(policy)) return true;
    // SCHED_OTHER accepts no priority but 0.
    parameters.sched_priority = 0;
    return pthread_setschedparam(pthread_self(), SCHED_OTHER, &parameters) == 0;
}
