#include <gtest/gtest.h>

#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "run/record/stability_journal.h"
#include "run/record/stability_json.h"
#include "run/texts/stability_verdict.h"

namespace {

// A per-core run over processors 2, 0, 1 whose machine stopped in processor 0's turn, after an
// interval in it and a miscount on processor 2.
std::string stopped_journal() {
    StabilityOptions options;
    options.per_core = true;
    options.per_core_list = {2, 0, 1};
    options.core_time_ms = 1500;
    options.load = LoadShape::Light;
    std::string text = with_utc(start_event("bench-x", "x", options, 1, 77, {2, 0, 1}), 1'700'000'000'123) + "\n";
    text += core_event(0.001, 2, std::nullopt) + "\n";
    RowMiscount miscount;
    miscount.processor = miscount.processor_after = 2;
    miscount.view = 5;
    miscount.row = 17;
    miscount.pass = 1;
    miscount.expected = 40;
    miscount.counted = 41;
    miscount.seconds = 0.7;
    text += miscount_event(miscount, ProcessorPlace{}) + "\n";
    text += core_event(1.5, 2, 812.5, TurnTally{4800, 1, 1, 9'000'000}) + "\n";
    text += core_event(1.501, 0, std::nullopt) + "\n";
    StabilityProgress progress;
    progress.seconds = 2.9;
    progress.view = 3;
    progress.pass = 2;
    text += interval_event(progress, {}) + "\n";
    return text;
}

StabilityJournal journal_of(const std::variant<StabilityJournal, std::string>& read) {
    if (const std::string* refusal = std::get_if<std::string>(&read)) ADD_FAILURE() << *refusal;
    return std::get<StabilityJournal>(read);
}

TEST(Journal, FindsTheStoppedTurnTheEndedOnesAndTheOptions) {
    const std::string text = stopped_journal();
    // Cut in the middle of a write: the line goes, the rest reads as before.
    for (const std::string& tail : {std::string(), std::string(R"({"event":"interval","time_s":3.)")}) {
        SCOPED_TRACE(tail);
        const auto read = read_journal(text + tail);
        const StabilityJournal journal = journal_of(read);
        EXPECT_EQ(journal.program, "bench-x");
        EXPECT_EQ(journal.kernel, "x");
        EXPECT_EQ(journal.options.per_core_list, (std::vector<int>{2, 0, 1}));
        EXPECT_EQ(journal.options.core_time_ms, 1500u);
        EXPECT_EQ(journal.options.load, LoadShape::Light);
        EXPECT_EQ(journal.seed, 77u);
        EXPECT_EQ(journal.start_utc_ms, 1'700'000'000'123);
        ASSERT_EQ(journal.stopped.size(), 1u);
        EXPECT_EQ(journal.stopped[0].processor, 0);
        EXPECT_EQ(journal.stopped[0].interval_s, 2.9);
        EXPECT_EQ(journal.stopped[0].view, 3);
        EXPECT_EQ(journal.stopped[0].pass, 2u);
        ASSERT_EQ(journal.ended.size(), 1u);
        EXPECT_EQ(journal.ended[0].processor, 2);
        EXPECT_EQ(journal.ended[0].rows_checked, 4800u);
        EXPECT_EQ(journal.ended[0].miscounts, 1u);
        ASSERT_EQ(journal.miscounts.size(), 1u);
        EXPECT_EQ(journal.miscounts[0].row, 17);
        EXPECT_EQ(journal.passes, 1u);
        EXPECT_EQ(journal.iterations, 9'000'000u);
        EXPECT_EQ(journal.remaining, (std::vector<int>{1}));
        EXPECT_EQ(journal.whole_bytes, text.size());
        // The record's picture of the earlier part: processor 2's turn ended, processor 0's never did.
        ASSERT_EQ(journal.turns.size(), 2u);
        EXPECT_EQ(journal.turns[0].end_s, 1.5);
        EXPECT_EQ(journal.turns[0].m_iterations_per_s, 812.5);
        EXPECT_EQ(journal.turns[1].processor, 0);
        EXPECT_FALSE(journal.turns[1].end_s.has_value());
        ASSERT_EQ(journal.intervals.size(), 1u);
        EXPECT_EQ(journal.intervals[0].time_s, 2.9);
    }
}

// A stop right after a kernel switch, before the next kernel's first view began: the interval has
// no view, and neither has the stopped turn's text or its record.
TEST(Journal, AnIntervalBeforeAViewBeganHasNoView) {
    std::string text = stopped_journal();
    StabilityProgress progress;
    progress.seconds = 3.4;
    progress.view = -1;
    progress.pass = 3;
    const std::string event = interval_event(progress, {});
    EXPECT_TRUE(nlohmann::json::parse(event)["view"].is_null()) << event;
    const StabilityJournal journal = journal_of(read_journal(text + event + "\n"));
    ASSERT_EQ(journal.stopped.size(), 1u);
    EXPECT_EQ(journal.stopped[0].interval_s, 3.4);
    EXPECT_EQ(journal.stopped[0].pass, 3u);
    EXPECT_EQ("the machine stopped while processor 0 was under test (pass 3, at 3.400 s)", stopped_text(journal.stopped[0]));
    const auto resumed = nlohmann::json::parse(resume_event(10.0, journal.stopped, {1}));
    EXPECT_TRUE(resumed["stopped"][0]["view"].is_null()) << resumed.dump();
    EXPECT_EQ(3, resumed["stopped"][0]["pass"]) << resumed.dump();
}

// A second crash after a resume: each part's open turn is a stop, and the parts' work adds up.
TEST(Journal, ASecondStopAfterAResumeIsAStopOfItsOwn) {
    std::string text = stopped_journal();
    text += resume_event(10.0, {}, {1}) + "\n";
    text += core_event(10.001, 1, std::nullopt) + "\n";
    text += core_event(10.5, 1, std::nullopt) + "\n";  // a begin written twice is still one open turn
    const StabilityJournal journal = journal_of(read_journal(text));
    ASSERT_EQ(journal.stopped.size(), 2u);
    EXPECT_EQ(journal.stopped[0].processor, 0);
    EXPECT_EQ(journal.stopped[1].processor, 1);
    EXPECT_FALSE(journal.stopped[1].interval_s.has_value());
    EXPECT_TRUE(journal.remaining.empty());
    EXPECT_DOUBLE_EQ(journal.worked_s, 2.9 + 0.5);
}

TEST(Journal, RefusesWhatCannotBeResumed) {
    const std::string good = stopped_journal();
    StabilityOptions all_core;
    all_core.duration_ms = 1000;
    const struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {good + end_event(3.0, StabilityOutcome{}, StabilityVerdict{}, 0) + "\n", "the run ended; nothing to resume"},
        {core_event(0.0, 1, std::nullopt) + "\n", "its first line is not the run's start: not an events file"},
        {"not json\n" + good, "line 1 is not a JSON object: not an events file"},
        {good + "{cut\n" + core_event(9.0, 1, std::nullopt) + "\n", "line 7 is not a JSON object: not an events file"},
        {"", "it holds no whole line: not an events file"},
        {start_event("bench-x", "x", all_core, 16, std::nullopt, {0, 1}) + "\n",
         "its run is all-core: only a --per-core run has turns to resume"},
    };
    for (const auto& c : cases) {
        const auto read = read_journal(c.text);
        const std::string* refusal = std::get_if<std::string>(&read);
        ASSERT_NE(refusal, nullptr) << c.reason;
        EXPECT_EQ(*refusal, c.reason);
    }
}

// The resumed part's outcome becomes the whole run's: the earlier turns' rows and miscounts in
// the table, its own times after the journal's.
TEST(Journal, TheResumedPartCoversTheWholeRun) {
    const StabilityJournal journal = journal_of(read_journal(stopped_journal()));
    StabilityOutcome part;
    part.elapsed_us = 1'000'000;
    part.iterations = 1'000;
    part.passes = 2;
    ProcessorTally& one = part.processors.emplace_back();
    one.processor = 1;
    one.rows_checked = 4800;
    RowMiscount late;
    late.processor = 1;
    late.seconds = 0.25;
    late.pass = 1;
    part.miscounts.push_back(late);
    add_earlier_parts(part, journal, 100.0, [](int processor) { return ProcessorPlace{processor + 10, 0}; });
    ASSERT_EQ(part.processors.size(), 3u);
    EXPECT_EQ(part.processors[0].processor, 2);
    EXPECT_EQ(part.processors[0].place.core, 12);
    EXPECT_EQ(part.processors[0].miscounts, 1u);
    EXPECT_EQ(part.processors[1].processor, 0);
    EXPECT_EQ(part.processors[1].rows_checked, 0u);
    EXPECT_EQ(part.processors[2].processor, 1);
    ASSERT_EQ(part.miscounts.size(), 2u);
    EXPECT_EQ(part.miscounts[0].processor, 2);
    EXPECT_DOUBLE_EQ(part.miscounts[1].seconds, 100.25);
    EXPECT_EQ(part.miscounts[1].pass, 2u);
    EXPECT_EQ(part.passes, 3u);
    EXPECT_EQ(part.iterations, 9'001'000u);
    EXPECT_EQ(part.elapsed_us, 3'900'000u);
    EXPECT_EQ(part.start_utc_ms, 1'700'000'000'123);
    ASSERT_EQ(part.stopped.size(), 1u);
    EXPECT_EQ(part.stopped[0].processor, 0);
}

// A turn's end as the driver writes it: the processor's row in its part so far.
std::string turn_end(double seconds, int processor, std::uint64_t rows, std::uint64_t miscounts, std::uint64_t work_us,
                     std::uint64_t cycle, std::uint64_t run_passes = 0) {
    ProcessorTally row;
    row.processor = processor;
    row.rows_checked = rows;
    row.miscounts = miscounts;
    row.work_us = work_us;
    row.work_iterations = work_us * 100;
    row.highest_khz = 3'000'000 + work_us;
    return core_event(seconds, processor, 1.0, TurnTally{rows, miscounts, run_passes, 0, row}, cycle) + "\n";
}

// A --duration run over processors 2, 0, 1: cycle 1 whole, then in cycle 2 processor 2 miscounted
// and the machine stopped in processor 0's turn. The next part goes on in cycle 2 with processor
// 1; each processor's row adds its turns up (the last end of a part holds its part's so far).
TEST(Journal, ARunOfCyclesGoesOnInTheCycleItStoppedIn) {
    StabilityOptions options;
    options.per_core = true;
    options.per_core_list = {2, 0, 1};
    options.core_time_ms = 1000;
    options.duration_ms = 60'000;
    std::string text = start_event("bench-x", "x", options, 1, std::nullopt, {2, 0, 1}) + "\n";
    text += core_event(0.0, 2, std::nullopt, std::nullopt, 1) + "\n" + turn_end(1.0, 2, 100, 0, 1000, 1);
    text += core_event(1.0, 0, std::nullopt, std::nullopt, 1) + "\n" + turn_end(2.0, 0, 100, 0, 1000, 1);
    text += core_event(2.0, 1, std::nullopt, std::nullopt, 1) + "\n" + turn_end(3.0, 1, 100, 0, 1000, 1);
    text += core_event(3.0, 2, std::nullopt, std::nullopt, 2) + "\n" + turn_end(4.0, 2, 250, 1, 3000, 2, 7);
    text += core_event(4.0, 0, std::nullopt, std::nullopt, 2) + "\n";
    const StabilityJournal journal = journal_of(read_journal(text));
    EXPECT_EQ(journal.resume_point.cycle, 2u);
    EXPECT_EQ(journal.resume_point.next, 2u);
    EXPECT_EQ(journal.remaining, (std::vector<int>{1}));
    EXPECT_EQ(journal.resume_point.worked_ms, 4000u);
    EXPECT_EQ(journal.resume_point.failed, (std::vector<int>{2, 0})) << "the miscount and the stop";
    ASSERT_EQ(journal.stopped.size(), 1u);
    EXPECT_EQ(journal.stopped[0].processor, 0);
    ASSERT_EQ(journal.tallies.size(), 3u);
    EXPECT_EQ(journal.tallies[0].row.processor, 2);
    EXPECT_EQ(journal.tallies[0].row.rows_checked, 250u) << "its last end in the part, not the sum of its ends";
    EXPECT_EQ(journal.tallies[0].row.work_us, 3000u);
    EXPECT_DOUBLE_EQ(*journal.tallies[0].row.m_iterations_per_s, 100.0);
    EXPECT_EQ(journal.passes, 7u);

    // Stopped again after a resume that went on with processor 1 and into cycle 3: the parts add
    // up, and the next part takes up cycle 3 after processor 2.
    text += resume_event(10.0, journal.stopped, {1}, 2) + "\n";
    text += core_event(10.0, 1, std::nullopt, std::nullopt, 2) + "\n" + turn_end(11.0, 1, 50, 0, 500, 2);
    text += core_event(11.0, 2, std::nullopt, std::nullopt, 3) + "\n" + turn_end(12.0, 2, 60, 0, 600, 3);
    const StabilityJournal second = journal_of(read_journal(text));
    EXPECT_EQ(second.parts, 2u);
    EXPECT_EQ(second.resume_point.cycle, 3u);
    EXPECT_EQ(second.resume_point.next, 1u);
    EXPECT_EQ(second.remaining, (std::vector<int>{0, 1}));
    EXPECT_EQ(second.resume_point.worked_ms, 4000u + 2000u);
    ASSERT_EQ(second.tallies.size(), 3u);
    EXPECT_EQ(second.tallies[0].row.rows_checked, 250u + 60u);
    EXPECT_EQ(second.tallies[0].row.miscounts, 1u);
    EXPECT_EQ(second.tallies[0].row.highest_khz, 3'003'000u) << "the highest of its parts";
    EXPECT_EQ(second.tallies[2].row.processor, 1);
    EXPECT_EQ(second.tallies[2].row.rows_checked, 150u);
    EXPECT_DOUBLE_EQ(*second.tallies[2].row.m_iterations_per_s, 100.0);
}

// A mix's journal: the stop names the kernel that was rendering in the turn, the miscounts keep
// theirs, each processor's row its kernels'; a "stopped" line (a hang) is kept and sits out.
TEST(Journal, AMixKeepsItsKernelsAndAHangKeepsItsProcessorOut) {
    StabilityOptions options;
    options.per_core = true;
    options.per_core_list = {4, 6, 8};
    options.core_time_ms = 2000;
    options.kernels = {"sse2", "avx2"};
    options.kernel_time_ms = 1000;
    options.inject_kernel = "avx2";
    options.hang_after_ms = 4000;
    std::string text = start_event("bench-mix", "mix", options, 1, std::nullopt, {4, 6, 8}) + "\n";
    text += core_event(0.0, 4, std::nullopt, std::nullopt, 1) + "\n" + kernel_event(0.0, "sse2") + "\n";
    text += kernel_event(1.0, "avx2") + "\n";
    RowMiscount miscount;
    miscount.processor = miscount.processor_after = 4;
    miscount.kernel = "avx2";
    miscount.seconds = 1.5;
    text += miscount_event(miscount, ProcessorPlace{}) + "\n";
    ProcessorTally row;
    row.processor = 4;
    row.rows_checked = 9600;
    row.miscounts = 1;
    row.work_us = 2000;
    row.kernels = {{"sse2", 4800, 0}, {"avx2", 4800, 1}};
    text += core_event(2.0, 4, 1.0, TurnTally{9600, 1, 2, 0, row}, 1) + "\n";
    text += core_event(2.0, 6, std::nullopt, std::nullopt, 1) + "\n" + kernel_event(2.0, "sse2") + "\n";
    text += processor_stopped_event(HungTurn{6, 2.5, 3, 4}) + "\n" + turn_end(2.6, 6, 10, 0, 0, 1);
    text += core_event(2.6, 8, std::nullopt, std::nullopt, 1) + "\n" + kernel_event(2.6, "sse2") + "\n";
    text += kernel_event(3.6, "avx2") + "\n";

    const StabilityJournal journal = journal_of(read_journal(text));
    EXPECT_EQ(journal.options.kernels, (std::vector<std::string>{"sse2", "avx2"}));
    EXPECT_EQ(journal.options.kernel_time_ms, 1000u);
    EXPECT_EQ(journal.options.inject_kernel, "avx2");
    EXPECT_EQ(journal.options.hang_after_ms, 4000u);
    ASSERT_EQ(journal.stopped.size(), 1u);
    EXPECT_EQ(journal.stopped[0].processor, 8);
    EXPECT_EQ(journal.stopped[0].kernel, "avx2") << "the kernel rendering when the machine stopped";
    ASSERT_EQ(journal.miscount_kernels.size(), 1u);
    EXPECT_EQ(journal.miscount_kernels[0], "avx2");
    ASSERT_EQ(journal.hung.size(), 1u);
    EXPECT_EQ(journal.hung[0].processor, 6);
    EXPECT_EQ(journal.hung[0].view, 3);
    EXPECT_EQ(journal.resume_point.hung, (std::vector<int>{6}));
    ASSERT_EQ(journal.kernel_turns.size(), 5u);
    EXPECT_EQ(journal.kernel_turns[4].kernel, "avx2");

    // The whole run's rows, verdict facts and untested processors from the earlier part and a
    // resumed part that found nothing left (one cycle: it stopped in the last turn).
    StabilityOutcome part;
    part.kernels = {"sse2", "avx2"};
    for (const int processor : {4, 6, 8}) {
        ProcessorTally& tally = part.processors.emplace_back();
        tally.processor = processor;
        tally.kernels = {{"sse2", 0, 0}, {"avx2", 0, 0}};
    }
    part.untested = {4, 6, 8};  // no turn of theirs in this part
    add_earlier_parts(part, journal, 20.0, [](int) { return ProcessorPlace{}; });
    ASSERT_EQ(part.processors.size(), 3u);
    EXPECT_EQ(part.processors[0].processor, 4);
    EXPECT_EQ(part.processors[0].rows_checked, 9600u);
    ASSERT_EQ(part.processors[0].kernels.size(), 2u);
    EXPECT_STREQ(part.processors[0].kernels[1].kernel, "avx2");
    EXPECT_EQ(part.processors[0].kernels[1].miscounts, 1u);
    ASSERT_EQ(part.miscounts.size(), 1u);
    EXPECT_STREQ(part.miscounts[0].kernel, "avx2") << "the mix's own name for it";
    ASSERT_EQ(part.hung.size(), 1u);
    EXPECT_EQ(part.hung[0].processor, 6);
    EXPECT_TRUE(part.untested.empty()) << "4 tested earlier, 6 hung, 8 the machine stopped in";
}

// Where the earlier parts and the resumed one each tested a processor, its row is both's; a
// processor whose turn lost a view in the earlier part stays untested.
TEST(Journal, AProcessorOfBothPartsHasOneRowOfBoth) {
    StabilityOptions options;
    options.per_core = true;
    options.per_core_list = {1, 3};
    options.core_time_ms = 1000;
    options.duration_ms = 10'000;
    std::string text = start_event("bench-x", "x", options, 1, std::nullopt, {1, 3}) + "\n";
    text += core_event(0.0, 1, std::nullopt, std::nullopt, 1) + "\n" + turn_end(1.0, 1, 100, 0, 1000, 1);
    ProcessorTally lost;
    lost.processor = 3;
    lost.rows_checked = 10;
    lost.views_elsewhere = 1;
    text += core_event(1.0, 3, std::nullopt, std::nullopt, 1) + "\n" + core_event(1.5, 3, 0.0, TurnTally{10, 0, 0, 0, lost}, 1) + "\n";
    text += core_event(1.5, 1, std::nullopt, std::nullopt, 2) + "\n";
    const StabilityJournal journal = journal_of(read_journal(text));
    StabilityOutcome part;
    for (const int processor : {1, 3}) {
        ProcessorTally& tally = part.processors.emplace_back();
        tally.processor = processor;
        tally.rows_checked = 40;
        tally.work_us = 3000;
        tally.work_iterations = 600'000;
        tally.machine_checks = 1;
    }
    add_earlier_parts(part, journal, 5.0, [](int) { return ProcessorPlace{}; });
    ASSERT_EQ(part.processors.size(), 2u);
    EXPECT_EQ(part.processors[0].processor, 1);
    EXPECT_EQ(part.processors[0].rows_checked, 140u);
    EXPECT_EQ(part.processors[0].work_us, 4000u);
    EXPECT_DOUBLE_EQ(*part.processors[0].m_iterations_per_s, (100'000.0 + 600'000.0) / 4000.0);
    EXPECT_EQ(part.processors[0].machine_checks, 1u);
    EXPECT_EQ(part.processors[1].rows_checked, 50u);
    EXPECT_EQ(part.untested, (std::vector<int>{3})) << "its earlier turn lost a view";
    ASSERT_EQ(part.stopped.size(), 1u);
    EXPECT_EQ(part.stopped[0].processor, 1);
}

}  // namespace
