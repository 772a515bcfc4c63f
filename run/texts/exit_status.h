#pragma once

#include <string>

#include "run/result/session_facts.h"
#include "run/texts/exit_codes.h"

struct ExitStatus {
    int code;
    const char* verdict;  // the summary line's last words
};

// What the counts and scores of one series say: 3, 4, 5 or 0, with the verdict's words.
ExitStatus series_status(const SeriesTotal& total);

// What a session ends with. A series without a valid score says so first (3, 4, 5); a verified
// one whose report did not reach stdout's reader is not a success (6); one that verified but
// lost its display says only that (7). The verdict speaks of the counts alone.
ExitStatus exit_status(const SessionResult& result);

// The exit code of either mode. A stability run: 3 for any miscount or a processor that stopped
// making progress, else 128 + n after signal n, else 4 when a worker could not be created or
// memory ran out, else 9 when a processor was not tested, else 0; 6 in place of 0 when its
// report did not reach stdout's reader. A standard run: exit_status()'s code.
int exit_code(const ModeResult& result);

// The verdict as one published word, for programs that read records and metrics: a stability
// run's finding (stability_finding_name()); a standard run's "verified" (every pass counted
// right, also with exit code 6 or 7), "miscount" (3) or "no-score" (4, 5); nullptr for a session
// that ended before any run.
const char* verdict_kind(const ModeResult& result);
// A standard run's word for the code of its series (series_status()) or session (exit_status()).
const char* standard_verdict_kind(int code);

// The code once a result (the report or the record) could not be written: 6, unless the code
// already says the score is not valid or missing (3, 4, 5).
int after_delivery_failure(int code);

// What the record gives as the reason for `code` when the session ended by itself; empty for 0.
// Memory that ran out has reasons of its own (kOutOfMemoryBeforeRuns, kOutOfMemoryAfterRuns).
const char* exit_reason(int code);
// The same for a session of either mode: a stability run's 3 and 128 + n have their own words.
std::string exit_reason(const ModeResult& result, int code);
inline constexpr char kOutOfMemoryBeforeRuns[] = "out of memory before the runs; no score";
inline constexpr char kOutOfMemoryAfterRuns[] = "out of memory after the runs; the summary or the record is incomplete";
// A stability run's: the run ended where memory ran out.
inline constexpr char kOutOfMemoryDuringRun[] = "out of memory during the run; it ended there";
