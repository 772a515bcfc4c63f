#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/kernel_table.h"
#include "platform/measuring_conditions.h"
#include "run/drive/run_driver.h"
#include "run/result/session_facts.h"
#include "run/session/options.h"
#include "run/session/reporter.h"

// A session from the command line's options to the exit code, around the driver's runs: the
// facts read once before the first run, /proc/stat read around each timed region, and the
// reporters that say what happened. Everything here lies outside the timed regions.
class BenchSession {
public:
    BenchSession(const KernelEntry& kernel, const BenchOptions& options, const char* version);

    // Opens the record's file when --json asked for one; false, with one line on stderr, when
    // it cannot be written. Called before anything runs.
    bool open_record();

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

    const SessionFacts& facts() const { return facts_; }

private:
    BenchOptions options_;
    SessionFacts facts_;
    std::map<int, ProcessorTimes> times_before_;
    std::vector<std::optional<double>> steal_shares_;
    std::vector<std::unique_ptr<Reporter>> reporters_;
};
