#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/display_backend.h"
#include "run/drive/result_check.h"
#include "run/drive/run_shape.h"
#include "run/drive/run_statistics.h"

enum class RunStatus {
    Completed,
    WorkerNotCreated,  // a view could not have all its workers; no score
    TooShortToTime,    // under 4 ms: the elapsed quarter-milliseconds are 0; no score
};

// What one run measured.
struct RunOutcome {
    RunStatus status = RunStatus::Completed;
    std::uint32_t score = 0;  // 0 unless Completed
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
    // Passes whose total differs from the program's expected one; empty when the run verified.
    std::vector<PassMismatch> mismatches;

    bool verified() const { return status == RunStatus::Completed && mismatches.empty(); }
};

// Every run of a series together.
struct SeriesTotal {
    RunStatus first_failure = RunStatus::Completed;  // the first status other than Completed
    std::uint32_t median_score = 0;                   // 0 when a run had no score
    std::uint64_t iterations = 0;                     // summed
    std::uint32_t elapsed_ms = 0;                     // summed
    std::uint64_t elapsed_us = 0;                     // summed
    int frames_rendered = 0;                          // summed
    int fewest_pinned = 0;                            // of any run that rendered a frame
    std::vector<PassMismatch> every_mismatch;         // of every run, in run order
};

struct SeriesOutcome {
    int workers = kWorkerCount;
    bool realtime = false;
    // The display the series drew on, still open: it is given back after the runs.
    const DisplayBackend* display = nullptr;
    // Every run that was started; a run without a score ends the series and stands last.
    std::vector<RunOutcome> runs;
    SeriesTotal total;
    std::optional<ScoreStatistics> statistics;  // of the scores, when every run gave one

    bool completed() const { return total.first_failure == RunStatus::Completed; }
};
