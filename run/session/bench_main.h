#pragma once

#include <span>

#include "core/kernel_table.h"

// The shared body of every program, which names only its kernel: the command line, the
// processor check, the session's runs on the system platform and its reporters. Returns the
// process's exit code.
int bench_main(int argc, char** argv, const KernelEntry& kernel);

// bench-stability's body: `program` names the program (its kernel is not run), `kernels` the
// kernels it holds, in the order they take turns by default. Only the stability test runs.
int stability_main(int argc, char** argv, const KernelEntry& program, std::span<const KernelEntry> kernels);
