#pragma once

#include <cstdint>

// What the scheduler gave the whole process so far: its threads' processor time (those that
// have ended included) and how often a processor was taken from one of them while it could
// still run. Read around a timed region, against its elapsed time, it tells whether the
// workers had their processors.
struct ProcessTimes {
    std::uint64_t cpu_us = 0;
    std::uint64_t involuntary_switches = 0;
};
ProcessTimes read_process_times();
