#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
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
    std::optional<ScoreStatistics> statistics;  // absent when no run gave a score
    bool verified = false;
    int exit_code = 0;
    MeasuringConditions conditions;
    std::vector<int> worker_processors;
    std::vector<std::string> warnings;
    // A stability run's table, miscounts and verdict; such a run has no runs of its own.
    std::optional<nlohmann::ordered_json> stability;
};

nlohmann::ordered_json record_json(const BenchRecord& record);
