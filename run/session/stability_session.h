#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/kernel_table.h"
#include "run/drive/stability_driver.h"
#include "run/result/session_facts.h"
#include "run/session/options.h"
#include "run/session/stability_reporters.h"

// A session's stability mode, between the session's record opening and its record: the
// processors checked against the mask and the events file opened, the stop signals caught, the
// driver's run with its reporters (the intervals kept for the record), then stdout's two lines
// (the rate over the whole run), the table, the conditions' warnings, the summary and the
// verdict on stderr, and the events' end.
class StabilitySession {
public:
    StabilitySession(const KernelEntry& kernel, const BenchOptions& options, const SessionFacts& facts,
                     const StabilityPlatform& platform);

    // The checks before anything runs. Nullopt when the run can go ahead; else the reason it
    // cannot (exit code 2), said on stderr already.
    std::optional<std::string> prepare();

    // The run and what it says on stdout and stderr. Memory that runs out during the run ends it
    // (StabilityEnd::OutOfMemory, its line said here); memory that runs out while it is said
    // cuts the saying short (said_in_full()).
    StabilityResult run();

    // The events' last lines (the summaries of miscounts beyond the details, then the end with
    // the session's exit code), before the record, so that the record's code is the process's:
    // returns `exit_code`, or the code for events that could not be written, whose reason it
    // puts in `result`.
    int end(StabilityResult& result, int exit_code);

    // --health-check: the rows stop at `us` of the run's clock, mid-view; 0: never.
    void end_by(std::uint64_t us) { end_by_us_ = us; }
    // Asked once the run has ended: true adds the warning that another run shared the machine.
    void see_others(std::function<bool()> others) { others_ = std::move(others); }

    // The conditions that make the run's rates not comparable, as run() said them.
    const std::vector<std::string>& warnings() const { return warnings_; }
    // False when memory ran out while run() said what the run measured.
    bool said_in_full() const { return said_in_full_; }

private:
    const KernelEntry& kernel_;
    BenchOptions options_;
    const SessionFacts& facts_;
    StabilityPlatform platform_;
    std::unique_ptr<EventsReporter> events_;
    std::vector<std::string> warnings_;
    bool said_in_full_ = true;
    std::uint64_t part_elapsed_us_ = 0;
    std::uint64_t end_by_us_ = 0;
    std::function<bool()> others_;  // this part's of a resumed run; the whole run's otherwise
};

// The system's services for either mode; the standard run uses its `run`.
StabilityPlatform system_stability_platform();
