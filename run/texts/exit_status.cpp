#include "run/texts/exit_status.h"

ExitStatus exit_status(const SessionResult& result) {
    // A series may have miscounted in one run before a later one could not be timed.
    if (!result.series.total.every_mismatch.empty()) return {kExitResultCheckFailed, "result check FAILED"};
    switch (result.series.total.first_failure) {
        case RunStatus::WorkerNotCreated:
            return {kExitNoThreadOrMemory, "no score (a worker could not be created)"};
        case RunStatus::TooShortToTime:
            return {kExitTooShortToTime, "no score (too short to time)"};
        case RunStatus::Completed:
            break;
    }
    if (!result.report_written) return {kExitReportNotWritten, "verified"};
    if (result.display_lost) return {kExitDisplayLost, "verified"};
    return {kExitVerified, "verified"};
}

int after_delivery_failure(int code) {
    return code == kExitVerified || code == kExitDisplayLost ? kExitReportNotWritten : code;
}
