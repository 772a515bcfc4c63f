/*
 * Turns a run's outcome into the process's exit code and last words, and a code into the sentence
 * for the record. The first condition that holds decides, so the order of the tests is the order
 * of precedence.
 */
#include "run/exit_status.h"

ExitStatus exit_status(const RunOutcome& outcome) {
    // A series may have miscounted in one run before a later one could not be timed.
    if (!outcome.mismatches.empty()) return {kExitResultCheckFailed, "result check FAILED"};
    switch (outcome.status) {
        case RunStatus::WorkerNotCreated:
            return {kExitNoThreadOrMemory, "no score (a worker could not be created)"};
        case RunStatus::TooShortToTime:
            return {kExitTooShortToTime, "no score (too short to time)"};
        case RunStatus::Completed:
            break;
    }
    // A run that lost both its report and its display ends with 6, not 7.
    if (!outcome.report_written) return {kExitReportNotWritten, "verified"};
    if (outcome.display_lost) return {kExitDisplayLost, "verified"};
    return {kExitVerified, "verified"};
}

// Code 7 gives way to 6 as 0 does; codes 2 and 8 pass through unchanged too.
int after_delivery_failure(int code) {
    return code == kExitVerified || code == kExitDisplayLost ? kExitReportNotWritten : code;
}

const char* exit_reason(int code) {
    switch (code) {
        case kExitVerified: return "";
        case kExitResultCheckFailed: return "the result check failed: a pass counted otherwise; the score is not valid";
        case kExitNoThreadOrMemory: return "a worker thread could not be created; no score";
        case kExitTooShortToTime: return "the run was too short to time; no score";
        case kExitReportNotWritten: return "the report could not be written to stdout";
        case kExitDisplayLost: return "the display connection was lost";
        default: return "";
    }
}
