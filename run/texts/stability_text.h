#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run/drive/stability_outcome.h"
#include "run/drive/stability_plan.h"

// What a stability run says on stderr.

// "0:01:05 elapsed, 37 passes, 0 miscounts, 1712.3 M iterations/s[, processor 3]".
std::string progress_text(const StabilityProgress& progress);

// The line that names one miscounted row as soon as it is seen.
std::string miscount_line(const char* program, const RowMiscount& miscount, const ProcessorPlace& place);

// The line said at once when a view meant for `processor` ran elsewhere.
std::string processor_lost_line(const char* program, double seconds, int processor, bool pin_failed);

// The line said at once when the watchdog gave up on a stuck worker.
std::string processor_stopped_line(const char* program, const HungTurn& stopped);

// One row per processor used: place, rows checked, miscounts, and where known its one-core
// rate, highest clock and temperature and machine checks; per-core, ranked by that rate. A
// column no processor has a value for is left out. No passes: a pass spreads over processors,
// and theirs would add up to more than the run's.
std::string processor_table(const StabilityOutcome& outcome);

// One line per processor that miscounted or stopped, after the table, for a person to paste into a report
// of it: the processor, its core and package, the kernel, what happened and when (seconds into
// the run and UTC).
std::vector<std::string> failure_lines(const char* program, const char* kernel, const StabilityOutcome& outcome);

// "bench-fpu: 120.0 s, 9 passes, 43200 rows checked, 0 miscounts[, interrupted by signal 15
// with 3 of the 8 listed processors tested]".
std::string stability_summary(const char* program, const StabilityOutcome& outcome);
