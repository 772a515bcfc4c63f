#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "run/run_shape.h"
#include "platform/measuring_conditions.h"
#include "run/run_statistics.h"

inline constexpr int kRecordSchemaVersion = 1;

struct RecordedRun {
    // Iterations per millisecond, as the report line shows it / 1000; none for a run that was
    // cut short or too short to time.
    std::optional<std::uint32_t> score;
    std::array<std::uint32_t, kPassCount> pass_totals{};
    std::uint64_t iterations = 0;
    std::uint32_t elapsed_ms = 0;
    // The monotonic clock read beside the two ticks, to the microsecond.
    std::uint64_t elapsed_us = 0;
    bool verified = false;
    std::optional<double> steal_share;
    // The process's processor time over what the workers' processors could have given while the
    // run was timed, and how often one of its threads was taken off a processor that way.
    std::optional<double> cpu_share = std::nullopt;
    std::optional<std::uint64_t> involuntary_switches = std::nullopt;
};

// Everything one invocation of a program has to say, for the --json document.
struct BenchRecord {
    std::string program;
    std::string version;
    std::string kernel;
    std::string caption;
    std::string utc_time;
    int workers = 0;
    bool realtime = false;
    std::vector<RecordedRun> runs;
    // Of the runs that gave a score, however the series ended; absent when none did.
    std::optional<ScoreStatistics> statistics;
    int scored_runs = 0;
    bool verified = false;
    int exit_code = 0;
    std::optional<std::uint32_t> score;  // the report line's, the median; none without one
    std::string reason;                  // why the exit code is not 0; empty when it is
    MeasuringConditions conditions;
    std::vector<int> worker_processors;
    std::vector<std::string> warnings;
};

nlohmann::ordered_json record_json(const BenchRecord& record);

// The record that memory running out leaves: the invocation, the outcome and the runs' own
// figures, without the conditions or the warnings. Formed in a buffer of its own, allocating
// nothing; `record.conditions` and `record.warnings` are not read. The text stays valid until
// the next call.
std::string_view fallback_record_text(const BenchRecord& record);
