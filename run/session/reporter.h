#pragma once

#include <string>
#include <vector>

#include "run/result/session_facts.h"

// One output of a session: it is told what happened, in order, and says it its own way (the
// terminal's lines, the --json record; an event stream or a table would be others). The first
// two are told of a standard run's runs only; every output is told of either mode's end. Nothing
// here runs inside a timed region.
class Reporter {
public:
    virtual ~Reporter() = default;
    // After run `run` (from 1), whatever its end.
    virtual void run_ended(const SessionFacts&, int /*run*/, const RunOutcome&) {}
    // The series completed: the display has been given back and the box has not yet shown the
    // report. False when the report did not reach this output's reader.
    virtual bool report_ready(const SessionFacts&, const SeriesOutcome&) { return true; }
    // The session's end in either mode: a standard run's after the box and the display's end, a
    // stability run's after its table and verdict. `exit_code` is the session's so far. Returns
    // it, or the code for a result this output could not deliver.
    virtual int session_ended(const SessionFacts&, const ModeResult&, const std::vector<std::string>& /*warnings*/,
                              int exit_code) {
        return exit_code;
    }
};
