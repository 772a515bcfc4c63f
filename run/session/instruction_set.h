#pragma once

#include "core/kernel_table.h"

// Whether this processor and its operating system can run code built for `set`; x87 and SSE2
// are on every x86-64 processor.
bool processor_runs(InstructionSet set);

// "x87", "SSE2", "AVX2".
const char* instruction_set_name(InstructionSet set);
