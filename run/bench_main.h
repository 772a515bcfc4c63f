#pragma once

#include "core/kernel_table.h"
#include "run/exit_status.h"

// The shared body of every program, which names only its kernel: the command line, the runs on
// the system platform, the result check, the warnings and the summary line on stderr, and the
// record. Returns the process's exit code.
int bench_main(int argc, char** argv, const KernelEntry& kernel);
