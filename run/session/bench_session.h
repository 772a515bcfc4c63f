#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/kernel_table.h"
#include "platform/measuring_conditions.h"
#include "platform/process_times.h"
#include "platform/run_lock.h"
#include "run/drive/run_driver.h"
#include "run/drive/stability_driver.h"
#include "run/result/session_facts.h"
#include "run/session/options.h"
#include "run/session/metrics_reporter.h"
#include "run/session/record_reporter.h"
#include "run/session/reporter.h"

// A session from the command line's options to the exit code, in either mode, around the
// driver's runs: the facts read once before the first run, the record opened before anything
// runs and written once at the end, /proc/stat read around each timed region, and the reporters
// that say what happened. Everything here lies outside the timed regions.
class BenchSession {
public:
    BenchSession(const KernelEntry& kernel, const BenchOptions& options, const char* version);

    // Opens the record's file when --json asked for one, and the metrics' for --prometheus;
    // false, with one line on stderr, when one cannot be written. Called first, before anything
    // runs: from here on every outcome leaves a record and metrics.
    bool open_record();

    // Reads the measuring conditions, once, before the first run.
    void read_conditions();

    // The record of a program that ended before any run (`reason` says why); returns
    // `exit_code`, or the code for a record that could not be written.
    int ended_before_runs(int exit_code, const char* reason);

    // The record of a command line refused before the session began: only the program, the host
    // and `reason`. Returns exit code 2.
    int refused(const std::string& reason);

    // The record once memory ran out, formed without allocating: the outcome and the runs so
    // far (`series`, when there were runs), without the conditions. Returns like finish().
    int out_of_memory(int exit_code, const char* reason, const SeriesOutcome* series);

    // The mode the command line asked for, on `platform` (a standard run uses its `run`), from
    // its first check to the record. Returns the exit code.
    int run(const StabilityPlatform& platform);

    // The runs to ask of the driver, with this session's readings and its reporters told of
    // each run's end.
    RunSeries series();

    // The closing sequence once the driver is done: the display given back, the report to
    // every reporter, then in the box (a series without a score has none); the display's
    // connection is read last.
    SessionResult present(SeriesOutcome series);

    // The warnings, the summary and the record. Returns the exit code, which memory that runs
    // out here can only raise to "not delivered", never hide.
    int finish(const SessionResult& result);

    // bench-stability: the kernels of the mix, and the stability options settled for them.
    void use_mix(std::vector<const KernelEntry*> kernels, const StabilityOptions& settled) {
        facts_.mix_kernels = std::move(kernels);
        options_.stability = settled;
    }

    const SessionFacts& facts() const { return facts_; }

private:
    int run_standard(const RunPlatform& platform);
    int run_stability(const StabilityPlatform& platform);
    int run_scaling(const RunPlatform& platform);
    // --health-check: waits for the machine up to the latest start the deadline leaves and fits
    // the check's time to it. False, with the busy check's code in `code`, when the wait ran out.
    bool fit_health_check(std::uint64_t& end_by_us, int& code);
    // out_of_memory() without the runs of a standard series, for a stability run.
    int out_of_memory_record(int exit_code, const char* reason);
    bool open_metrics();

    BenchOptions options_;
    SessionFacts facts_;
    std::map<int, ProcessorTimes> times_before_;
    ProcessTimes process_before_;
    std::uint64_t clock_before_us_ = 0;
    std::vector<TimedRegionReading> readings_;
    std::vector<std::unique_ptr<Reporter>> reporters_;
    RecordReporter* record_ = nullptr;  // among the reporters, when --json asked for one
    std::unique_ptr<RunLock> lock_;    // held shared from the runs to the record
    bool others_seen_ = false;         // another run held the lock at this one's start or end
    MetricsReporter* metrics_ = nullptr;  // among the reporters, last, when --prometheus asked for them
};
