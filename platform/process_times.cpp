#include "platform/process_times.h"

#include <sys/resource.h>
#include <time.h>

ProcessTimes read_process_times() {
    ProcessTimes times;
    // The process clock counts to the nanosecond; getrusage's times are sampled less finely.
    timespec cpu{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu) == 0) {
        times.cpu_us = static_cast<std::uint64_t>(cpu.tv_sec) * 1000000u + static_cast<std::uint64_t>(cpu.tv_nsec) / 1000u;
    }
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0) times.involuntary_switches = static_cast<std::uint64_t>(usage.ru_nivcsw);
    return times;
}
