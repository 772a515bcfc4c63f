#pragma once

#include <string>
#include <vector>

// What a stability run's counts say, derived once after the run (run/texts/stability_verdict.h)
// and read by everything that tells it: stderr, the events' end and the record.
enum class StabilityFinding {
    NoMiscount,
    SomeProcessors,   // a fault of those cores
    EveryProcessor,   // the build or the kernel, not a core
    OnlyProcessor,    // the one processor used: that core or the build, not told apart
    PassesOnly,       // pass totals wrong with every row right: not pinned on a core
    NotTested,        // no miscount where rows were checked, but some processors were not tested
    Hung,             // no miscount, but a processor stopped making progress (a hang)
    Stopped,          // no miscount, but the machine stopped while a processor was under test (--resume)
};

// The finding as records and metrics name it, one word each: "no-miscount", "some-processors",
// "every-processor", "only-processor", "passes-only", "not-tested", "hung", "stopped". Programs that read
// records switch on these, so they never change once published.
const char* stability_finding_name(StabilityFinding finding);

struct StabilityVerdict {
    StabilityFinding finding = StabilityFinding::NoMiscount;
    std::vector<int> processors;  // with miscounts that were not injected, ascending
    std::vector<int> injected;    // with injected miscounts, ascending
    std::vector<int> untested;    // used but not tested (StabilityOutcome::untested)
    std::vector<int> hung;        // whose workers the watchdog gave up on, in that order
    std::string text;             // the verdict line's words
};
