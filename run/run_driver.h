#pragma once

#include "core/kernel_table.h"
#include "run/run_outcome.h"
#include "run/run_platform.h"

// The program's whole course: display, colour table, lock, real-time class, the timed five
// passes over the views 7..0, the result check, score, unlock and report. A failed check is
// said on stderr before the report is shown. Returns after the report was dismissed.
RunOutcome run_benchmark(const KernelEntry& kernel, const RunPlatform& platform);

// Renders the view in run_state.view_index with sixteen fresh workers and returns when all of
// them have ended. False when not all sixteen could be created (those that were are still run
// to their end and joined). `pinned` receives how many were bound to their own processor.
bool run_view(const RunPlatform& platform, int& pinned);
