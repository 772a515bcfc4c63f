#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "run/record/stability_journal.h"
#include "run/record/stability_json.h"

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
    StabilityOptions cycles;
    cycles.per_core = true;
    cycles.per_core_list = {0};
    cycles.duration_ms = 60'000;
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
        {start_event("bench-x", "x", cycles, 1, std::nullopt, {0}) + "\n",
         "its run has --duration: only a run of one --per-core cycle can be resumed"},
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

}  // namespace
