#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "run/result_check.h"
#include "run/run_shape.h"

enum class RunStatus {
    Completed,
    WorkerNotCreated,  // a view could not have all its workers; no score
    TooShortToTime,    // under 4 ms: the elapsed quarter-milliseconds are 0; no score
};

// What one run did, for the summary line and the exit code.
struct RunOutcome {
    RunStatus status = RunStatus::Completed;
    std::uint32_t score = 0;
    std::array<std::uint32_t, kPassCount> pass_totals{};
    // The 64-bit sum of the pass totals, before the fold drops each remainder modulo 4.
    std::uint64_t iterations = 0;
    std::uint32_t elapsed_ms = 0;
    // The microsecond clock read beside the two ticks; 0 where the platform has none.
    std::uint64_t elapsed_us = 0;
    int workers = kWorkerCount;
    int frames_rendered = 0;
    // The fewest workers of any rendered view that were pinned to their own processor.
    int workers_pinned = 0;
    bool realtime = false;
    const char* display_backend = "";
    // Passes whose total differs from the program's expected one; empty when the run verified.
    std::vector<PassMismatch> mismatches;
};
