#pragma once

#include "run/run_driver.h"

// Exit codes of both programs.
inline constexpr int kExitWorkerNotCreated = 4;
inline constexpr int kExitTooShortToTime = 5;

// The shared body of both programs: the run on the system platform, then the summary line on
// stderr. Returns the process's exit code.
int bench_main(int argc, char** argv, const Program& program);

// One line for stderr that says what the run did and on what.
void print_run_summary(const Program& program, const RunOutcome& outcome);
