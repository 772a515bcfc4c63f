#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run/drive/stability_plan.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

// The stability options on the command line, as typed until read() makes sense of them.
class StabilityCommandLine {
public:
    void add_to(CLI::App& app);
    // The options, or the one-line reason they cannot be run (exit code 2). --runs does not
    // mix with a stability run, --workers not with --per-core.
    std::optional<std::string> read(StabilityOptions& options, bool runs_given, bool workers_given) const;

private:
    std::string duration_, per_core_, core_time_, load_, seed_, events_;
    std::vector<std::string> inject_;
    bool stop_on_error_ = false;
    CLI::Option* duration_option_ = nullptr;
    CLI::Option* per_core_option_ = nullptr;
    CLI::Option* core_time_option_ = nullptr;
    CLI::Option* load_option_ = nullptr;
    CLI::Option* seed_option_ = nullptr;
    CLI::Option* events_option_ = nullptr;
    CLI::Option* inject_option_ = nullptr;
};

// What --help says of these options.
const char* stability_help_text();

// "90s", "10m", "2h" as milliseconds; "0" is 0. Nothing else.
std::optional<std::uint64_t> parse_duration(const std::string& text);

// "3,1,4-6" in the order given (ranges ascending); nullopt for anything else or a processor
// named twice.
std::optional<std::vector<int>> parse_visit_list(const std::string& text);

// Checks the processors against those the process may use (`allowed`, ascending) and those the
// run's workers are pinned to (`worker_processors`); fills the default --per-core list. The
// one-line reason when the run cannot be done (exit code 2).
std::optional<std::string> check_stability_processors(StabilityOptions& options, const std::vector<int>& allowed,
                                                      const std::vector<int>& worker_processors);

// The processors a stability run uses: the --per-core list, else the workers' processors.
std::vector<int> stability_processors(const StabilityOptions& options, const std::vector<int>& worker_processors);
