#pragma once

#include <memory>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include "core/kernel_table.h"
#include "platform/measuring_conditions.h"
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
    // it cannot be written. Called before anything runs.
    bool open_record();

    // The runs to ask of the driver, with this session's readings and progress lines.
    RunSeries series();

    // After the runs, on stderr: one line for each condition that makes the score not
    // comparable, and one when the scores spread too far.
    void print_warnings(const SeriesOutcome& outcome);

    // The summary line's verdict, preceded by the series' min, median, max and spread when
    // there was more than one run.
    std::string verdict(const SeriesOutcome& outcome, const std::string& verdict) const;

    const BenchOptions& options() const { return options_; }
    const std::vector<int>& used_processors() const { return worker_processors_; }
    // Checks the stability options' processors against the process's mask and fills the
    // default --per-core list; the reason, when they cannot be run.
    std::optional<std::string> check_stability_processors();
    // A stability run's section of the record, and whether its counts verified.
    void set_stability_record(nlohmann::ordered_json section, bool verified);

    // Writes the record, if one was asked for. Returns `exit_code`, or the code for a record
    // that could not be written (said on stderr).
    int finish(const SeriesOutcome& outcome, int exit_code);

private:
    const KernelEntry& kernel_;
    BenchOptions options_;
    std::string version_;
    std::string utc_time_;
    MeasuringConditions conditions_;
    std::vector<int> worker_processors_;
    std::map<int, ProcessorTimes> times_before_;
    std::vector<std::optional<double>> steal_shares_;
    std::vector<std::string> warnings_;
    std::unique_ptr<RecordFile> record_file_;
    std::optional<nlohmann::ordered_json> stability_;
    bool stability_verified_ = false;
};
