// The words of the stderr lines around the report: the summary's processor count and the
// real-time note, whose tail depends on whether a run went on.
#include <gtest/gtest.h>
#include <sched.h>

#include <string>
#include <vector>

#include "run/report_output.h"
#include "run/run_conditions.h"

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
    bool any_frame_rendered;
    bool run_went_on;
};

// After a run at normal priority the note says it went on so; where no view could have its
// workers there was no run to go on.
TEST(SummaryWords, RealTimeNoteNamesEveryWayToGrantIt) {
    for (const NoteCase note : {NoteCase{true, true}, NoteCase{false, false}}) {
        SCOPED_TRACE(note.any_frame_rendered);
        RunCircumstances run;
        run.workers = 1;
        run.any_frame_rendered = note.any_frame_rendered;
        std::vector<std::string> notes;
        for (const std::string& line : condition_warnings("some-bench", MeasuringConditions{}, run)) {
            if (line.find("real-time") != std::string::npos) notes.push_back(line);
        }
        ASSERT_EQ(notes.size(), 1u);
        const std::string& text = notes[0];
        EXPECT_EQ(text.rfind("some-bench: note: real-time scheduling was refused (", 0), 0u) << text;
        for (const char* way : {"root", "CAP_SYS_NICE", "RLIMIT_RTPRIO limit of at least 1", "/etc/security/limits.conf"}) {
            EXPECT_NE(text.find(way), std::string::npos) << way << " in: " << text;
        }
        EXPECT_EQ(text.find("the run went on at normal priority") != std::string::npos, note.run_went_on) << text;
    }
}

}  // namespace
