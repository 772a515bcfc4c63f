// The exit code and verdict of every way a run can end, where several things went wrong at once
// included: the one that says most about the score wins.
#include <gtest/gtest.h>

#include <string>

#include "run/texts/exit_status.h"

namespace {

struct EndCase {
    const char* name;
    RunStatus status;
    bool miscounted;
    bool report_written;
    bool display_lost;
    int code;
    const char* verdict;
};

constexpr EndCase kEndCases[] = {
    {"verified", RunStatus::Completed, false, true, false, 0, "verified"},
    {"miscounted", RunStatus::Completed, true, true, false, 3, "result check FAILED"},
    {"miscounted, stdout failed, display lost", RunStatus::Completed, true, false, true, 3, "result check FAILED"},
    {"worker not created", RunStatus::WorkerNotCreated, false, true, false, 4, "no score (a worker could not be created)"},
    {"worker not created, display lost", RunStatus::WorkerNotCreated, false, true, true, 4,
     "no score (a worker could not be created)"},
    {"too short", RunStatus::TooShortToTime, false, true, false, 5, "no score (too short to time)"},
    // A series whose first run miscounted and whose later run could not be timed.
    {"miscounted, then a worker not created", RunStatus::WorkerNotCreated, true, true, false, 3, "result check FAILED"},
    {"miscounted, then too short", RunStatus::TooShortToTime, true, true, false, 3, "result check FAILED"},
    {"stdout failed", RunStatus::Completed, false, false, false, 6, "verified"},
    {"stdout failed, display lost", RunStatus::Completed, false, false, true, 6, "verified"},
    {"display lost", RunStatus::Completed, false, true, true, 7, "verified"},
};

TEST(ExitStatus, EachEndHasItsCodeAndVerdict) {
    for (const EndCase& end : kEndCases) {
        SCOPED_TRACE(end.name);
        SessionResult result;
        result.series.total.first_failure = end.status;
        if (end.miscounted) result.series.total.every_mismatch.push_back(PassMismatch{2, 11, 10});
        result.report_written = end.report_written;
        result.display_lost = end.display_lost;
        const ExitStatus status = exit_status(result);
        EXPECT_EQ(status.code, end.code);
        EXPECT_EQ(std::string(status.verdict), end.verdict);
    }
}

// A result that could not be written after the run (stdout, the record) is code 6, but never
// hides a score that was not valid or missing.
TEST(ExitStatus, DeliveryFailureKeepsTheCodesOfAnInvalidScore) {
    struct Case {
        int code, after;
    };
    for (const Case c : {Case{0, 6}, Case{7, 6}, Case{6, 6}, Case{3, 3}, Case{4, 4}, Case{5, 5}}) {
        EXPECT_EQ(after_delivery_failure(c.code), c.after) << "code " << c.code;
    }
}

}  // namespace
