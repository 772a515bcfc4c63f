#pragma once

#include <string>
#include <vector>

#include "run/drive/stability_outcome.h"

enum class StabilityFinding {
    NoMiscount,
    SomeProcessors,   // a fault of those cores
    EveryProcessor,   // the build or the kernel, not a core
    OnlyProcessor,    // the one processor used: that core or the build, not told apart
    PassesOnly,       // pass totals wrong with every row right: not pinned on a core
    NotTested,        // no miscount where rows were checked, but some processors were not tested
};

struct StabilityVerdict {
    StabilityFinding finding = StabilityFinding::NoMiscount;
    std::vector<int> processors;  // with miscounts that were not injected, ascending
    std::vector<int> injected;    // with injected miscounts, ascending
    std::vector<int> untested;    // used but not tested (StabilityOutcome::untested)
    std::string text;             // the verdict line's words
};

// "0, 4, 7": processors as every stability line and refusal names them.
std::string processor_numbers(const std::vector<int>& ids);

// What the miscounts say of the processors `used`. Injected miscounts are told apart: they
// prove the check, not a fault. Processors `untested` are named, so that "no miscount" is never
// said of a processor that checked nothing.
// With a mix of `kernels_run` kernels, a processor whose miscounts all came under one kernel is
// said to fail under that kernel only.
StabilityVerdict stability_verdict(const std::vector<int>& used, const std::vector<RowMiscount>& miscounts,
                                   std::uint64_t pass_mismatches, const std::vector<int>& untested,
                                   std::size_t kernels_run = 1);
