/*
 * Maps what a session measured and delivered to its exit code, to the sentence that explains the
 * code and to the kind of verdict. The public functions take either mode's result and dispatch
 * with std::visit to the overload for that mode. Codes are ranked: a failed result check comes
 * first, then a run that could not finish, and failed delivery only replaces a code that says the
 * measurement was good. The reason is looked up from a code passed in, so the caller must pass the
 * one the process ends with.
 */
#include "run/texts/exit_status.h"

ExitStatus series_status(const SeriesTotal& total) {
    // A series may have miscounted in one run before a later one could not be timed.
    if (!total.every_mismatch.empty()) return {kExitResultCheckFailed, "result check FAILED"};
    // Reached only without a mismatch. Completed leaves the switch for the verified return below.
    switch (total.first_failure) {
        case RunStatus::WorkerNotCreated:
            return {kExitNoThreadOrMemory, "no score (a worker could not be created)"};
        case RunStatus::TooShortToTime:
            return {kExitTooShortToTime, "no score (too short to time)"};
        case RunStatus::Completed:
            break;
    }
    return {kExitVerified, "verified"};
}

ExitStatus exit_status(const SessionResult& result) {
    // The report line's own series decides first; the curve is looked at only when that series
    // verified.
    ExitStatus status = series_status(result.series.total);
    // A scaling curve's other points count as the report line's series does: a miscount at any
    // worker count is this machine's.
    if (status.code == kExitVerified && result.scaling) {
        for (const ScalingPoint& point : result.scaling->points) {
            // The first point that failed gives the status, and the search stops there.
            if (const ExitStatus at_point = series_status(point.total); at_point.code != kExitVerified) {
                status = at_point;
                break;
            }
        }
    }
    // From here on the measurement is good and only its delivery can fail. The verdict therefore
    // stays "verified" while the code changes, and an unwritten report outranks a lost display.
    if (status.code != kExitVerified) return status;
    if (!result.report_written) return {kExitReportNotWritten, "verified"};
    if (result.display_lost) return {kExitDisplayLost, "verified"};
    return {kExitVerified, "verified"};
}

namespace {

// One overload per mode: a mode without one does not compile.
int mode_code(const SessionResult& result) { return exit_status(result).code; }

// The order of the tests is the ranking. A run with a miscount that is then stopped by signal 2
// gives 3; without the miscount it gives 130. Untested processors count only when nothing above
// them applies.
int mode_code(const StabilityResult& result) {
    const StabilityOutcome& outcome = result.outcome;
    int code = kExitVerified;
    // A machine that stopped under a processor's turn, or a processor that stopped making progress,
    // fails it as a miscount does.
    if (!outcome.miscounts.empty() || outcome.pass_mismatches > 0 || !outcome.stopped.empty() || !outcome.hung.empty())
        code = kExitResultCheckFailed;
    else if (outcome.end == StabilityEnd::Interrupted) code = 128 + outcome.signal;
    else if (outcome.end == StabilityEnd::WorkerNotCreated || outcome.end == StabilityEnd::OutOfMemory)
        code = kExitNoThreadOrMemory;
    else if (!outcome.untested.empty()) code = kExitProcessorsNotTested;
    // An unwritten report turns 0 into 6 but leaves a 3 or a 130 as it is.
    return result.report_written ? code : after_delivery_failure(code);
}

std::string mode_reason(const SessionResult& result, int code) {
    // The report line's series verified but another count of the curve did not: say which, as the
    // report line alone would not.
    if (result.scaling && code != kExitVerified && series_status(result.series.total).code == kExitVerified) {
        // Finds the first point whose own status has this code. A delivery code such as 6 matches
        // no point, because series_status() never returns it, and falls through to the plain
        // reason.
        for (const ScalingPoint& point : result.scaling->points) {
            if (series_status(point.total).code == code)
                return exit_reason(code) + std::string(" (at ") + std::to_string(point.workers) +
                       " workers of the scaling curve)";
        }
    }
    return exit_reason(code);
}

// The code may come from a later step than the outcome, such as events that could not be written,
// so the branches test the code together with the outcome before they name a cause.
std::string mode_reason(const StabilityResult& result, int code) {
    const StabilityOutcome& outcome = result.outcome;
    // Without miscounts or mismatches, code 3 can only come from a stopped machine or a hung
    // processor. The stop is the one named when both occurred.
    if (code == kExitResultCheckFailed && outcome.miscounts.empty() && outcome.pass_mismatches == 0)
        return outcome.stopped.empty() ? "a processor stopped making progress during its turn"
                                       : "the machine stopped while a processor was under test";
    if (code == kExitResultCheckFailed) return "the result check failed: a row or a pass counted otherwise";
    // If the report was written, the events' error is the whole reason; if not, both failures are
    // said, joined by a semicolon.
    if (code == kExitReportNotWritten && !result.events_error.empty())
        return result.report_written ? result.events_error : exit_reason(code) + std::string("; ") + result.events_error;
    if (outcome.end == StabilityEnd::Interrupted && code == 128 + outcome.signal)
        return "interrupted by signal " + std::to_string(outcome.signal);
    if (outcome.end == StabilityEnd::OutOfMemory && code == kExitNoThreadOrMemory) return kOutOfMemoryDuringRun;
    return exit_reason(code);
}

// Null when no run took place, so callers must allow for a missing kind.
const char* mode_verdict_kind(const SessionResult& result) {
    return result.series.runs.empty() ? nullptr : standard_verdict_kind(exit_status(result).code);
}

const char* mode_verdict_kind(const StabilityResult& result) { return stability_finding_name(result.verdict.finding); }

}  // namespace

// Codes 6 and 7 fall to the default on purpose: the score was verified even though its delivery or
// the display failed.
const char* standard_verdict_kind(int code) {
    switch (code) {
        case kExitResultCheckFailed: return "miscount";
        case kExitNoThreadOrMemory:
        case kExitTooShortToTime: return "no-score";
        default: return "verified";
    }
}

const char* verdict_kind(const ModeResult& result) {
    return std::visit([](const auto& mode) { return mode_verdict_kind(mode); }, result);
}

int exit_code(const ModeResult& result) {
    return std::visit([](const auto& mode) { return mode_code(mode); }, result);
}

// Only 0 and 7 give way to 6, since neither says anything against the measurement; codes such as
// 3, 4 or 130 are kept because they tell more.
int after_delivery_failure(int code) {
    return code == kExitVerified || code == kExitDisplayLost ? kExitReportNotWritten : code;
}

// A code without a text here gives an empty string and not null, so the result can be put into a
// std::string directly. Signal codes are among them; the stability overload of mode_reason() words
// those itself.
const char* exit_reason(int code) {
    switch (code) {
        case kExitVerified: return "";
        case kExitResultCheckFailed: return "the result check failed: a pass counted otherwise; the score is not valid";
        case kExitNoThreadOrMemory: return "a worker thread could not be created; no score";
        case kExitTooShortToTime: return "the run was too short to time; no score";
        case kExitReportNotWritten: return "the report could not be written to stdout";
        case kExitDisplayLost: return "the display connection was lost";
        case kExitProcessorsNotTested: return "a processor asked for was not tested: its pin failed, its worker was moved off it, or the run ended before its turn; the verdict names it";
        case kExitMachineBusy: return "other runs held this machine up to the health check's latest start; nothing was tested";
        default: return "";
    }
}

std::string exit_reason(const ModeResult& result, int code) {
    return std::visit([code](const auto& mode) { return mode_reason(mode, code); }, result);
}
