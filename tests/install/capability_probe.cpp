// Code a user hands a program through its environment (SDL_DYNAMIC_API), as the capability test
// does: on load it tries to put another user's process, BENCH_PROBE_VICTIM, in the real-time
// class, which only CAP_SYS_NICE allows, and says on stderr what came of it.
#include <sched.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

__attribute__((constructor)) static void probe() {
    const char* victim = std::getenv("BENCH_PROBE_VICTIM");
    if (victim == nullptr) return;
    sched_param parameters{};
    parameters.sched_priority = 1;
    const int done = sched_setscheduler(std::atoi(victim), SCHED_FIFO, &parameters);
    std::fprintf(stderr, "probe: loaded; real-time class for %s: %s\n", victim, done == 0 ? "set" : std::strerror(errno));
}
