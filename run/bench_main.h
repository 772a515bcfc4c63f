#pragma once

#include "core/kernel_table.h"
#include "run/bench_session.h"
#include "run/exit_status.h"

// The shared body of every program, which names only its kernel: the command line, the runs on
// the system platform, the result check, the warnings and the summary line on stderr, and the
// record. Returns the process's exit code.
int bench_main(int argc, char** argv, const KernelEntry& kernel);

// After the runs: the warnings and the summary line on stderr, and the record. Returns the exit
// code, which memory that runs out here can only raise to "not delivered", never hide.
int finish_session(BenchSession& session, const SeriesOutcome& series, const char* program);
