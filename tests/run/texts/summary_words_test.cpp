// The words of the stderr lines around the report: the summary's processor count and the
// real-time note, whose tail depends on whether a run went on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/texts/condition_warnings.h"
#include "run/texts/session_text.h"

namespace {

constexpr KernelEntry kSomeKernel{"some", "some-bench", "SOME", 7, InstructionSet::X87, ReferenceRule::PerColumn,
                                  nullptr};

TEST(SummaryWords, OneProcessorIsSingular) {
    SessionFacts facts;
    facts.kernel = &kSomeKernel;
    facts.processors_available = 1;
    SessionResult result;
    result.series.total.frames_rendered = 40;
    const std::string line = summary_line(facts, result, "verified");
    EXPECT_NE(line.find(", 1 processor available, "), std::string::npos) << line;
}

struct RunEndCase {
    const char* name;
    int runs;  // asked for
    RunStatus status;
    std::vector<PassMismatch> mismatches;
    std::vector<std::string> lines;
    bool workers_per_run = false;
};

// What follows each run on stderr: a run without a score says why and has no progress line; a
// miscounted one names each pass before its progress line.
TEST(SummaryWords, LinesAfterEachRun) {
    const RunEndCase cases[] = {
        {"single verified run", 1, RunStatus::Completed, {}, {}},
        {"verified run of three", 3, RunStatus::Completed, {}, {"run 2 of 3: 14.152 M iterations/s, verified"}},
        {"miscounted run of three",
         3,
         RunStatus::Completed,
         {{2, 8, 7}, {5, 6, 7}},
         {"some-bench: result check failed: pass 2 counted 8 iterations, expected 7",
          "some-bench: result check failed: pass 5 counted 6 iterations, expected 7",
          "some-bench: the score is not valid: this machine did not compute the benchmark's fixed workload correctly "
          "(unstable clock or voltage, a faulty core, or a bug)",
          "run 2 of 3: 14.152 M iterations/s, result check FAILED"}},
        {"too short", 3, RunStatus::TooShortToTime, {},
         {"some-bench: error: the run took 3 ms, too short to time (4 ms at least); no score"}},
        {"too short, microsecond timing", 3, RunStatus::TooShortToTime, {},
         {"some-bench: error: the run took 998 us, too short to time (1 ms at least); no score"}, true},
        {"worker not created", 3, RunStatus::WorkerNotCreated, {},
         {"some-bench: error: could not start all 5 worker threads for a view; no score"}},
    };
    for (const RunEndCase& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr KernelEntry kSomeWideKernel{"some", "some-bench", "SOME", 7, InstructionSet::X87,
                                              ReferenceRule::PerColumn, nullptr, RunDesign::WorkersPerRun};
        SessionFacts facts;
        facts.kernel = c.workers_per_run ? &kSomeWideKernel : &kSomeKernel;
        facts.runs = c.runs;
        RunOutcome outcome;
        outcome.status = c.status;
        outcome.score = 14152;
        outcome.elapsed_ms = 3;
        outcome.elapsed_us = 998;
        outcome.workers = 5;
        outcome.mismatches = c.mismatches;
        EXPECT_EQ(run_end_lines(facts, 2, outcome), c.lines);
    }
}

// Of the runs' timed regions, the warnings take the least processor time the workers had and
// the most the hypervisor stole, wherever in the series that run stands.
TEST(SummaryWords, WarningsTakeTheWorstRunOfTheSeries) {
    const auto only = [](const std::vector<std::string>& lines, const std::string& words) {
        std::vector<std::string> found;
        for (const std::string& line : lines) {
            if (line.find(words) != std::string::npos) found.push_back(line);
        }
        return found;
    };
    for (const std::size_t worst : {0u, 1u, 2u}) {
        SCOPED_TRACE(worst);
        SessionFacts facts;
        facts.kernel = &kSomeKernel;
        facts.runs = 3;
        SessionResult result;
        result.series.workers = 2;
        result.series.total.frames_rendered = 120;
        result.readings.assign(3, TimedRegionReading{0.0, 0.9, 0});
        result.readings[worst] = TimedRegionReading{0.034, 0.12, 0};
        const std::vector<std::string> lines = session_warnings(facts, result);
        const std::vector<std::string> share = only(lines, "the workers had their processors");
        ASSERT_EQ(share.size(), 1u);
        EXPECT_EQ(share[0].rfind("some-bench: warning: the workers had their processors for only 12 % of the run", 0),
                  0u) << share[0];
        const std::vector<std::string> steal = only(lines, "(steal)");
        ASSERT_EQ(steal.size(), 1u);
        EXPECT_EQ(steal[0].rfind("some-bench: warning: the hypervisor took 3.4% of the processors' time", 0), 0u)
            << steal[0];
    }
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
