#pragma once

#include <memory>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include "core/kernel_table.h"
#include "platform/measuring_conditions.h"
#include "platform/process_times.h"
#include "platform/record_file.h"
#include "run/json_record.h"
#include "run/options.h"
#include "run/run_driver.h"

// What the options and the measuring conditions add around the driver's runs: the conditions
// read before the first run, /proc/stat read around each timed region, the progress lines, the
// warnings, the series in the summary and the --json record. Everything here lies outside the
// timed regions.
class BenchSession {
public:
    BenchSession(const KernelEntry& kernel, const BenchOptions& options, const char* version);

    // Opens the record's file when --json asked for one; false, with one line on stderr, when
    // it cannot be written. Called first, before anything runs: from here on every outcome
    // leaves a record.
    bool open_record();

    // Reads the measuring conditions, once, before the first run.
    void read_conditions();

    // The runs to ask of the driver, with this session's readings and progress lines.
    RunSeries series();

    // After the runs, on stderr: one line for each condition that makes the score not
    // comparable, and one when the scores spread too far.
    void print_warnings(const SeriesOutcome& outcome);

    // The summary line's verdict, preceded by the series' min, median, max and spread when
    // there was more than one run.
    std::string verdict(const SeriesOutcome& outcome, const std::string& verdict) const;

    // Writes the record, if one was asked for. Returns `exit_code`, or the code for a record
    // that could not be written (said on stderr).
    int finish(const SeriesOutcome& outcome, int exit_code);

    // The record of a program that ended before any run (`reason` says why); returns
    // `exit_code`, or the code for a record that could not be written.
    int finish_without_runs(int exit_code, const char* reason);

    // The record once memory ran out, formed without allocating: the outcome and the runs so
    // far, if any, without the conditions. Returns like finish().
    int finish_out_of_memory(int exit_code, const char* reason, const SeriesOutcome* outcome);

private:
    BenchRecord invocation_record(int exit_code, const char* reason) const;
    void add_runs(BenchRecord& record, const SeriesOutcome& outcome) const;
    int write_record(std::string_view text, int exit_code);

    const KernelEntry& kernel_;
    BenchOptions options_;
    std::string version_;
    std::string utc_time_;
    MeasuringConditions conditions_;
    std::vector<int> worker_processors_;
    std::map<int, ProcessorTimes> times_before_;
    std::vector<std::optional<double>> steal_shares_;
    ProcessTimes process_before_;
    std::uint64_t clock_before_us_ = 0;
    struct ProcessorUse {
        std::optional<double> cpu_share;
        std::uint64_t involuntary_switches = 0;
    };
    std::vector<ProcessorUse> processor_use_;
    std::vector<std::string> warnings_;
    std::unique_ptr<RecordFile> record_file_;
};
