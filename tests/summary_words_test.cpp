// The words of the stderr lines around the report: the summary's processor count and the
// real-time note, whose tail depends on whether a run went on.
#include <gtest/gtest.h>
#include <sched.h>

#include <string>

#include "run/report_output.h"

namespace {

TEST(SummaryWords, OneProcessorIsSingular) {
    // The process's processors are read once, at the first count: this test binary starts on one.
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);

    RunOutcome outcome;
    outcome.frames_rendered = 40;
    const std::string line = run_summary("some-bench", outcome, "verified");
    EXPECT_NE(line.find(", 1 processor available, "), std::string::npos) << line;
    sched_setaffinity(0, sizeof allowed, &allowed);
}

struct NoteCase {
    RunStatus status;
    bool run_went_on;
};

TEST(SummaryWords, RealTimeNoteNamesEveryWayToGrantItAndTheRunOnlyWhenThereWasOne) {
    for (const NoteCase note : {NoteCase{RunStatus::Completed, true}, NoteCase{RunStatus::TooShortToTime, true},
                                NoteCase{RunStatus::WorkerNotCreated, false}}) {
        SCOPED_TRACE(static_cast<int>(note.status));
        testing::internal::CaptureStderr();
        print_realtime_refused("some-bench", note.status);
        const std::string text = testing::internal::GetCapturedStderr();
        EXPECT_EQ(text.rfind("some-bench: note: real-time scheduling was refused (", 0), 0u) << text;
        for (const char* way : {"root", "CAP_SYS_NICE", "RLIMIT_RTPRIO limit of at least 1", "/etc/security/limits.conf"}) {
            EXPECT_NE(text.find(way), std::string::npos) << way << " in: " << text;
        }
        EXPECT_EQ(text.find("the run went on at normal priority") != std::string::npos, note.run_went_on) << text;
        EXPECT_EQ(text.back(), '\n');
        EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    }
}

}  // namespace
