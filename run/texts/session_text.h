#pragma once

#include <string>
#include <vector>

#include "run/result/session_facts.h"

// What is said on stderr about a session, each line without its newline; pure functions of the
// facts and what the runs did.

// After run `run` (from 1): why it has no score, or each pass that counted otherwise and that
// the score is not valid; then, with repeated runs and a score, the progress line.
std::vector<std::string> run_end_lines(const SessionFacts& facts, int run, const RunOutcome& outcome);

// The display went; the run went on without it. `report_written` tells whether the report is
// on stdout.
std::string display_lost_line(const char* program, bool report_written);

// One line for each condition that makes the score not comparable, and one when the scores of
// repeated runs spread too far.
std::vector<std::string> session_warnings(const SessionFacts& facts, const SessionResult& result);

// The one line that says what the series did, on what, and whether its counts were verified
// (`verdict`, preceded by the series' min, median, max and spread after repeated runs).
std::string summary_line(const SessionFacts& facts, const SessionResult& result, const char* verdict);
