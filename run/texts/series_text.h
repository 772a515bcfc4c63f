#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "run/drive/run_statistics.h"

// The stderr line after run `run` of `runs`: "run 2 of 5: 14152.944 M iterations/s, verified".
std::string progress_line(int run, int runs, std::uint32_t score, bool verified);

// What the summary line adds for repeated runs: "5 runs: min 13837.000, median 14152.944,
// max 15764.000 M iterations/s, spread 13.9%".
std::string series_summary(int runs, const ScoreStatistics& statistics);

// The warning line when the scores spread by more than kSteadySpreadPercent.
std::optional<std::string> spread_warning(const char* program_name, const ScoreStatistics& statistics);
