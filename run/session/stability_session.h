#pragma once

#include "core/kernel_table.h"
#include "run/drive/stability_driver.h"
#include "run/result/session_facts.h"
#include "run/session/options.h"

// A stability run from its checks to the record: the processors checked against the mask (exit
// 2 before anything runs), the events and record files opened, the stop signals caught, the
// driver's run with its reporters, then stdout's two lines (the rate over the whole run), the
// table, the summary and the verdict on stderr, the events' end and the record. Returns the exit
// code: 3 for any miscount, else 128 + n after signal n, else 4 when a worker could not be
// created, else 0; 6 in place of 0 when a result could not be written.
int run_stability_session(const KernelEntry& kernel, BenchOptions options, const SessionFacts& facts,
                          const StabilityPlatform& platform);

// The system's services for the stability run.
StabilityPlatform system_stability_platform();
