#pragma once

#include "core/kernel_table.h"
#include "run/drive/run_outcome.h"

// A run of bench-sse2 as the driver leaves it when every count was right.
inline RunOutcome verified_sse2_run() {
    RunOutcome run;
    run.score = 14152944;
    run.pass_totals.fill(kSse2Kernel.pass_iterations);
    run.iterations = std::uint64_t{kPassCount} * kSse2Kernel.pass_iterations;
    run.elapsed_ms = 352;
    run.frames_rendered = 40;
    run.workers_pinned = 16;
    return run;
}
