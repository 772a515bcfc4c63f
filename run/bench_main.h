#pragma once

#include "core/kernel_table.h"

// Exit codes of every program.
inline constexpr int kExitVerified = 0;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitResultCheckFailed = 3;
inline constexpr int kExitWorkerNotCreated = 4;
inline constexpr int kExitTooShortToTime = 5;
inline constexpr int kExitReportNotWritten = 6;  // the report, or the --json record, could not be written
inline constexpr int kExitInstructionSetMissing = 8;

// The shared body of every program, which names only its kernel: the command line, the runs on
// the system platform, the result check, the warnings and the summary line on stderr, and the
// record. Returns the process's exit code.
int bench_main(int argc, char** argv, const KernelEntry& kernel);
