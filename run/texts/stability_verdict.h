#pragma once

#include <string>
#include <vector>

#include "run/drive/stability_outcome.h"
#include "run/result/stability_finding.h"

// "0, 4, 7": processors as every stability line and refusal names them.
std::string processor_numbers(const std::vector<int>& ids);

// What the miscounts say of the processors `used`. Injected miscounts are told apart: they
// prove the check, not a fault. Processors `untested` are named, so that "no miscount" is never
// said of a processor that checked nothing.
// With a mix of `kernels_run` kernels, a processor whose miscounts all came under one kernel is
// said to fail under that kernel only.
// A resumed run's turns that the machine stopped in come first, each its own finding; then the
// processors `hung` (stopped making progress): a hang is the larger fault, and the rest of the
// verdict covers the rows checked before it.
StabilityVerdict stability_verdict(const std::vector<int>& used, const std::vector<RowMiscount>& miscounts,
                                   std::uint64_t pass_mismatches, const std::vector<int>& untested,
                                   std::size_t kernels_run = 1, const std::vector<StoppedTurn>& stopped = {},
                                   const std::vector<int>& hung = {});

// "the machine stopped while processor 1 was under test (view 3, pass 2, at 11.000 s)", from
// its last interval in the turn, or the turn's begin where none came.
std::string stopped_text(const StoppedTurn& turn);
