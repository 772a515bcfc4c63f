/*
 * Turns a verdict's finding into the word that records carry; the switch has no default, so a
 * compiler can warn of an enumerator left out.
 */
#include "run/result/stability_finding.h"

const char* stability_finding_name(StabilityFinding finding) {
    switch (finding) {
        case StabilityFinding::NoMiscount: return "no-miscount";
        case StabilityFinding::SomeProcessors: return "some-processors";
        case StabilityFinding::EveryProcessor: return "every-processor";
        case StabilityFinding::OnlyProcessor: return "only-processor";
        case StabilityFinding::PassesOnly: return "passes-only";
        case StabilityFinding::NotTested: return "not-tested";
        case StabilityFinding::Hung: return "hung";
        case StabilityFinding::Stopped: return "stopped";
    }
    // Reached only with a value that is no enumerator.
    return "unknown";
}
