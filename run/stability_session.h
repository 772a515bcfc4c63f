#pragma once

#include "core/kernel_table.h"
#include "run/bench_session.h"
#include "run/stability_driver.h"

// A stability run from the events file's opening to the record: the driver's run with its
// reporters, then stdout's two lines (the rate over the whole run), the table, the summary and
// the verdict on stderr, the events' end and the record. Returns the exit code: 3 for any
// miscount, else 128 + n after signal n, else 4 when a worker could not be created, else 0;
// 6 in place of 0 when a result could not be written. `platform` is the system's, or a test's.
int run_stability_session(const KernelEntry& kernel, BenchSession& session, const StabilityPlatform& platform);

// The system's services for the stability run.
StabilityPlatform system_stability_platform();
