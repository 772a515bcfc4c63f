#pragma once

#include "core/kernel_table.h"

// The shared body of every program, which names only its kernel: the command line, the
// processor check, the session's runs on the system platform and its reporters. Returns the
// process's exit code.
int bench_main(int argc, char** argv, const KernelEntry& kernel);
