// What a stability run concludes and says: the verdict over the miscounts, the table, the
// progress and miscount lines, the events' objects and the bursts' sequence.
#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "run/drive/load_gaps.h"
#include "run/record/stability_json.h"
#include "run/texts/stability_text.h"
#include "run/texts/exit_status.h"
#include "run/texts/stability_verdict.h"
#include "tests/support/child_process.h"

namespace {

// Both processor fields get the same number because a differing processor_after means that the
// worker moved during the row. A test that wants a move sets processor_after afterwards.
RowMiscount on(int processor, bool injected = false) {
    RowMiscount miscount;
    miscount.processor = miscount.processor_after = processor;
    miscount.injected = injected;
    return miscount;
}

// Miscounts are reduced to processors before anything is said: repeats on one processor count
// once, the numbers come out ascending whatever order the miscounts arrived in, and injected
// miscounts are kept apart from real ones.
TEST(StabilityVerdict, WhatTheMiscountsSayOfTheProcessors) {
    const std::vector<int> four{0, 1, 2, 3};
    struct Case {
        const char* what;
        std::vector<int> used;
        std::vector<RowMiscount> miscounts;
        // How many passes had a wrong total. It decides the finding only when no row miscounted;
        // beside row miscounts the rows say where the fault lies.
        std::uint64_t pass_mismatches;
        StabilityFinding finding;
        // Real and injected processors are listed separately, and only real ones make a finding.
        // With an injected miscount on 2 and a real one on 0, processors is {0}, injected is {2}
        // and the finding is SomeProcessors.
        std::vector<int> processors, injected;
        const char* text;
    };
    // How the real miscounts compare with the processors used picks the finding. All four of four
    // point at the build or the kernel, but one of one cannot tell a bad core from a bad build, so
    // a single used processor has a finding of its own. Injected miscounts on every processor used
    // remain NoMiscount.
    const Case cases[] = {
        {"none", four, {}, 0, StabilityFinding::NoMiscount, {}, {}, "no miscount"},
        {"one core", four, {on(2), on(2)}, 2, StabilityFinding::SomeProcessors, {2}, {},
         "miscounts on processor 2 only: a fault of that core"},
        {"two cores", four, {on(3), on(1)}, 1, StabilityFinding::SomeProcessors, {1, 3}, {},
         "miscounts on processors 1, 3 only: a fault of those cores"},
        {"every one", four, {on(3), on(1), on(0), on(2)}, 4, StabilityFinding::EveryProcessor, {0, 1, 2, 3}, {},
         "miscounts on every processor used: the build or the kernel is wrong, not a core"},
        {"the only one", {5}, {on(5)}, 1, StabilityFinding::OnlyProcessor, {5}, {},
         "miscounts on processor 5, the only one used: a fault of that core or of the build (test other processors "
         "to tell)"},
        {"injected", four, {on(2, true), on(2, true)}, 2, StabilityFinding::NoMiscount, {}, {2},
         "miscounts on processor 2 only, all injected by --inject-fault: the check found them"},
        {"injected on every one is still no fault", {0, 1}, {on(0, true), on(1, true)}, 2,
         StabilityFinding::NoMiscount, {}, {0, 1},
         "miscounts on processors 0, 1 only, all injected by --inject-fault: the check found them"},
        {"a real one beside the injected", four, {on(2, true), on(0)}, 2, StabilityFinding::SomeProcessors, {0}, {2},
         "miscounts on processor 0 only: a fault of that core; and the miscounts injected on processor 2 "
         "(--inject-fault)"},
        {"a pass wrong with every row right", four, {}, 1, StabilityFinding::PassesOnly, {}, {},
         "pass totals miscounted while every row counted right: a fault not pinned on a core"},
    };
    for (const Case& c : cases) {
        const StabilityVerdict verdict = stability_verdict(c.used, c.miscounts, c.pass_mismatches, {});
        EXPECT_EQ(c.finding, verdict.finding) << c.what;
        EXPECT_EQ(c.processors, verdict.processors) << c.what;
        EXPECT_EQ(c.injected, verdict.injected) << c.what;
        EXPECT_EQ(c.text, verdict.text) << c.what;
    }
}

// A processor that checked nothing is never among those said to have counted right.
TEST(StabilityVerdict, NamesTheProcessorsNotTested) {
    const std::vector<int> three{12, 13, 14};
    // The wording for a single untested processor. The case with several spells its text out
    // because it ends in "their turn" instead of "its turn".
    const std::string why = " (offline or not pinned, or the run ended before its turn)";
    struct Case {
        const char* what;
        std::vector<RowMiscount> miscounts;
        std::vector<int> untested;
        StabilityFinding finding;
        std::string text;
    };
    // Untested processors make the finding NotTested only when no miscount was seen. Any miscount,
    // real or injected, keeps the finding it would have had, and the untested processors are then
    // added at the end of the text. The clean part names only those tested: with 14 untested it
    // speaks of 12 and 13.
    const Case cases[] = {
        {"one not tested", {}, {14}, StabilityFinding::NotTested, "no miscount on processors 12, 13; not tested: processor 14" + why},
        {"none tested", {}, {12, 13, 14}, StabilityFinding::NotTested,
         "no processor tested; not tested: processors 12, 13, 14 (offline or not pinned, or the run ended before their turn)"},
        {"a fault beside one not tested", {on(12)}, {14}, StabilityFinding::SomeProcessors,
         "miscounts on processor 12 only: a fault of that core; not tested: processor 14" + why},
        {"an injection that never fired", {on(12, true)}, {13},
         StabilityFinding::NoMiscount,
         "miscounts on processor 12 only, all injected by --inject-fault: the check found them; not tested: processor 13" + why},
    };
    for (const Case& c : cases) {
        const StabilityVerdict verdict = stability_verdict(three, c.miscounts, 0, c.untested);
        EXPECT_EQ(c.finding, verdict.finding) << c.what;
        EXPECT_EQ(c.text, verdict.text) << c.what;
        // The untested list is handed on in the verdict as well as put into words, so a caller
        // need not parse the text to find it.
        EXPECT_EQ(c.untested, verdict.untested) << c.what;
    }
}

// A turn the machine stopped in comes first in the verdict, before what the miscounts say, and
// fails the run as a miscount does; its line to paste says when.
TEST(StabilityVerdict, AStoppedTurnIsAFindingOfItsOwn) {
    const std::vector<int> three{12, 13, 14};
    // The values are the processor, the second its turn began, the second of the last interval if
    // one came, then the view and the pass. Here that reads as view 3, pass 2, at 31.250 s.
    const StoppedTurn with_interval{13, 20.5, 31.25, 3, 2};
    // Without an interval the only time known is the turn's beginning, so the text falls back to
    // 20.500 s and gives neither view nor pass.
    const StoppedTurn at_begin{13, 20.5, std::nullopt, -1, 0};
    // An interval right after a kernel switch, before a view began: no view to name.
    const StoppedTurn before_a_view{13, 20.5, 31.25, -1, 2};
    // The stop leads the text in each case, but a real miscount still sets the finding: the second
    // case is SomeProcessors, not Stopped. An untested processor does not displace Stopped, as the
    // third case shows.
    const struct {
        StoppedTurn stopped;
        std::vector<RowMiscount> miscounts;
        std::vector<int> untested;
        StabilityFinding finding;
        std::string text;
    } cases[] = {
        {with_interval, {}, {}, StabilityFinding::Stopped,
         "the machine stopped while processor 13 was under test (view 3, pass 2, at 31.250 s); no miscount on the "
         "processors tested"},
        {at_begin, {on(12)}, {}, StabilityFinding::SomeProcessors,
         "the machine stopped while processor 13 was under test (its turn began at 20.500 s; no interval came in it); "
         "miscounts on processor 12 only: a fault of that core"},
        {before_a_view, {}, {14}, StabilityFinding::Stopped,
         "the machine stopped while processor 13 was under test (pass 2, at 31.250 s); no miscount on processors 12, "
         "13; not tested: processor 14 (offline or not pinned, or the run ended before its turn)"},
    };
    for (const auto& c : cases) {
        // The 1 is the number of kernels run, and the list after it holds the stopped turns.
        const StabilityVerdict verdict = stability_verdict(three, c.miscounts, 0, c.untested, 1, {c.stopped});
        EXPECT_EQ(c.text, verdict.text);
        EXPECT_EQ(c.finding, verdict.finding) << c.text;
        // The exit status is worked out from the outcome's own stops and miscounts, so no verdict
        // is filled in here. It is 3 for a stop with no miscount at all as well as for a stop
        // beside one.
        StabilityResult result;
        result.outcome.stopped = {c.stopped};
        result.outcome.miscounts = c.miscounts;
        EXPECT_EQ(3, exit_code(ModeResult{result})) << c.text;
    }
    StabilityOutcome outcome;
    // The line's clock time is this start plus the last interval's 31.25 s, which gives
    // 16:00:31.250.
    outcome.start_utc_ms = 1'798'214'400'000;  // 2026-12-25T16:00:00Z
    // The stopped turn carries only a processor number. Its core and package come from the tally
    // with the same number, so the outcome needs an entry for processor 13.
    outcome.processors.resize(1);
    outcome.processors[0].processor = 13;
    outcome.processors[0].place = {6, 0};
    outcome.stopped = {with_interval};
    EXPECT_EQ((std::vector<std::string>{"bench-x: processor 13, core 6, package 0, kernel sse2: the machine stopped while "
                                        "processor 13 was under test (view 3, pass 2, at 31.250 s), at "
                                        "2026-12-25T16:00:31.250Z"}),
              failure_lines("bench-x", "sse2", outcome));
    // Under the mix, the kernel that was rendering: in the verdict and in the line, not the program's "mix".
    StoppedTurn under_avx2 = with_interval;
    // A kernel stored in the turn takes precedence over the name passed to failure_lines. The turn
    // above has none, so its line used the passed "sse2"; this one says avx2 although "mix" is
    // passed.
    under_avx2.kernel = "avx2";
    outcome.stopped = {under_avx2};
    const std::string stopped = "the machine stopped while processor 13 was under test with kernel avx2 (view 3, pass 2, at 31.250 s)";
    EXPECT_EQ(stopped + "; no miscount on the processors tested", stability_verdict(three, {}, 0, {}, 2, {under_avx2}).text);
    EXPECT_EQ((std::vector<std::string>{"bench-stability: processor 13, core 6, package 0, kernel avx2: " + stopped +
                                        ", at 2026-12-25T16:00:31.250Z"}),
              failure_lines("bench-stability", "mix", outcome));
}

// One processor with a known place and one miscount, and one with no place and no miscount. The
// second starts as a copy of the first, so whatever must differ has to be reset; its passes and
// rows checked stay the same.
StabilityOutcome two_processors() {
    StabilityOutcome outcome;
    ProcessorTally first;
    first.processor = 4;
    first.place = {2, 0};
    first.passes = 3;
    first.rows_checked = 14400;
    first.miscounts = 1;
    ProcessorTally second = first;
    second.processor = 12;
    second.place = {};
    second.miscounts = 0;
    outcome.processors = {first, second};
    return outcome;
}

// The core and package columns are there from the start, with a dash where the place is unknown.
// The optional columns further right appear once some processor has a value for them.
TEST(StabilityText, TableShowsOnlyWhatTheSystemExposes) {
    StabilityOutcome outcome = two_processors();
    EXPECT_EQ("processor  core  package  rows checked  miscounts\n"
              "        4     2        0         14400          1\n"
              "       12     -        -         14400          0\n",
              processor_table(outcome));

    // Each reading is set on only one of the two processors, apart from the rate. One value is
    // enough to bring in a column, and the other processor then shows a dash there.
    outcome.processors[0].m_iterations_per_s = 1234.56;
    outcome.processors[1].m_iterations_per_s = 98.0;
    outcome.processors[1].highest_khz = 4650000;
    outcome.processors[0].highest_celsius = 71.3;
    // Zero machine checks is a reading and prints as 0. It must stay distinct from the dash of
    // processor 12, for which no count was available.
    outcome.processors[0].machine_checks = 0;
    const std::vector<std::string> lines = split_lines(processor_table(outcome));
    ASSERT_EQ(3u, lines.size()) << processor_table(outcome);
    EXPECT_NE(std::string::npos, lines[0].find("miscounts  M iterations/s  highest MHz  highest C  machine checks"));
    // The rate is rounded to one decimal, 1234.56 to 1234.6, and the frequency goes from kHz to
    // MHz, 4650000 to 4650. The spaces are part of the match because they pin the right-aligned
    // columns.
    EXPECT_NE(std::string::npos, lines[1].find("1234.6            -       71.3               0"));
    EXPECT_NE(std::string::npos, lines[2].find("98.0         4650          -               -"));
}

// Per core, the table is a ranking: the fastest first, a processor without a rate (its turn
// never ran on it) last; all-core tables keep the order the processors were used in.
TEST(StabilityText, PerCoreTableRanksByRate) {
    StabilityOutcome outcome = two_processors();
    // The copy is taken before any rate is set, so processor 12 is left without one and processor
    // 7 gets its own below.
    ProcessorTally third = outcome.processors[1];
    third.processor = 7;
    outcome.processors.push_back(third);
    outcome.processors[0].m_iterations_per_s = 98.0;
    outcome.processors[2].m_iterations_per_s = 1234.5;
    // Takes the first nine characters of each line, the width of the heading "processor", so the
    // padded numbers show the row order and the other cells don't matter.
    const auto first_cells = [&] {
        std::vector<std::string> ids;
        for (const std::string& line : split_lines(processor_table(outcome))) ids.push_back(line.substr(0, 9));
        return ids;
    };
    // By rate the order is 7 at 1234.5, then 4 at 98.0, then 12 with none. It agrees with neither
    // the processor numbers nor the order in the vector, so it can only come from ranking.
    outcome.per_core = true;
    EXPECT_EQ((std::vector<std::string>{"processor", "        7", "        4", "       12"}), first_cells())
        << processor_table(outcome);
    outcome.per_core = false;
    EXPECT_EQ((std::vector<std::string>{"processor", "        4", "       12", "        7"}), first_cells())
        << processor_table(outcome);
}

// Elapsed time is cut to whole seconds, not rounded: 3665.9 s is 1:01:05. A miscount's time is
// rounded to milliseconds instead, 12.3456 s to 12.346. The processor is named only when the
// progress has one.
TEST(StabilityText, ProgressAndMiscountLines) {
    EXPECT_EQ("1:01:05 elapsed, 37 passes, 0 miscounts, 1712.3 M iterations/s",
              progress_text({3665.9, 37, 0, 1712.34, std::nullopt}));
    EXPECT_EQ("0:00:02 elapsed, 1 passes, 2 miscounts, 5.0 M iterations/s, processor 3",
              progress_text({2.0, 1, 2, 5.0, 3}));

    RowMiscount miscount = on(3);
    miscount.view = 5;
    miscount.row = 17;
    miscount.pass = 12;
    miscount.counted = 17179;
    miscount.expected = 17178;
    miscount.seconds = 12.3456;
    EXPECT_EQ("bench-x: miscount on processor 3 (core 1, package 0): view 5, row 17, pass 12: counted 17179, expected "
              "17178, at 12.346 s",
              miscount_line("bench-x", miscount, {1, 0}));
    // Now processor_after differs from processor, which adds the note about the move. The line
    // still blames processor 3, and with an empty place the bracket with core and package is
    // dropped.
    miscount.processor_after = 4;
    miscount.injected = true;
    EXPECT_EQ("bench-x: miscount on processor 3: view 5, row 17, pass 12: counted 17179, expected 17178, at 12.346 s "
              "(the worker moved to processor 4 during the row) (injected)",
              miscount_line("bench-x", miscount, {}));
}

// Per core the progress line says where the run is among its turns and cycles and what is
// left of the turn and of the run; a run until interrupted has no end to count down to.
TEST(StabilityText, AProgressLineSaysTheTurnAndTheTimeLeft) {
    // Builds a progress with everything before the turn held constant, so the expected lines share
    // one head. 70.0 s elapsed reads as 0:01:10 and the number of turns is always 15.
    const auto at_turn = [](int turn, std::uint64_t cycle, std::optional<std::uint64_t> cycles, double turn_left,
                            std::optional<double> run_left) {
        StabilityProgress progress{70.0, 3, 0, 100.0, 7};
        progress.turn = turn;
        progress.turns = 15;
        progress.cycle = cycle;
        progress.cycles = cycles;
        progress.turn_left_s = turn_left;
        progress.run_left_s = run_left;
        return progress_text(progress);
    };
    const std::string head = "0:01:10 elapsed, 3 passes, 0 miscounts, 100.0 M iterations/s, processor 7, ";
    // Time left is cut to whole seconds too: 40.9 s is 0:00:40, and 460.2 s is 7 minutes 40. With
    // a single cycle the cycle is not mentioned.
    EXPECT_EQ(head + "turn 8 of 15, 0:00:40 left of the turn, 0:07:40 of the run", at_turn(8, 1, 1, 40.9, 460.2));
    EXPECT_EQ(head + "turn 15 of 15, cycle 2 of 3, 0:00:00 left of the turn, 1:00:01 of the run",
              at_turn(15, 2, 3, 0.0, 3601.0));
    // With no number of cycles the line says "cycle 4" without "of", and with no time left for the
    // run it ends after the turn's.
    EXPECT_EQ(head + "turn 1 of 15, cycle 4, 0:01:00 left of the turn", at_turn(1, 4, std::nullopt, 60.0, std::nullopt));
}

// After an interrupt the summary says how many of the listed processors were tested; the lines
// after the table name each processor that miscounted, its place, the kernel and when, in UTC.
TEST(StabilityText, TheInterruptedSummaryAndThePasteableLines) {
    StabilityOutcome outcome;
    outcome.elapsed_us = 90'000'000;
    // Five listed less the two untested gives the "3 of the 5" in the summary.
    outcome.listed = 5;
    outcome.untested = {3, 4};
    outcome.end = StabilityEnd::Interrupted;
    outcome.signal = 2;
    outcome.start_utc_ms = 1'798'214'400'000;  // 2026-12-25T16:00:00Z
    // The processors stay in the order 0, 1, 2. Processor 0 has no miscounts and so gets no
    // failure line.
    outcome.processors.resize(3);
    for (int i = 0; i < 3; ++i) outcome.processors[static_cast<std::size_t>(i)].processor = i;
    outcome.processors[1].place = {6, 0};
    outcome.processors[1].miscounts = 2;
    outcome.processors[2].miscounts = 1;
    RowMiscount first = on(1);
    first.seconds = 65.2106;
    first.view = 3;
    first.row = 120;
    first.pass = 9;
    RowMiscount later = on(1);
    later.seconds = 80;
    // The injected miscount on processor 2 comes first in this list, yet the line of processor 1
    // is said first, so the lines follow the processors' order. Within processor 1 the details
    // come from the miscount at 65.211 s, not the later one at 80 s.
    outcome.miscounts = {on(2, true), first, later};
    EXPECT_EQ("bench-x: 90.0 s, 0 passes, 0 rows checked, 3 miscounts, interrupted by signal 2 with 3 of the 5 listed "
              "processors tested",
              stability_summary("bench-x", outcome));
    // A processor without a known place gets question marks, so its line keeps the same shape. The
    // clock time is the start plus the seconds: 16:00:00 plus 65.2106 s is 16:01:05.211.
    EXPECT_EQ((std::vector<std::string>{
                  "bench-x: processor 1, core 6, package 0, kernel avx2: 2 miscounts, the first at 65.211 s "
                  "(2026-12-25T16:01:05.211Z), view 3, row 120, pass 9",
                  "bench-x: processor 2, core ?, package ?, kernel avx2: 1 miscount (injected), the first at 0.000 s "
                  "(2026-12-25T16:00:00.000Z), view 0, row 0, pass 0"}),
              failure_lines("bench-x", "avx2", outcome));
    // Under the mix each line names the kernels its processor miscounted under, not "mix".
    outcome.processors[1].kernels = {{"fpu", 100, 1}, {"sse2", 100, 0}, {"avx2", 100, 1}};
    outcome.processors[2].kernels = {{"fpu", 100, 0}, {"sse2", 100, 1}, {"avx2", 100, 0}};
    const std::vector<std::string> mix = failure_lines("bench-x", "mix", outcome);
    ASSERT_EQ(mix.size(), 2u);
    EXPECT_NE(mix[0].find("package 0, kernel fpu, avx2: 2 miscounts"), std::string::npos) << mix[0];
    EXPECT_NE(mix[1].find("package ?, kernel sse2: 1 miscount (injected)"), std::string::npos) << mix[1];
    // A run that reached its time does not compare tested with listed processors, even though two
    // are still marked untested here.
    outcome.end = StabilityEnd::TimeUp;
    EXPECT_EQ(std::string::npos, stability_summary("bench-x", outcome).find("listed")) << "said after an interrupt";
}

// Every event carries the UTC time of its time_s beside it, the run's start plus those seconds.
TEST(StabilityJson, AnEventGetsItsUtcTimeBesideItsSeconds) {
    // The whole text is compared, so this also pins that utc stands directly after time_s. The
    // clock time is given in milliseconds, while time_s keeps its own digits: 1.2504 becomes
    // 01.250.
    const std::string line = with_utc(gap_event(1.2504, 30), 1'798'214'400'000);
    EXPECT_EQ(R"({"event":"gap","time_s":1.2504,"utc":"2026-12-25T16:00:01.250Z","gap_ms":30})", line);
    // A resumed part's seconds are its own: the journal gets the run's.
    EXPECT_EQ(R"({"event":"gap","time_s":3601.2504,"utc":"2026-12-25T17:00:01.250Z","gap_ms":30})",
              with_utc(gap_event(1.2504, 30), 1'798'214'400'000, 3600));
}

TEST(StabilityJson, EventsAreOneObjectEachWithTheirFields) {
    StabilityOptions options;
    options.duration_ms = 2500;
    options.load = LoadShape::Bursty;
    options.inject_fault = {4};
    const auto start = nlohmann::json::parse(start_event("bench-x", "fpu", options, 2, 77u, {4, 12}));
    EXPECT_EQ("start", start["event"]);
    // Options hold milliseconds but the event gives seconds, so 2500 is written as 2.5.
    EXPECT_EQ(2.5, start["options"]["duration_s"]);
    EXPECT_EQ("bursty", start["options"]["load"]);
    EXPECT_EQ(std::vector<int>{4}, start["options"]["inject_fault"]);
    EXPECT_EQ(77u, start["seed"]);
    EXPECT_EQ((std::vector<int>{4, 12}), start["processors"]);

    RowMiscount miscount = on(4, true);
    // The move shows up as moved_to, while processor keeps the number the row started on.
    miscount.processor_after = 5;
    miscount.seconds = 1.5;
    const std::string line = miscount_event(miscount, {2, 0});
    // Events are written one to a line, so a line break inside an event would split it in two for
    // whoever reads the lines back.
    EXPECT_EQ(std::string::npos, line.find('\n'));
    const auto parsed = nlohmann::json::parse(line);
    EXPECT_EQ("miscount", parsed["event"]);
    EXPECT_EQ(1.5, parsed["time_s"]);
    EXPECT_EQ(4, parsed["processor"]);
    EXPECT_EQ(2, parsed["core"]);
    EXPECT_EQ(5, parsed["moved_to"]);
    EXPECT_TRUE(parsed["injected"]);

    // A reading that could not be taken is written as null and its key stays, so a reader can tell
    // it from a field that does not exist.
    const auto interval = nlohmann::json::parse(interval_event({3.0, 2, 1, 10.0, std::nullopt}, {{4, 3000000u, std::nullopt}}));
    EXPECT_EQ(3000000u, interval["processors"][0]["khz"]);
    EXPECT_TRUE(interval["processors"][0]["celsius"].is_null());
    // The same event serves both ends of a turn: without a rate it marks the beginning, and with
    // one it reports what the turn reached.
    EXPECT_EQ("begin", nlohmann::json::parse(core_event(1.0, 4, std::nullopt))["turn"]);
    EXPECT_EQ(99.5, nlohmann::json::parse(core_event(2.0, 4, 99.5))["m_iterations_per_s"]);

    StabilityOutcome outcome = two_processors();
    outcome.miscounts = {miscount};
    outcome.end = StabilityEnd::Interrupted;
    outcome.signal = 15;
    const StabilityVerdict verdict = stability_verdict({4, 12}, outcome.miscounts, 1, {});
    // The exit status is passed in and written as given. The verdict's text is copied word for
    // word, so the journal and the screen say the same.
    const auto end = nlohmann::json::parse(end_event(4.0, outcome, verdict, 3));
    EXPECT_EQ(3, end["exit_code"]);
    EXPECT_EQ(15, end["signal"]);
    EXPECT_EQ(verdict.text, end["verdict"]);
    const nlohmann::ordered_json record = stability_record(options, 77u, outcome, verdict);
    EXPECT_EQ(2u, record["processors"].size());
    EXPECT_EQ(1.5, record["miscounts"][0]["time_s"]);
    // A miscount holds no place of its own, so the record looks it up among the outcome's tallies.
    // It must use processor 4, whose core is 2, and not the 5 the worker moved to, which has no
    // tally here.
    EXPECT_EQ(2, record["miscounts"][0]["core"]) << "the place of the processor it ran on";
    EXPECT_EQ(std::vector<int>{4}, record["injected_processors"]);
}

// Adds the parts that the summaries group by, and the time from which their first and last are
// taken.
RowMiscount at(int processor, int view, int row, double seconds, bool injected = false) {
    RowMiscount miscount = on(processor, injected);
    miscount.view = view;
    miscount.row = row;
    miscount.seconds = seconds;
    return miscount;
}

// A run that miscounts for hours must not grow its record without bound: the first miscounts
// keep their details, every later one is counted in its processor's, view's and row's summary.
TEST(StabilityJson, MiscountDetailsAreBoundedAndTheRestSummed) {
    StabilityOutcome outcome = two_processors();
    // With the bound of 3 passed below, the first three are kept in detail and the last four are
    // summed. Processor 4 fails in view 0, row 1 both before and after the cut, which shows
    // whether the detailed ones are wrongly counted again.
    outcome.miscounts = {at(4, 0, 1, 1.0), at(4, 0, 1, 2.0), at(12, 1, 5, 3.0),
                         at(4, 0, 1, 4.0, true), at(12, 1, 5, 5.0), at(4, 0, 1, 6.0, true), at(4, 2, 1, 7.0)};
    const StabilityVerdict verdict = stability_verdict({4, 12}, outcome.miscounts, 0, {});
    const nlohmann::ordered_json record = stability_record({}, std::nullopt, outcome, verdict, 3);
    ASSERT_EQ(3u, record["miscounts"].size());
    EXPECT_EQ(3.0, record["miscounts"][2]["time_s"]) << "the first ones keep their details";
    // Only miscounts past the bound count here: processor 4, view 0, row 1 has 2 and starts at 4.0
    // s, although two more were detailed at 1.0 and 2.0 s. The entries are sorted by processor,
    // view and row, so processor 12 comes last even though its miscount at 5.0 s came before the
    // one at 7.0 s.
    const nlohmann::json expected = nlohmann::json::parse(R"([
        {"processor": 4, "view": 0, "row": 1, "miscounts": 2, "injected": 2, "first_time_s": 4.0, "last_time_s": 6.0},
        {"processor": 4, "view": 2, "row": 1, "miscounts": 1, "injected": 0, "first_time_s": 7.0, "last_time_s": 7.0},
        {"processor": 12, "view": 1, "row": 5, "miscounts": 1, "injected": 0, "first_time_s": 5.0, "last_time_s": 5.0}
    ])");
    // The record keeps its keys in the order they were added. Turning it into the plain json type
    // makes the comparison depend on keys and values only.
    EXPECT_EQ(expected, nlohmann::json(record["further_miscounts"]));

    // The real bound, at its edge.
    outcome.miscounts.assign(kMiscountDetails, at(4, 0, 1, 1.0));
    EXPECT_TRUE(stability_record({}, std::nullopt, outcome, verdict)["further_miscounts"].empty());
    outcome.miscounts.push_back(at(4, 0, 1, 2.0));
    const nlohmann::ordered_json full = stability_record({}, std::nullopt, outcome, verdict);
    EXPECT_EQ(1000u, full["miscounts"].size());
    ASSERT_EQ(1u, full["further_miscounts"].size());
    EXPECT_EQ(1, full["further_miscounts"][0]["miscounts"]);
}

TEST(LoadGaps, ASeedGivesItsSequenceAndAnotherSeedAnother) {
    // Two generators with one seed must agree on every draw, since this is what lets a run's
    // bursts be repeated from its seed.
    LoadGaps first(42), again(42), other(43);
    std::vector<std::uint32_t> a, b, c;
    for (int i = 0; i < 50; ++i) {
        a.push_back(first.next_gap_ms());
        b.push_back(again.next_gap_ms());
        c.push_back(other.next_gap_ms());
    }
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    for (const std::uint32_t gap : a) {
        // Draws run from 1 to 1000. A gap of zero would be no gap at all.
        EXPECT_GE(gap, 1u);
        EXPECT_LE(gap, 1000u);
    }
    // SplitMix64's first output for seed 0 is 0xe220a8397b1dcdaf; pins the generator itself.
    LoadGaps zero(0);
    // A draw is 1 plus the output modulo 1000. The output ends in 535 when written in decimal, so
    // the first burst is 536 ms.
    EXPECT_EQ(1 + 0xe220a8397b1dcdafull % 1000, zero.next_burst_ms());
}

// --load light's draws: every value of 1 to 4 rows and of 1 to 100 ms is reached and none
// beyond; worker 0 follows the seed itself, and the other workers' sequences are neither its
// nor its shifted by a draw (seeds one apart would give that).
TEST(LoadGaps, LightBurstsAndGapsCoverTheirBoundsAndEachWorkerHasItsOwn) {
    // 0 and all bits set are the two ends of a seed's range, where unsigned arithmetic on the seed
    // would wrap; 42 is an ordinary one.
    for (const std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{42}, ~std::uint64_t{0}}) {
        SCOPED_TRACE(seed);
        LoadGaps gaps = LoadGaps::of_worker(seed, 0);
        LoadGaps same(seed);
        std::set<std::uint32_t> rows, ms;
        for (int i = 0; i < 5000; ++i) {
            // Rows and gaps are drawn alternately, and both generators are asked in the same
            // order, because each draw advances the state that the next one uses.
            const std::uint32_t r = gaps.next_light_rows();
            const std::uint32_t g = gaps.next_light_gap_ms();
            ASSERT_EQ(r, same.next_light_rows());
            ASSERT_EQ(g, same.next_light_gap_ms());
            rows.insert(r);
            ms.insert(g);
        }
        // Four different values with 1 as the least and 4 as the greatest can only be 1, 2, 3 and
        // 4. The same reasoning gives every gap from 1 to 100, for which 5000 draws leave about 50
        // per value.
        EXPECT_EQ(4u, rows.size());
        EXPECT_EQ(1u, *rows.begin());
        EXPECT_EQ(4u, *rows.rbegin());
        EXPECT_EQ(100u, ms.size());
        EXPECT_EQ(1u, *ms.begin());
        EXPECT_EQ(100u, *ms.rbegin());

        std::vector<std::uint32_t> first, second, third;
        LoadGaps w0 = LoadGaps::of_worker(seed, 0), w1 = LoadGaps::of_worker(seed, 1), w2 = LoadGaps::of_worker(seed, 2);
        for (int i = 0; i < 41; ++i) {
            first.push_back(w0.next_light_gap_ms());
            second.push_back(w1.next_light_gap_ms());
            third.push_back(w2.next_light_gap_ms());
        }
        EXPECT_NE(first, second);
        EXPECT_NE(second, third);
        // Drops the first worker's first draw and the second worker's last, then compares the 40
        // that remain. Equality would mean that the second worker merely runs one draw ahead of
        // the first, so their loads would follow each other.
        EXPECT_NE(std::vector<std::uint32_t>(first.begin() + 1, first.end()),
                  std::vector<std::uint32_t>(second.begin(), second.end() - 1));
        EXPECT_NE(std::vector<std::uint32_t>(second.begin() + 1, second.end()),
                  std::vector<std::uint32_t>(third.begin(), third.end() - 1));
    }
}

}  // namespace

namespace {

// Names the kernel that rendered the miscounted row, as a mix does. Miscounts made with on() alone
// stand for a run of a single kernel.
RowMiscount under(int processor, const char* kernel, bool injected = false) {
    RowMiscount miscount = on(processor, injected);
    miscount.kernel = kernel;
    return miscount;
}

// bench-stability's mix: a processor whose miscounts all came under one kernel is said to fail
// under it alone; one that fails under several, or a run of one kernel, adds nothing.
TEST(StabilityVerdict, AProcessorThatFailsUnderOneKernelOnlyIsSaidSo) {
    const std::vector<int> four{0, 1, 2, 3};
    struct Case {
        const char* what;
        std::vector<RowMiscount> miscounts;
        // How many kernels the run used. The "only" says something just when there were others to
        // compare with, so a count of 1 adds no note.
        std::size_t kernels_run;
        std::string text;
    };
    const std::string core2 = "miscounts on processor 2 only: a fault of that core";
    // The note on kernels comes after the finding and before the clause on injected miscounts.
    // Where a processor has real miscounts, only those decide its kernel: fpu for real and avx2
    // injected still reads "under fpu only". Where all are injected, the injected ones are used
    // instead.
    const Case cases[] = {
        {"one kernel of four", {under(2, "avx2"), under(2, "avx2")}, 4, core2 + "; processor 2 under avx2 only"},
        {"two kernels of four", {under(2, "avx2"), under(2, "fpu")}, 4, core2},
        {"a run of one kernel says nothing of kernels", {on(2), on(2)}, 1, core2},
        {"each of two processors under its own kernel", {under(1, "sse2"), under(3, "avx512"), under(3, "avx512")}, 4,
         "miscounts on processors 1, 3 only: a fault of those cores; processor 1 under sse2 only, processor 3 under "
         "avx512 only"},
        {"injected ones beside a genuine one are not counted for it", {under(2, "fpu"), under(2, "avx2", true)}, 4,
         core2 + "; processor 2 under fpu only; and the miscounts injected on processor 2 (--inject-fault)"},
        {"injected under one kernel", {under(0, "avx2", true), under(0, "avx2", true)}, 4,
         "miscounts on processor 0 only, all injected by --inject-fault: the check found them; processor 0 under "
         "avx2 only"},
    };
    for (const Case& c : cases) {
        const StabilityVerdict verdict = stability_verdict(four, c.miscounts, 0, {}, c.kernels_run);
        EXPECT_EQ(c.text, verdict.text) << c.what;
    }
}

// The table gains each kernel's miscounts after the row's total, in the mix's order; a line and
// the events name the kernel that rendered the miscounted row.
TEST(StabilityTable, AMixHasAColumnPerKernelAndAMiscountNamesItsKernel) {
    StabilityOutcome outcome = two_processors();
    // This list decides which columns the table gains and in what order. It stays empty for a run
    // of one kernel, whose table keeps its usual columns.
    outcome.kernels = {"fpu", "avx2"};
    outcome.processors[0].kernels = {{"fpu", 7200, 0}, {"avx2", 7200, 1}};
    // The kernels' rows here add up to 4800, yet the table shows 14400: the column of rows checked
    // comes from the processor's own total, not from a sum over its kernels.
    outcome.processors[1].kernels = {{"fpu", 4800, 0}, {"avx2", 0, 0}};
    EXPECT_EQ("processor  core  package  rows checked  miscounts  fpu miscounts  avx2 miscounts\n"
              "        4     2        0         14400          1              0               1\n"
              "       12     -        -         14400          0              0               0\n",
              processor_table(outcome));

    const std::string plain = processor_table(two_processors());
    EXPECT_EQ(std::string::npos, plain.find("fpu")) << "one kernel: no columns of kernels\n" << plain;

    RowMiscount miscount = under(4, "avx2");
    miscount.view = 3;
    miscount.row = 9;
    EXPECT_NE(std::string::npos, miscount_line("bench-stability", miscount, {}).find("miscount on processor 4 under avx2: view 3"))
        << miscount_line("bench-stability", miscount, {});
    EXPECT_EQ("avx2", nlohmann::json::parse(miscount_event(miscount, {}))["kernel"]);
    // Without a kernel in the miscount the key is left out, not written empty, so events of a run
    // with one kernel keep their form.
    EXPECT_FALSE(nlohmann::json::parse(miscount_event(on(4), {})).contains("kernel")) << "one kernel: as before";

    // The progress line and the interval name the kernel now rendering.
    StabilityProgress progress{65.0, 3, 0, 120.5, 7};
    // The kernel goes at the end of the progress line, after the processor.
    progress.kernel = "avx512";
    EXPECT_EQ("0:01:05 elapsed, 3 passes, 0 miscounts, 120.5 M iterations/s, processor 7, avx512", progress_text(progress));
    EXPECT_EQ("avx512", nlohmann::json::parse(interval_event(progress, {}))["kernel"]);
    EXPECT_EQ("avx2", nlohmann::json::parse(kernel_event(1.0, "avx2"))["kernel"]);

    // The miscounts beyond the details: one summary per processor, view, row and kernel.
    MiscountSummaries further;
    // Adding the same miscount twice raises one summary's count to 2. The copy that differs only
    // in its kernel must open a second summary, or failures under two kernels on the same row
    // would be merged into one.
    further.add(miscount);
    further.add(miscount);
    RowMiscount same_row_other_kernel = miscount;
    same_row_other_kernel.kernel = "fpu";
    further.add(same_row_other_kernel);
    const nlohmann::ordered_json summaries = further.record();
    ASSERT_EQ(2u, summaries.size()) << summaries;
    EXPECT_EQ("avx2", summaries[0]["kernel"]);
    EXPECT_EQ(2, summaries[0]["miscounts"]);
    EXPECT_EQ("fpu", summaries[1]["kernel"]);
    EXPECT_EQ(1, summaries[1]["miscounts"]);
}

}  // namespace
