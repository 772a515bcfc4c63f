/*
 * Boils one check down to a status line and an exit code. health_status_line() and
 * convention_code() both start from check_kind(), so the line's first word and the converted code
 * agree as long as both get the same own code. A fault's words come from the verdict's lists,
 * tried in a fixed order; an unknown's words follow the code itself. No state is shared between
 * calls.
 */
#include "run/texts/health_status.h"

#include <algorithm>
#include <cstdio>

#include "run/texts/exit_codes.h"
#include "run/texts/processor_list.h"

namespace {

// Sorts a copy of its own, because processor_list() joins only neighbours in the order given:
// 5,2,3,4 would read "5,2-4", sorted it reads "2-5".
std::string sorted_list(std::vector<int> ids) {
    std::sort(ids.begin(), ids.end());
    return processor_list(ids, ",");
}

// "KIND processors LIST WORDS", the words left out and then the list cut where the line would be
// too long.
std::string processors_line(const char* kind, const std::vector<int>& ids, const std::string& words) {
    std::string line = std::string(kind) + (ids.size() == 1 ? " processor " : " processors ") + sorted_list(ids);
    // The 1 is the blank before the words: "FAULT processors 2,5" with "miscounted" makes 20 + 1 +
    // 10 = 31 characters and stays whole.
    if (line.size() + 1 + words.size() <= kStatusLineMost) return line + " " + words;
    if (line.size() <= kStatusLineMost) return line;
    const std::size_t comma = line.rfind(',', kStatusLineMost - 3);
    return line.substr(0, comma) + ",...";
}

std::string cut(std::string line) {
    // With 80 as the most, 77 characters stay and the dots fill the rest; a line of exactly 80 is
    // left as it is.
    if (line.size() > kStatusLineMost) line = line.substr(0, kStatusLineMost - 3) + "...";
    return line;
}

// Injected miscounts leave the finding "no miscount" (they prove the check): the processors are
// read from the verdict's lists.
std::string fault_line(const StabilityVerdict& verdict, const StabilityOutcome& outcome) {
    // These two findings are told without a list, so they return before the lists below are looked
    // at.
    if (verdict.finding == StabilityFinding::EveryProcessor)
        return "FAULT every processor miscounted: the build or the kernel, not a core";
    if (verdict.finding == StabilityFinding::PassesOnly)
        return "FAULT pass totals wrong with every row right: no processor named";
    std::vector<int> ids = verdict.processors;
    ids.insert(ids.end(), verdict.injected.begin(), verdict.injected.end());
    if (!ids.empty()) {
        // ids is not empty here, so an empty verdict.processors means that all of them were
        // injected.
        const char* words = verdict.processors.empty() ? "miscounted, injected by --inject-fault"
                            : verdict.injected.empty() ? "miscounted"
                                                       : "miscounted, some injected by --inject-fault";
        return processors_line("FAULT", ids, words);
    }
    // Miscounts go first: a processor that hung is named only when no miscount, real or injected,
    // has a processor to name.
    if (!verdict.hung.empty()) return processors_line("FAULT", verdict.hung, "stopped making progress");
    if (verdict.finding == StabilityFinding::Stopped) {
        std::vector<int> stopped;
        for (const StoppedTurn& turn : outcome.stopped) stopped.push_back(turn.processor);
        return processors_line("FAULT", stopped, "under test when the machine stopped");
    }
    return cut("FAULT " + verdict.text);
}

}  // namespace

CheckKind check_kind(int own_code) {
    if (own_code == kExitVerified) return CheckKind::Ok;
    return own_code == kExitResultCheckFailed ? CheckKind::Fault : CheckKind::Unknown;
}

std::string health_status_line(const StabilityResult& result, int own_code) {
    const StabilityOutcome& outcome = result.outcome;
    switch (check_kind(own_code)) {
        case CheckKind::Ok: {
            char line[kStatusLineMost + 1];
            std::snprintf(line, sizeof line, "OK no miscount on %zu %s in %.1f s", result.processors.size(),
                          result.processors.size() == 1 ? "processor" : "processors",
                          static_cast<double>(outcome.elapsed_us) / 1e6);
            return line;
        }
        case CheckKind::Fault:
            return fault_line(result.verdict, outcome);
        case CheckKind::Unknown:
            break;
    }
    if (own_code == kExitProcessorsNotTested) return processors_line("UNKNOWN", outcome.untested, "not tested");
    // The signal is given as the reason only if the code says so too, as 143 does for signal 15
    // (128 + 15); an interrupted run with another code gets that code's words.
    if (outcome.end == StabilityEnd::Interrupted && own_code == 128 + outcome.signal)
        return "UNKNOWN interrupted by signal " + std::to_string(outcome.signal) + " before the check's end";
    if (own_code == kExitNoThreadOrMemory) return "UNKNOWN a worker thread could not be created or memory ran out";
    if (own_code == kExitReportNotWritten) return "UNKNOWN the record or the events could not be written";
    return "UNKNOWN exit " + std::to_string(own_code);
}

std::string busy_status_line(double waited_s) {
    char line[kStatusLineMost + 1];
    std::snprintf(line, sizeof line, "UNKNOWN busy: other runs held this machine for %.1f s, to its latest start",
                  waited_s);
    return line;
}

std::string usage_status_line(const std::string& refusal) { return cut("UNKNOWN usage: " + refusal); }

std::string unknown_status_line(const std::string& reason) { return cut("UNKNOWN " + reason); }

int convention_code(ExitConvention convention, int own_code) {
    // Both conversions go through the kind, so codes such as 4, 6 and 9 all become 3 for Monitor
    // and 2 for Problem.
    const CheckKind kind = check_kind(own_code);
    switch (convention) {
        case ExitConvention::Own:
            return own_code;
        case ExitConvention::Monitor:
            return kind == CheckKind::Ok ? 0 : kind == CheckKind::Fault ? 2 : 3;
        case ExitConvention::Problem:
            return kind == CheckKind::Ok ? 0 : kind == CheckKind::Fault ? 1 : 2;
    }
    return own_code;
}
