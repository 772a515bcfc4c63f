#pragma once

#include "run/run_outcome.h"

// Exit codes of every program.
inline constexpr int kExitVerified = 0;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitResultCheckFailed = 3;
inline constexpr int kExitNoThreadOrMemory = 4;  // a worker thread, or memory before the runs, could not be had
inline constexpr int kExitTooShortToTime = 5;
inline constexpr int kExitReportNotWritten = 6;  // a result (report, text, record) did not reach its reader
inline constexpr int kExitDisplayLost = 7;
inline constexpr int kExitInstructionSetMissing = 8;

struct ExitStatus {
    int code;
    const char* verdict;  // the summary line's last words
};

// What a run ends with. A run without a valid score says so first (3, 4, 5); a verified run
// whose report did not reach stdout's reader is not a success (6); one that verified but lost
// its display says only that (7). The verdict speaks of the counts alone.
ExitStatus exit_status(const RunOutcome& outcome);

// The code once a result (the report or the record) could not be written: 6, unless the code
// already says the score is not valid or missing (3, 4, 5).
int after_delivery_failure(int code);

// What the record gives as the reason for `code` when the run ended by itself; empty for 0.
// Memory that ran out has reasons of its own (kOutOfMemoryBeforeRuns, kOutOfMemoryAfterRuns).
const char* exit_reason(int code);
inline constexpr char kOutOfMemoryBeforeRuns[] = "out of memory before the runs; no score";
inline constexpr char kOutOfMemoryAfterRuns[] = "out of memory after the runs; the summary or the record is incomplete";
