#pragma once

#include "core/kernel_table.h"

// Whether this processor and its operating system can run code built for `set`; x87 and SSE2
// are on every x86-64 processor.
bool processor_runs(InstructionSet set);

// For a program whose instruction set this processor lacks: the program of the kernel table's
// entry with the widest instruction set below the missing one that the processor runs.
const char* program_instead(InstructionSet missing);
// The same, with `runs` in place of processor_runs.
const char* program_instead(InstructionSet missing, bool (*runs)(InstructionSet set));

// "x87", "SSE2", "AVX2", "AVX-512"; "NEON", "SVE".
const char* instruction_set_name(InstructionSet set);
