#pragma once

#include <benchmark/benchmark.h>

#include "core/kernel_table.h"
#include "core/tables.h"
#include "platform/fp_state.h"
#include "run/session/instruction_set.h"

// Readies the benchmark's thread for a kernel as the programs ready a worker: the worker
// floating-point state and the colour table. False, with the benchmark skipped, on a processor
// that cannot run the kernel.
inline bool setup(benchmark::State& state, const KernelEntry& entry) {
    if (!processor_runs(entry.needs)) {
        state.SkipWithError("this processor does not support the kernel's instruction set");
        return false;
    }
    enter_worker_fp_state();
    build_colour_lut();
    return true;
}
