#pragma once

#include "run/session/reporter.h"

// What a person reads: on stdout the caption and the report line; on stderr the lines after
// each run, the display-lost line, the warnings and the summary.
class TerminalReporter : public Reporter {
public:
    void run_ended(const SessionFacts& facts, int run, const RunOutcome& outcome) override;
    bool report_ready(const SessionFacts& facts, const SeriesOutcome& series) override;
    // A stability run's lines are said as it goes (StabilitySession): nothing more here.
    int session_ended(const SessionFacts& facts, const ModeResult& result, const std::vector<std::string>& warnings,
                      int exit_code) override;
};
