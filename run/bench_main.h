#pragma once

#include "core/kernel_table.h"

// Exit codes of every program.
inline constexpr int kExitVerified = 0;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitResultCheckFailed = 3;
inline constexpr int kExitWorkerNotCreated = 4;
inline constexpr int kExitTooShortToTime = 5;

// The shared body of every program, which names only its kernel: the command line (--help,
// --version; nothing else is taken), the run on the system platform, the result check and the
// summary line on stderr. Returns the process's exit code.
int bench_main(int argc, char** argv, const KernelEntry& kernel);
