#pragma once

#include "run/run_driver.h"

// Exit codes of both programs.
inline constexpr int kExitVerified = 0;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitResultCheckFailed = 3;
inline constexpr int kExitWorkerNotCreated = 4;
inline constexpr int kExitTooShortToTime = 5;
inline constexpr int kExitInstructionSetMissing = 8;

// The shared body of both programs: the command line (--help, --version; nothing else is
// taken), the run on the system platform, the result check and the summary line on stderr.
// Returns the process's exit code.
int bench_main(int argc, char** argv, const Program& program);
