#pragma once

#include <optional>
#include <string>

#include "core/kernel_table.h"
#include "run/drive/run_shape.h"
#include "run/record/stability_journal.h"
#include "run/session/stability_options.h"
#include "run/texts/health_status.h"

inline constexpr int kMaxRuns = 100;

// What the command line asks of a run. Without options: one run, the standard sixteen workers,
// no record.
struct BenchOptions {
    int runs = 1;
    std::optional<int> workers;  // set by --workers; the standard count otherwise
    std::optional<std::string> json_path;
    StabilityOptions stability;
    // --scaling: the standard workload at each worker count of scaling_counts(), --runs each
    // (kScalingRuns unless given), the standard count's median on the report line.
    bool scaling = false;
    // --resume: the journal read, its options in `stability`.
    std::optional<StabilityJournal> resumed{};
    ExitConvention exit_codes = ExitConvention::Own;  // --exit-codes
    std::optional<std::string> prometheus_path{};  // --prometheus
};

// Either options to run with, or what to print and the exit code to end with (--help,
// --version, or one line on stderr for a command line that cannot be run).
struct ParsedCommandLine {
    std::optional<BenchOptions> options;
    int exit_code = 0;
    std::string out;
    std::string err;
    // A command line refused: its words, for the record's reason, and the file of a --json that
    // was itself valid, which gets a record of the refusal.
    std::string refusal;
    std::optional<std::string> refused_record;
};

// The --exit-codes convention the words ask for, read before the rest (so that a usage error is
// told in it); the programs' own table where they name none, or none it knows.
ExitConvention exit_convention_asked(int argc, const char* const* argv);
// Whether the words ask for --health-check, read likewise: a refused command line of a check
// still owes its caller the status line.
bool health_check_asked(int argc, const char* const* argv);

// `processors_usable` bounds --workers; `mix`: bench-stability's command line, with its own
// options. Reads nothing but its arguments.
ParsedCommandLine parse_command_line(int argc, const char* const* argv, const char* program_name,
                                     const char* version, int processors_usable,
                                     RunDesign design = RunDesign::WorkersPerView, bool mix = false);
