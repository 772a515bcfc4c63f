#pragma once

// Exit codes of every program.
inline constexpr int kExitVerified = 0;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitResultCheckFailed = 3;
inline constexpr int kExitNoThreadOrMemory = 4;  // a worker thread, or memory before the runs, could not be had
inline constexpr int kExitTooShortToTime = 5;
inline constexpr int kExitReportNotWritten = 6;  // a result (report, text, record) did not reach its reader
inline constexpr int kExitDisplayLost = 7;
inline constexpr int kExitInstructionSetMissing = 8;
// A stability run: a processor asked for was not tested (offline at the start, which the
// options refuse with 2, or its pin failed during the run); the verdict names it.
inline constexpr int kExitProcessorsNotTested = 9;
// --health-check: other runs held the machine up to the check's latest start; nothing was tested.
inline constexpr int kExitMachineBusy = 10;
