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
    const char* kind;  // verdict_kind() once a run was made
};

constexpr EndCase kEndCases[] = {
    {"verified", RunStatus::Completed, false, true, false, 0, "verified", "verified"},
    {"miscounted", RunStatus::Completed, true, true, false, 3, "result check FAILED", "miscount"},
    {"miscounted, stdout failed, display lost", RunStatus::Completed, true, false, true, 3, "result check FAILED", "miscount"},
    {"worker not created", RunStatus::WorkerNotCreated, false, true, false, 4, "no score (a worker could not be created)", "no-score"},
    {"worker not created, display lost", RunStatus::WorkerNotCreated, false, true, true, 4,
     "no score (a worker could not be created)", "no-score"},
    {"too short", RunStatus::TooShortToTime, false, true, false, 5, "no score (too short to time)", "no-score"},
    // A series whose first run miscounted and whose later run could not be timed.
    {"miscounted, then a worker not created", RunStatus::WorkerNotCreated, true, true, false, 3, "result check FAILED", "miscount"},
    {"miscounted, then too short", RunStatus::TooShortToTime, true, true, false, 3, "result check FAILED", "miscount"},
    {"stdout failed", RunStatus::Completed, false, false, false, 6, "verified", "verified"},
    {"stdout failed, display lost", RunStatus::Completed, false, false, true, 6, "verified", "verified"},
    {"display lost", RunStatus::Completed, false, true, true, 7, "verified", "verified"},
};

SessionResult result_of(const EndCase& end) {
    SessionResult result;
    result.series.total.first_failure = end.status;
    if (end.miscounted) result.series.total.every_mismatch.push_back(PassMismatch{2, 11, 10});
    result.report_written = end.report_written;
    result.display_lost = end.display_lost;
    return result;
}

TEST(ExitStatus, EachEndHasItsCodeAndVerdict) {
    for (const EndCase& end : kEndCases) {
        SCOPED_TRACE(end.name);
        const ExitStatus status = exit_status(result_of(end));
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

// A stability run's ladder, where several things went wrong at once included: a miscount says
// most, then the signal that stopped the run, then the worker that could not be created or the
// memory that ran out; a report that did not reach stdout only turns a 0 into a 6; a processor
// not tested turns a 0 (or that 6) into a 9. The record's reason says the same.
TEST(ExitStatus, StabilityRunsEndsHaveTheirCodesAndReasons) {
    static constexpr char kNotTested[] = "a processor asked for was not tested: its pin failed, its worker was moved off it, or the run ended before its turn; the verdict names it";
    const struct {
        const char* name;
        StabilityEnd end;
        int signal;
        bool row_miscounted;
        std::uint64_t pass_mismatches;
        bool report_written;
        int code;
        const char* reason;
        std::vector<int> untested = {};
    } cases[] = {
        {"time up", StabilityEnd::TimeUp, 0, false, 0, true, 0, ""},
        {"row miscounted", StabilityEnd::TimeUp, 0, true, 0, true, 3, "the result check failed: a row or a pass counted otherwise"},
        {"pass miscounted", StabilityEnd::TimeUp, 0, false, 1, true, 3, "the result check failed: a row or a pass counted otherwise"},
        {"miscounted, then interrupted", StabilityEnd::Interrupted, 15, true, 0, true, 3,
         "the result check failed: a row or a pass counted otherwise"},
        {"stopped at the first miscount", StabilityEnd::StoppedAtError, 0, true, 0, false, 3,
         "the result check failed: a row or a pass counted otherwise"},
        {"interrupted", StabilityEnd::Interrupted, 2, false, 0, true, 130, "interrupted by signal 2"},
        {"interrupted, stdout failed", StabilityEnd::Interrupted, 15, false, 0, false, 143, "interrupted by signal 15"},
        {"worker not created", StabilityEnd::WorkerNotCreated, 0, false, 0, true, 4,
         "a worker thread could not be created; no score"},
        {"stdout failed", StabilityEnd::TimeUp, 0, false, 0, false, 6, "the report could not be written to stdout"},
        {"a processor not tested", StabilityEnd::TimeUp, 0, false, 0, true, 9, kNotTested, {14}},
        {"not tested, stdout failed", StabilityEnd::TimeUp, 0, false, 0, false, 9, kNotTested, {14}},
        {"miscounted, another not tested", StabilityEnd::TimeUp, 0, true, 0, true, 3,
         "the result check failed: a row or a pass counted otherwise", {14}},
        {"interrupted before a turn", StabilityEnd::Interrupted, 2, false, 0, true, 130, "interrupted by signal 2", {14}},
        {"worker not created, not tested", StabilityEnd::WorkerNotCreated, 0, false, 0, true, 4,
         "a worker thread could not be created; no score", {14}},
        {"out of memory", StabilityEnd::OutOfMemory, 0, false, 0, true, 4, "out of memory during the run; it ended there"},
        {"miscounted, then out of memory", StabilityEnd::OutOfMemory, 0, true, 0, true, 3,
         "the result check failed: a row or a pass counted otherwise"},
        {"out of memory, stdout failed", StabilityEnd::OutOfMemory, 0, false, 0, false, 4,
         "out of memory during the run; it ended there"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StabilityResult result;
        result.outcome.end = c.end;
        result.outcome.signal = c.signal;
        if (c.row_miscounted) result.outcome.miscounts.push_back(RowMiscount{});
        result.outcome.pass_mismatches = c.pass_mismatches;
        result.report_written = c.report_written;
        result.outcome.untested = c.untested;
        const int code = exit_code(result);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(exit_reason(result, code), c.reason);
    }
}

// What the record and the metrics give as the verdict's kind: the counts' word, whatever became
// of the report or the display; none before a run was made.
TEST(ExitStatus, EachEndHasItsVerdictKind) {
    for (const EndCase& end : kEndCases) {
        SCOPED_TRACE(end.name);
        SessionResult result = result_of(end);
        EXPECT_EQ(verdict_kind(result), nullptr);
        result.series.runs.emplace_back();
        ASSERT_NE(verdict_kind(result), nullptr);
        EXPECT_STREQ(verdict_kind(result), end.kind);
    }
    // A miscount at another count of a scaling curve is the session's.
    SessionResult curve;
    curve.series.runs.emplace_back();
    curve.scaling.emplace();
    curve.scaling->points.emplace_back();
    curve.scaling->points.back().total.every_mismatch.push_back(PassMismatch{2, 11, 10});
    EXPECT_STREQ(verdict_kind(curve), "miscount");
}

// The standard run's code through the mode's function is exit_status()'s.
TEST(ExitStatus, StandardRunsCodeIsTheSameThroughEitherFunction) {
    for (const EndCase& end : kEndCases) {
        SCOPED_TRACE(end.name);
        const ModeResult result = result_of(end);
        EXPECT_EQ(exit_code(result), end.code);
        EXPECT_EQ(exit_reason(result, end.code), exit_reason(end.code));
    }
}

}  // namespace
