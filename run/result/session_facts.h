#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/kernel_table.h"
#include "platform/measuring_conditions.h"
#include "run/drive/run_outcome.h"

// What a session knows before its first run, read once: what is said about the runs is a
// function of these facts and the result, never of the system read again.
struct SessionFacts {
    const KernelEntry* kernel = nullptr;
    std::string version;
    std::string utc_time;  // when the program started
    std::string processor_model;
    int processors_available = 0;
    int runs = 1;  // asked for
    MeasuringConditions conditions;
    std::vector<int> worker_processors;
};

// How a session ended: what the driver measured and what became of its report.
struct SessionResult {
    SeriesOutcome series;
    // Each run's steal share, as read around its timed region.
    std::vector<std::optional<double>> steal_shares;
    // False when the report could not be written to stdout in full: the score did not reach
    // its reader.
    bool report_written = true;
    // The connection to the display broke during the run or while the report was shown.
    bool display_lost = false;
};
