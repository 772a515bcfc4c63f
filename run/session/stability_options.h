#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/drive/stability_plan.h"

// A whole decimal number: digits only ("010" is ten; "0x10", "1e1", "+5", " 5" are not), and
// nullopt past 2^64 - 1. The one reader of every count, time and processor number of the options.
std::optional<std::uint64_t> whole_decimal(std::string_view text);

// "90s", "10m", "2h" as milliseconds, at most 366 days; "0" (and "0s", "0m", "0h") is 0.
// Nothing else.
std::optional<std::uint64_t> parse_duration(const std::string& text);

// A time of parse_duration's form that is only too long: "99999h".
bool longer_than_longest(const std::string& text);

// Processor numbers past this are no machine's; the bound keeps a typed range from filling memory.
inline constexpr std::uint64_t kLastProcessorNumber = 9'999'999;

// A list of parse_visit_list's form that only names a processor past the last any system has:
// "0-10000000".
bool past_last_processor(const std::string& text);

// "3,1,4-6" in the order given (ranges ascending); nullopt for anything else or a processor
// named twice.
std::optional<std::vector<int>> parse_visit_list(const std::string& text);

// Checks the processors against those the system has online (`online`, ascending; empty where
// it does not say), those the process may use (`allowed`, ascending) and those the run's
// workers are pinned to (`worker_processors`); fills the default --per-core list with the
// allowed ones online. Refuses a --duration shorter than one --per-core cycle. The one-line
// reason when the run cannot be done (exit code 2).
std::optional<std::string> check_stability_processors(StabilityOptions& options, const std::vector<int>& allowed,
                                                      const std::vector<int>& online,
                                                      const std::vector<int>& worker_processors);

// The processors a stability run uses: the --per-core list, else the workers' processors that
// are online.
std::vector<int> stability_processors(const StabilityOptions& options, const std::vector<int>& worker_processors,
                                      const std::vector<int>& online);
