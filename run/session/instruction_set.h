#pragma once

#include "core/kernel_table.h"

// Whether this processor and its operating system can run code built for `set`; x87 and SSE2
// are on every x86-64 processor.
bool processor_runs(InstructionSet set);

// The widest of the other programs this processor runs, for a program it cannot run.
const char* program_instead(InstructionSet missing);

// "x87", "SSE2", "AVX2", "AVX-512".
const char* instruction_set_name(InstructionSet set);
