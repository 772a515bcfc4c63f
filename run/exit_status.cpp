#include "run/exit_status.h"

ExitStatus exit_status(const RunOutcome& outcome) {
    switch (outcome.status) {
        case RunStatus::WorkerNotCreated:
            return {kExitWorkerNotCreated, "no score (a worker could not be created)"};
        case RunStatus::TooShortToTime:
            return {kExitTooShortToTime, "no score (too short to time)"};
        case RunStatus::Completed:
            break;
    }
    if (!outcome.mismatches.empty()) return {kExitResultCheckFailed, "result check FAILED"};
    if (!outcome.report_written) return {kExitReportNotWritten, "verified"};
    if (outcome.display_lost) return {kExitDisplayLost, "verified"};
    return {kExitVerified, "verified"};
}
