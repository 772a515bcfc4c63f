// The stability run on a real program, headless and short: an injected fault named by the
// table, the verdict, the events and the record; --per-core's turns; the bursts' recorded gaps;
// the events up to a SIGTERM; a run resumed after a SIGKILL; events that cannot be written or
// whose reader goes away; what is refused before anything runs; and tight memory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/row_counts.h"
#include "run/drive/load_gaps.h"
#include "tests/support/child_process.h"
#include "tests/support/programs.h"
#include "tests/support/report_output.h"
#include "tests/support/run_files.h"

namespace {

using Json = nlohmann::json;
constexpr std::chrono::minutes kRunLimit{3};
const EnvChanges kHeadless = {{"DISPLAY", std::nullopt}};
const ProgramUnderTest kProgram = program_under_test(kSse2Kernel);

class StabilityRun : public RunFiles {};

std::vector<Json> of_kind(const std::vector<Json>& events, const std::string& kind) {
    std::vector<Json> found;
    for (const Json& event : events)
        if (event["event"] == kind) found.push_back(event);
    return found;
}

std::string table_row_of(const std::string& err, int processor) {
    for (const std::string& line : split_lines(err)) {
        std::istringstream fields(line);
        std::string first;
        if (fields >> first && first == std::to_string(processor) && line.find("miscount") == std::string::npos) return line;
    }
    return "";
}

// The injected rows are those each pass's first row on the processor: one more than the table.
void expect_injected_on(const std::vector<int>& injected, const ToolResult& run, const std::vector<Json>& events,
                        const Json& record) {
    const std::set<int> chosen(injected.begin(), injected.end());
    EXPECT_EQ(3, run.exit_code) << run.err;
    EXPECT_TRUE(is_report_output(run.out, kProgram.caption)) << run.out;

    const std::vector<Json> miscounts = of_kind(events, "miscount");
    ASSERT_FALSE(miscounts.empty()) << run.err;
    std::map<int, std::set<std::uint64_t>> passes_by_processor;
    for (const Json& miscount : miscounts) {
        const int processor = miscount["processor"];
        EXPECT_TRUE(chosen.count(processor)) << miscount;
        EXPECT_TRUE(miscount["injected"].get<bool>()) << miscount;
        const auto& expected_rows = row_counts(kProgram.entry->reference_rule);
        EXPECT_EQ(expected_rows[miscount["view"].get<std::size_t>()][miscount["row"].get<std::size_t>()],
                  miscount["expected"].get<std::uint32_t>()) << miscount;
        EXPECT_EQ(miscount["expected"].get<std::uint32_t>() + 1, miscount["counted"].get<std::uint32_t>()) << miscount;
        EXPECT_TRUE(passes_by_processor[processor].insert(miscount["pass"].get<std::uint64_t>()).second)
            << "one injected row per pass and processor: " << miscount;
    }
    for (const int processor : injected) EXPECT_FALSE(passes_by_processor[processor].empty()) << processor;

    // stderr: one line per miscount, the processor's table row, and the verdict.
    // The first twenty are said on stderr; the rest only counted.
    EXPECT_EQ(std::min(static_cast<int>(miscounts.size()), 20), count_lines_with(run.err, ": miscount on processor "));
    EXPECT_EQ(miscounts.size() > 20 ? 1 : 0, count_lines_with(run.err, "further miscounts are counted, not shown"));
    for (const int processor : allowed_processors()) {
        const std::string row = table_row_of(run.err, processor);
        if (row.empty()) continue;
        std::istringstream fields(row);
        std::string id, core, package, rows, miscounted;
        fields >> id >> core >> package >> rows >> miscounted;
        EXPECT_EQ(std::to_string(chosen.count(processor) ? passes_by_processor[processor].size() : 0), miscounted) << row;
    }
    std::string named;
    for (const int processor : chosen) {
        if (!named.empty()) named += ", ";
        named += std::to_string(processor);
    }
    EXPECT_NE(std::string::npos,
              run.err.find("verdict: miscounts on " + std::string(chosen.size() == 1 ? "processor " : "processors ") +
                           named + " only, all injected by --inject-fault: the check found them"))
        << run.err;

    const Json end = events.back();
    EXPECT_EQ("end", end["event"]);
    EXPECT_EQ(3, end["exit_code"]);
    EXPECT_EQ(miscounts.size(), end["miscounts"].get<std::size_t>());

    const Json& stability = record["stability"];
    ASSERT_TRUE(stability.is_object()) << record;
    EXPECT_EQ(std::vector<int>(chosen.begin(), chosen.end()), stability["injected_processors"].get<std::vector<int>>());
    EXPECT_TRUE(stability["faulty_processors"].empty());
    ASSERT_EQ(miscounts.size(), stability["miscounts"].size());
    for (std::size_t i = 0; i < miscounts.size(); ++i) {
        for (const char* field : {"processor", "view", "row", "pass", "expected", "counted"})
            EXPECT_EQ(miscounts[i][field], stability["miscounts"][i][field]) << field;
    }
    for (const Json& tally : stability["processors"]) {
        const int processor = tally["processor"];
        EXPECT_EQ(chosen.count(processor) ? passes_by_processor[processor].size() : 0u,
                  tally["miscounts"].get<std::size_t>()) << tally;
    }
    EXPECT_FALSE(record["verified"].get<bool>());
    EXPECT_FALSE(record["standard_score"].get<bool>());
    EXPECT_EQ(3, record["exit_code"]);
}

TEST_F(StabilityRun, AFaultInjectedOnOneProcessorIsNamedEverywhere) {
    const int processor = allowed_processors().back();
    const ToolResult run = run_tool({kProgram.path, "--duration", "2s", "--inject-fault", std::to_string(processor),
                                     "--events", events_path(), "--json", record_path()},
                                    kHeadless, kRunLimit);
    expect_injected_on({processor}, run, events(), record());
}

TEST_F(StabilityRun, AFaultInjectedOnTwoProcessorsNamesBoth) {
    const std::vector<int> allowed = allowed_processors();
    if (allowed.size() < 2) GTEST_SKIP() << "one processor";
    const std::vector<int> chosen{allowed[1], allowed[0]};
    const ToolResult run = run_tool({kProgram.path, "--duration", "2s", "--inject-fault",
                                     std::to_string(chosen[0]) + "," + std::to_string(chosen[1]), "--events",
                                     events_path(), "--json", record_path()},
                                    kHeadless, kRunLimit);
    expect_injected_on(chosen, run, events(), record());
}

TEST_F(StabilityRun, PerCoreVisitsEachListedProcessorInTurnWithOneWorker) {
    std::vector<int> listed = allowed_processors();
    if (listed.size() > 3) listed.resize(3);
    std::reverse(listed.begin(), listed.end());
    std::string list;
    for (const int id : listed) {
        if (!list.empty()) list += ",";
        list += std::to_string(id);
    }
    const ToolResult run = run_tool({kProgram.path, "--per-core", list, "--core-time", "1s", "--events", events_path(),
                                     "--json", record_path()},
                                    kHeadless, kRunLimit);
    ASSERT_EQ(0, run.exit_code) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("verdict: no miscount")) << run.err;

    const std::vector<Json> all = events();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(1, all.front()["options"]["workers"]);
    const std::vector<Json> turns = of_kind(all, "core");
    ASSERT_EQ(2 * listed.size(), turns.size()) << run.err;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i], turns[2 * i]["processor"]);
        EXPECT_EQ("begin", turns[2 * i]["turn"]);
        EXPECT_EQ(listed[i], turns[2 * i + 1]["processor"]);
        EXPECT_EQ("end", turns[2 * i + 1]["turn"]);
        EXPECT_GT(turns[2 * i + 1]["m_iterations_per_s"].get<double>(), 0.0);
        EXPECT_GE(turns[2 * i + 1]["time_s"].get<double>() - turns[2 * i]["time_s"].get<double>(), 1.0);
    }

    // The one pinned worker rendered every row on the processor of its turn.
    const Json processors = record()["stability"]["processors"];
    ASSERT_EQ(listed.size(), processors.size()) << processors;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i], processors[i]["processor"]);
        EXPECT_GT(processors[i]["rows_checked"].get<std::uint64_t>(), 0u);
        EXPECT_TRUE(processors[i]["m_iterations_per_s"].is_number());
        EXPECT_NE("", table_row_of(run.err, listed[i])) << run.err;
    }
    EXPECT_NE(std::string::npos, run.err.find("M iterations/s")) << "the one-core rate column";
}

// Ended by a signal once two gaps are in the file, so that a loaded machine's slow views
// cannot leave the run without one.
TEST_F(StabilityRun, BurstyLoadRecordsTheGapsItsSeedGives) {
    const std::uint64_t seed = 20261225;
    ChildProcess child({kProgram.path, "--duration", "0", "--load", "bursty", "--seed", std::to_string(seed),
                        "--workers", "2", "--events", events_path(), "--json", record_path()},
                       kHeadless);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(wait_for_in_events(child, "\"event\":\"gap\"", 2)) << child.err();
    child.send(SIGTERM);
    ASSERT_TRUE(child.wait(std::chrono::seconds(60))) << "did not end on SIGTERM";
    ASSERT_EQ(128 + SIGTERM, child.exit_code()) << child.describe_end() << "\n" << child.err();

    const std::vector<Json> all = events();
    EXPECT_EQ(seed, all.front()["seed"].get<std::uint64_t>());
    const std::vector<Json> gaps = of_kind(all, "gap");
    LoadGaps expected(seed);
    expected.next_burst_ms();
    const std::vector<std::uint32_t> recorded = record()["stability"]["gaps_ms"].get<std::vector<std::uint32_t>>();
    ASSERT_GE(gaps.size(), 2u);
    ASSERT_EQ(gaps.size(), recorded.size());
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        const std::uint32_t gap = expected.next_gap_ms();
        expected.next_burst_ms();
        EXPECT_EQ(gap, gaps[i]["gap_ms"].get<std::uint32_t>()) << i;
        EXPECT_EQ(gap, recorded[i]) << i;
    }
    EXPECT_EQ(seed, record()["stability"]["seed"].get<std::uint64_t>());
}

// A SIGTERM mid-run: the events up to it are all there, one object a line, then the end; the
// table and verdict are said; the code is 128 + 15, or 3 once a miscount was seen, and the
// record gives that code with its reason.
TEST_F(StabilityRun, EventsAreCompleteUpToASigterm) {
    struct Case {
        std::vector<std::string> extra;
        const char* wait_for;  // the event to see in the file before the signal
        int code;
        const char* reason;
    };
    const Case cases[] = {
        {{}, "\"event\":\"interval\"", 128 + SIGTERM, "interrupted by signal 15"},
        {{"--inject-fault", std::to_string(allowed_processors().front())}, "\"event\":\"miscount\"", 3,
         "the result check failed: a row or a pass counted otherwise"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{kProgram.path, "--duration", "0", "--events", events_path(), "--json",
                                      record_path()};
        argv.insert(argv.end(), c.extra.begin(), c.extra.end());
        ChildProcess child(argv, kHeadless);
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(wait_for_in_events(child, c.wait_for)) << c.wait_for << "\n" << child.err();
        child.send(SIGTERM);
        ASSERT_TRUE(child.wait(std::chrono::seconds(60))) << "did not end on SIGTERM";
        EXPECT_EQ(c.code, child.exit_code()) << child.describe_end() << "\n" << child.err();

        const std::vector<Json> all = events();
        ASSERT_GE(all.size(), 2u);
        EXPECT_EQ("start", all.front()["event"]);
        EXPECT_EQ("end", all.back()["event"]);
        EXPECT_EQ(SIGTERM, all.back()["signal"]);
        EXPECT_EQ("interrupted", all.back()["ended"]);
        EXPECT_EQ(c.code, all.back()["exit_code"]);
        EXPECT_EQ(of_kind(all, "miscount").size(), all.back()["miscounts"].get<std::size_t>());
        EXPECT_NE(std::string::npos, child.err().find("interrupted by signal 15")) << child.err();
        EXPECT_NE(std::string::npos, child.err().find("processor  core  package  rows checked")) << child.err();
        EXPECT_NE(std::string::npos, child.err().find(": verdict: ")) << child.err();
        EXPECT_TRUE(is_report_output(child.out(), kProgram.caption)) << child.out();
        const Json written = record();
        ASSERT_FALSE(written.is_discarded()) << "the record is not JSON";
        EXPECT_EQ(c.code, written["exit_code"]);
        EXPECT_EQ(c.reason, written["reason"]);
        if (c.code != 3) {
            // The run's last stretch may be an interval too when the signal came late (a busy machine).
            EXPECT_EQ(static_cast<int>(of_kind(all, "interval").size()), count_lines_with(child.err(), " elapsed, "))
                << "one progress line per interval";
        }
    }
}

// The stand-in for a crash: SIGKILL during the second processor's turn, after the first's ended
// (the two lowest this process may use). The resumed run names the second as the one under test
// when the machine stopped, keeps the first's test from the journal, and goes on writing the same file; a journal whose run ended, one
// of another program, and a resume with options of its own are refused.
TEST_F(StabilityRun, AResumedRunNamesTheProcessorUnderTestWhenTheMachineStopped) {
    const std::vector<int> allowed = allowed_processors();
    if (allowed.size() < 2) GTEST_SKIP() << "one processor";
    const int first = allowed[0];
    const int second = allowed[1];
    const std::string list = std::to_string(first) + "," + std::to_string(second);
    {
        ChildProcess child({kProgram.path, "--per-core", list, "--core-time", "1s", "--events", events_path()}, kHeadless);
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(wait_for_in_events(child, "\"processor\":" + std::to_string(second) + ",\"turn\":\"begin\""))
            << child.err();
        child.send(SIGKILL);
        ASSERT_TRUE(child.wait(std::chrono::seconds(60)));
    }
    // A crash in the middle of a write leaves a cut line; the resume takes it away.
    {
        std::ofstream cut(events_path(), std::ios::app);
        cut << R"({"event":"interval","time_s":1.)";
    }
    const ToolResult refused = run_tool({kProgram.path, "--resume", events_path(), "--core-time", "2s"}, kHeadless, kRunLimit);
    EXPECT_EQ(2, refused.exit_code) << refused.err;
    EXPECT_NE(std::string::npos, refused.err.find("--resume takes the run's options from its journal")) << refused.err;
    const ToolResult other = run_tool({program_under_test(kFpuKernel).path, "--resume", events_path()}, kHeadless, kRunLimit);
    EXPECT_EQ(2, other.exit_code) << other.err;
    EXPECT_NE(std::string::npos, other.err.find("is the journal of a bench-sse2 run, not of bench-fpu")) << other.err;

    const ToolResult resumed = run_tool({kProgram.path, "--resume", events_path(), "--json", record_path()}, kHeadless, kRunLimit);
    EXPECT_EQ(3, resumed.exit_code) << resumed.err;
    const std::string stopped =
        "the machine stopped while processor " + std::to_string(second) + " was under test (its turn began at ";
    EXPECT_NE(std::string::npos, resumed.err.find(": verdict: " + stopped)) << resumed.err;
    EXPECT_NE(std::string::npos, resumed.err.find("bench-sse2: processor " + std::to_string(second) + ", core ")) << "the line to paste\n" << resumed.err;

    const std::vector<Json> all = events();  // each line one JSON object: the cut one is gone
    ASSERT_GE(all.size(), 5u);
    EXPECT_EQ(1u, of_kind(all, "start").size());
    ASSERT_EQ(1u, of_kind(all, "resume").size());
    EXPECT_EQ(second, of_kind(all, "resume")[0]["stopped"][0]["processor"]);
    EXPECT_EQ("end", all.back()["event"]);
    EXPECT_EQ(3, all.back()["exit_code"]);
    EXPECT_GE(all.back()["time_s"].get<double>(), 1.0) << "the resumed part's times go on from the run's start";
    const std::vector<Json> turns = of_kind(all, "core");
    ASSERT_EQ(3u, turns.size()) << "the first's begin and end, the second's begin";
    const std::uint64_t rows_0 = turns[1]["rows_checked"].get<std::uint64_t>();
    EXPECT_GT(rows_0, 0u);
    EXPECT_NE(std::string::npos, table_row_of(resumed.err, first).find(" " + std::to_string(rows_0) + " ")) << resumed.err;

    const Json written = record();
    ASSERT_FALSE(written.is_discarded());
    EXPECT_EQ(3, written["exit_code"]);
    const Json& stability = written["stability"];
    EXPECT_EQ((std::vector<int>{first, second}), stability["options"]["per_core"].get<std::vector<int>>());
    ASSERT_EQ(1u, stability["stopped_processors"].size());
    EXPECT_EQ(second, stability["stopped_processors"][0]["processor"]);
    ASSERT_EQ(2u, stability["processors"].size());
    EXPECT_EQ(first, stability["processors"][0]["processor"]);
    EXPECT_EQ(rows_0, stability["processors"][0]["rows_checked"]) << "the first's turn, from the journal";
    EXPECT_TRUE(stability["processors"][0]["m_iterations_per_s"].is_number());
    EXPECT_EQ(0, stability["processors"][1]["rows_checked"]);
    EXPECT_EQ(written["stability"]["verdict"].get<std::string>().rfind(stopped, 0), 0u);
    const Json& record_turns = stability["turns"];
    ASSERT_EQ(2u, record_turns.size()) << "both parts' turns";
    EXPECT_EQ(first, record_turns[0]["processor"]);
    EXPECT_TRUE(record_turns[0]["end_s"].is_number());
    EXPECT_EQ(second, record_turns[1]["processor"]);
    EXPECT_TRUE(record_turns[1]["end_s"].is_null()) << "the turn the machine stopped in never ended";

    const ToolResult again = run_tool({kProgram.path, "--resume", events_path()}, kHeadless, kRunLimit);
    EXPECT_EQ(2, again.exit_code) << again.err;
    EXPECT_NE(std::string::npos, again.err.find("the run ended; nothing to resume")) << again.err;
}

// A --duration run of cycles killed in cycle 2's first turn (6 s: two turns of 1 s and their last
// views must come before it on a busy machine): the resumed part goes on in cycle 2
// with the next processor, its --duration what the first part left of it, and the record covers
// every cycle of both parts.
TEST_F(StabilityRun, ARunOfCyclesResumesInTheCycleItStoppedIn) {
    const std::vector<int> allowed = allowed_processors();
    if (allowed.size() < 2) GTEST_SKIP() << "one processor";
    const int first = allowed[0];
    const int second = allowed[1];
    {
        ChildProcess child({kProgram.path, "--per-core", std::to_string(first) + "," + std::to_string(second), "--core-time",
                            "1s", "--duration", "6s", "--events", events_path()},
                           kHeadless);
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(wait_for_in_events(child, "\"processor\":" + std::to_string(first) + ",\"turn\":\"begin\",\"cycle\":2"))
            << child.err();
        child.send(SIGKILL);
        ASSERT_TRUE(child.wait(std::chrono::seconds(60)));
    }
    const std::vector<Json> first_part = events();
    const double worked_s = first_part.back()["time_s"].get<double>();

    const ToolResult resumed = run_tool({kProgram.path, "--resume", events_path(), "--json", record_path()}, kHeadless, kRunLimit);
    EXPECT_EQ(3, resumed.exit_code) << resumed.err;
    EXPECT_NE(std::string::npos, resumed.err.find(": verdict: the machine stopped while processor " + std::to_string(first) + " was under test")) << resumed.err;

    const std::vector<Json> all = events();
    ASSERT_EQ(1u, of_kind(all, "resume").size());
    EXPECT_EQ(2, of_kind(all, "resume")[0]["cycle"]);
    std::vector<std::pair<int, int>> begins;  // processor and cycle, both parts
    for (const Json& turn : of_kind(all, "core"))
        if (turn["turn"] == "begin") begins.emplace_back(turn["processor"].get<int>(), turn["cycle"].get<int>());
    ASSERT_GE(begins.size(), 4u);
    const std::vector<std::pair<int, int>> first_four(begins.begin(), begins.begin() + 4);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{first, 1}, {second, 1}, {first, 2}, {second, 2}}), first_four)
        << "the resumed part's first turn is the second processor's of cycle 2";
    // Each part's last turn end of a processor holds its rows in that part: the record adds them.
    std::map<int, std::map<int, std::uint64_t>> rows_by_part;  // by processor, then part
    int part = 0;
    for (const Json& event : all) {
        if (event["event"] == "resume") ++part;
        if (event["event"] == "core" && event["turn"] == "end")
            rows_by_part[event["processor"].get<int>()][part] = event["rows_checked"].get<std::uint64_t>();
    }

    const Json written = record();
    ASSERT_FALSE(written.is_discarded());
    const Json& stability = written["stability"];
    EXPECT_EQ(begins.size(), stability["turns"].size()) << "every turn of both parts";
    EXPECT_TRUE(stability["turns"][2]["end_s"].is_null()) << "the turn the machine stopped in";
    // --duration counts the time worked, not the time the machine was down.
    const double elapsed_s = stability["elapsed_us"].get<double>() / 1e6;
    double longest_turn_s = 0;  // longer than any of its views
    for (const Json& turn : stability["turns"])
        if (turn["end_s"].is_number())
            longest_turn_s = std::max(longest_turn_s, turn["end_s"].get<double>() - turn["begin_s"].get<double>());
    EXPECT_GE(elapsed_s, 6.0);
    EXPECT_LE(elapsed_s, 6.0 + longest_turn_s) << "6 s and up to a view, from " << worked_s << " s of the first part";
    ASSERT_EQ(2u, stability["processors"].size());
    for (const Json& tally : stability["processors"]) {
        std::uint64_t rows = 0;
        for (const auto& [in_part, part_rows] : rows_by_part[tally["processor"].get<int>()]) rows += part_rows;
        EXPECT_GT(rows, 0u);
        EXPECT_EQ(rows, tally["rows_checked"].get<std::uint64_t>()) << tally;
    }
    EXPECT_EQ(2u, rows_by_part[second].size()) << "the second processor took turns in both parts";
    EXPECT_TRUE(stability["untested_processors"].empty()) << stability;
    ASSERT_EQ(1u, stability["stopped_processors"].size());
    EXPECT_EQ(first, stability["stopped_processors"][0]["processor"]);
}

// Events that cannot be written are said at the first failed write, in one line; the run goes
// on to its table and verdict, and the record holds the process's code and its reason.
TEST_F(StabilityRun, EventsThatCannotBeWrittenAreSaidAtOnceAndRecorded) {
    const ToolResult run = run_tool({kProgram.path, "--duration", "1s", "--json", record_path(), "--events", "/dev/full"},
                                    kHeadless, kRunLimit);
    EXPECT_EQ(6, run.exit_code) << run.err;
    const std::string said = "the events could not be written to '/dev/full': No space left on device";
    EXPECT_EQ(1, count_lines_with(run.err, said)) << run.err;
    const std::size_t table = run.err.find("processor  core  package  rows checked");
    ASSERT_NE(std::string::npos, table) << run.err;
    EXPECT_LT(run.err.find(said), table) << "said only at the end:\n" << run.err;
    EXPECT_NE(std::string::npos, run.err.find(": verdict: no miscount")) << run.err;
    EXPECT_TRUE(is_report_output(run.out, kProgram.caption)) << run.out;
    const Json written = record();
    EXPECT_EQ(6, written["exit_code"]) << written;
    EXPECT_EQ(said, written["reason"]);
}

// A FIFO's reader: its absence is said while the run waits for one, and a reader that goes
// away ends nothing by SIGPIPE: exit 6 with its line, the table and the verdict.
TEST_F(StabilityRun, AnEventsReaderThatGoesAwayLeavesTheTableAndTheVerdict) {
    const std::string fifo = dir_ + "/events.fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    ChildProcess child({kProgram.path, "--duration", "1s", "--events", fifo}, kHeadless);
    ASSERT_TRUE(child.started());
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (child.err().find("waiting for one") == std::string::npos && child.running() &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(std::string::npos,
              child.err().find("note: '" + fifo + "' is a FIFO that no reader has open; waiting for one before the run"))
        << child.err();
    const int reader = ::open(fifo.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    char first[16];
    EXPECT_GT(::read(reader, first, sizeof first), 0);
    ::close(reader);
    ASSERT_TRUE(child.wait(std::chrono::seconds(60))) << "did not end";
    EXPECT_EQ(6, child.exit_code()) << child.describe_end() << "\n" << child.err();
    EXPECT_EQ(1, count_lines_with(child.err(), "the events could not be written to '" + fifo + "': Broken pipe"))
        << child.err();
    EXPECT_NE(std::string::npos, child.err().find("processor  core  package  rows checked")) << child.err();
    EXPECT_NE(std::string::npos, child.err().find(": verdict: no miscount")) << child.err();
}

// Two runs on one events file would write over each other's lines: the second is refused
// while the first runs, and the first's events stay whole.
TEST_F(StabilityRun, ASecondRunOnTheSameEventsFileIsRefused) {
    ChildProcess first({kProgram.path, "--duration", "0", "--events", events_path()}, kHeadless);
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(wait_for_in_events(first, "\"event\":\"start\"")) << first.err();
    const ToolResult second = run_tool({kProgram.path, "--duration", "1s", "--events", events_path()}, kHeadless, kRunLimit);
    first.send(SIGTERM);
    ASSERT_TRUE(first.wait(std::chrono::seconds(60))) << "did not end on SIGTERM";
    EXPECT_EQ(2, second.exit_code) << second.err;
    EXPECT_EQ(second.err, std::string(kProgram.entry->program) + ": cannot write the events to '" + events_path() +
                              "': another run is writing to it (it is locked); give each run a file of its own\n");
    EXPECT_EQ("", second.out);
    const std::vector<Json> all = events();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(1u, of_kind(all, "start").size());
    EXPECT_EQ(1u, of_kind(all, "end").size());
    EXPECT_EQ(128 + SIGTERM, all.back()["exit_code"]);
}

// The record is written beside its file and renamed over it: events in the same file, named
// directly or through a link, would be lost. Refused before anything runs, the record says so.
TEST_F(StabilityRun, TheEventsMayNotGoToTheRecordsFile) {
    const std::string link = dir_ + "/link.json";
    std::filesystem::create_symlink(record_path(), link);
    for (const std::string& events : {record_path(), link}) {
        SCOPED_TRACE(events);
        const ToolResult run = run_tool({kProgram.path, "--duration", "1s", "--json", record_path(), "--events", events},
                                        kHeadless, kRunLimit);
        EXPECT_EQ(2, run.exit_code) << run.err;
        const std::string said = "--events: '" + events + "' is the file --json writes to; give the events a file of their own";
        EXPECT_EQ(std::string(kProgram.entry->program) + ": " + said + "\n", run.err);
        EXPECT_EQ("", run.out);
        const Json written = record();
        EXPECT_EQ(2, written["exit_code"]) << written;
        EXPECT_EQ(said, written["reason"]);
    }
}

// The metrics are replaced as the record is: events in their file are refused alike, and the
// metrics say the refusal's exit code.
TEST_F(StabilityRun, TheEventsMayNotGoToTheMetricsFile) {
    const std::string metrics = dir_ + "/bench.prom";
    const ToolResult run =
        run_tool({kProgram.path, "--duration", "1s", "--prometheus", metrics, "--events", metrics}, kHeadless, kRunLimit);
    EXPECT_EQ(2, run.exit_code) << run.err;
    EXPECT_EQ(std::string(kProgram.entry->program) + ": --events: '" + metrics +
                  "' is the file --prometheus writes to; give the events a file of their own\n",
              run.err);
    std::ifstream in(metrics);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("mandelbrot_bench_exit_code{program=\"" + std::string(kProgram.entry->program) +
                        "\",mode=\"all-core\"} 2\n"),
              std::string::npos)
        << text;
}

// Another user's link planted in a world-writable sticky folder does not lead the record or
// the events to a file of this user's: exit 2 before anything runs, the file untouched.
TEST_F(StabilityRun, AnotherUsersLinkInASharedFolderIsNotFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "making another user's link needs root";
    const std::string setpriv = find_on_path("setpriv");
    if (setpriv.empty()) GTEST_SKIP() << "no setpriv";
    ASSERT_EQ(0, chmod(dir_.c_str(), 0755));
    const std::string shared = dir_ + "/pub", secret = dir_ + "/secret";
    ASSERT_TRUE(std::filesystem::create_directory(shared));
    ASSERT_EQ(0, chmod(shared.c_str(), 01777));
    std::ofstream(secret) << "root only\n";
    const std::string planted = shared + "/bench.json";
    ASSERT_EQ(0, run_tool({setpriv, "--reuid", "65534", "--regid", "65534", "--clear-groups", "ln", "-s", secret, planted})
                     .exit_code);
    for (const char* option : {"--json", "--events"}) {
        SCOPED_TRACE(option);
        const ToolResult run = run_tool({kProgram.path, "--duration", "1s", option, planted}, kHeadless, kRunLimit);
        EXPECT_EQ(2, run.exit_code) << run.err;
        EXPECT_EQ(1, count_lines_with(run.err, "'" + planted + "' is a symbolic link in the shared folder '" + shared +
                                                   "' made by another user (uid 65534); it is not followed"))
            << run.err;
        std::ifstream in(secret);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ("root only", text);
    }
}

// Nothing runs: no report, no events file, exit code 2 and one line that says why.
TEST_F(StabilityRun, BadValuesAreRefusedBeforeAnythingRuns) {
    const std::vector<int> allowed = allowed_processors();
    const std::string outside = std::to_string(allowed.back() + 1);
    // Outside the one worker's processor (the lowest the process may use): 0, or 1 where that is 0.
    const std::string unused_by_one = allowed.front() == 0 ? "1" : "0";
    struct Case {
        std::vector<std::string> arguments;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"--duration", "10"}, "--duration: '10' is not a time"},
        {{"--duration", "2s", "--core-time", "1s"}, "--core-time needs --per-core"},
        {{"--per-core", outside}, "--per-core: this process may not use processor " + outside},
        {{"--duration", "2s", "--workers", "1", "--inject-fault", outside},
         "--inject-fault: processor " + outside + " is not one this run uses"},
        {{"--per-core", std::to_string(allowed.front()), "--inject-fault", outside},
         "--inject-fault: processor " + outside + " is not one this run uses (" + std::to_string(allowed.front()) + ")"},
        // A list far beyond the machine: at once, in a short line (the processors below those
        // this process may use come first in it).
        {{"--per-core", "0-9999999"}, outside + "-9999999 (it may use "},
        {{"--duration", "2s", "--workers", "1", "--inject-fault", "0-9999999"},
         "--inject-fault: processor " + unused_by_one + " is not one this run uses"},
        {{"--duration", "99999h"}, "--duration: '99999h' is longer than the longest time taken, 366 days (8784h)"},
        {{"--per-core", "--core-time", "8784h", "--duration", "1s"}, "--duration 1s is shorter than one cycle of --per-core"},
        {{"--per-core", ""}, "--per-core: '' is not a list of processors"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{kProgram.path};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        argv.insert(argv.end(), {"--events", events_path()});
        const ToolResult run = run_tool(argv, kHeadless, kRunLimit);
        EXPECT_EQ(2, run.exit_code) << run.err;
        EXPECT_EQ("", run.out);
        EXPECT_NE(std::string::npos, run.err.find(c.says)) << run.err;
        EXPECT_EQ(1, static_cast<int>(split_lines(run.err).size())) << run.err;
        EXPECT_LT(run.err.size(), 240u) << ::testing::PrintToString(c.arguments);
        EXPECT_FALSE(std::filesystem::exists(events_path())) << ::testing::PrintToString(c.arguments);
    }
}

// Takes a processor offline for as long as it lives and back online at its end, also when the
// test fails. Never processor 0 or 1, which a two-processor machine needs.
class OfflineProcessor {
public:
    explicit OfflineProcessor(int id) : path_("/sys/devices/system/cpu/cpu" + std::to_string(id) + "/online") {}
    ~OfflineProcessor() { bring_back(); }
    OfflineProcessor(const OfflineProcessor&) = delete;
    OfflineProcessor& operator=(const OfflineProcessor&) = delete;

    bool take() { return offline_ = write("0"); }
    void bring_back() {
        if (offline_ && write("1")) offline_ = false;
    }

private:
    bool write(const char* value) const {
        const int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool written = ::write(fd, value, 1) == 1;
        return close(fd) == 0 && written;
    }
    std::string path_;
    bool offline_ = false;
};

// A processor this test may take offline: the highest allowed one from 2 up, where this process
// is root and its online file can be written; nullopt (with the reason) elsewhere.
std::optional<int> processor_to_take_offline(std::string& why_not) {
    if (geteuid() != 0) {
        why_not = "taking a processor offline needs root";
        return std::nullopt;
    }
    const std::vector<int> allowed = allowed_processors();
    if (allowed.back() < 2) {
        why_not = "no allowed processor but 0 and 1, which must stay online";
        return std::nullopt;
    }
    const int id = allowed.back();
    if (access(("/sys/devices/system/cpu/cpu" + std::to_string(id) + "/online").c_str(), W_OK) != 0) {
        why_not = "processor " + std::to_string(id) + " has no writable online file";
        return std::nullopt;
    }
    return id;
}

// A processor offline at the start is refused by name, whether it is to be tested or to have a
// fault injected: the affinity mask still holds it, the system's online list does not.
TEST_F(StabilityRun, AProcessorOfflineAtTheStartIsRefused) {
    std::string why_not;
    const std::optional<int> id = processor_to_take_offline(why_not);
    if (!id) GTEST_SKIP() << why_not;
    const std::string processor = std::to_string(*id);
    OfflineProcessor offline(*id);
    if (!offline.take()) GTEST_SKIP() << "the system did not take processor " << processor << " offline";
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--per-core", processor, "--core-time", "1s"}, {"--duration", "1s", "--inject-fault", processor}}) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        std::vector<std::string> argv{kProgram.path};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const ToolResult run = run_tool(argv, kHeadless, kRunLimit);
        EXPECT_EQ(2, run.exit_code) << run.err;
        EXPECT_EQ("", run.out);
        EXPECT_NE(std::string::npos, run.err.find(": processor " + processor + " is offline")) << run.err;
    }
}

// Offline for half a second of its turn: said at once, in a line and an event; the turn's rows
// run elsewhere do not make it tested; the verdict names it and the code is 9, in the record too.
TEST_F(StabilityRun, AProcessorThatGoesOfflineDuringItsTurnIsNamedNotTested) {
    std::string why_not;
    const std::optional<int> id = processor_to_take_offline(why_not);
    if (!id) GTEST_SKIP() << why_not;
    const std::string processor = std::to_string(*id);
    OfflineProcessor offline(*id);
    ChildProcess child({kProgram.path, "--per-core", processor, "--core-time", "2s", "--events", events_path(), "--json",
                        record_path()},
                       kHeadless);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(wait_for_in_events(child, "\"processor\":" + processor + ",\"turn\":\"begin\"")) << child.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (!offline.take()) {
        child.send(SIGTERM);
        child.wait(std::chrono::seconds(60));
        GTEST_SKIP() << "the system did not take processor " << processor << " offline";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    offline.bring_back();
    ASSERT_TRUE(child.wait(std::chrono::seconds(60))) << "did not end";

    EXPECT_EQ(9, child.exit_code()) << child.describe_end() << "\n" << child.err();
    EXPECT_EQ(1, count_lines_with(child.err(), ": processor " + processor + " lost at ")) << child.err();
    EXPECT_NE(std::string::npos, child.err().find("verdict: no processor tested; not tested: processor " + processor))
        << child.err();
    const std::vector<Json> lost = of_kind(events(), "processor_lost");
    ASSERT_EQ(1u, lost.size()) << child.err();
    EXPECT_EQ(*id, lost[0]["processor"]);
    EXPECT_EQ(9, events().back()["exit_code"]);
    const Json saved = record();
    EXPECT_EQ(9, saved["exit_code"]);
    EXPECT_EQ(std::vector<int>{*id}, saved["stability"]["untested_processors"].get<std::vector<int>>());
}

// Address-space limits from the least at which the program starts, upward in quarters of a MiB,
// until a run completes: where the workers' stacks just fit and little else does, memory runs
// out in any part of the run. Every run ends with a code of its own and a record that says it,
// never by a signal (std::bad_alloc's abort was 134).
TEST_F(StabilityRun, TightMemoryNeverAbortsTheRun) {
    if (find_on_path("prlimit").empty()) GTEST_SKIP() << "prlimit missing (package util-linux)";
    constexpr long kStep = 256 * 1024;
    const auto limited = [&](long bytes, std::vector<std::string> arguments) {
        std::vector<std::string> command = {"prlimit", "--as=" + std::to_string(bytes), kProgram.path};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return run_tool(command, kHeadless, kRunLimit);
    };
    // The least limit, in steps, at which --version answers: below it the loader fails.
    long low = 4, high = 1024;  // 1 MiB to 256 MiB
    ASSERT_EQ(0, limited(high * kStep, {"--version"}).exit_code);
    while (high - low > 1) {
        const long middle = (low + high) / 2;
        (limited(middle * kStep, {"--version"}).exit_code == 0 ? high : low) = middle;
    }
    bool completed = false;
    for (long step = high; step < high + 48 && !completed; ++step) {
        SCOPED_TRACE("--as=" + std::to_string(step * kStep));
        std::filesystem::remove(record_path());
        const ToolResult run = limited(step * kStep, {"--duration", "1s", "--json", record_path()});
        ASSERT_GE(run.exit_code, 0) << "ended by a signal\n" << run.err;
        ASSERT_LT(run.exit_code, 128) << run.err;
        if (run.exit_code == 127) continue;  // the loader could not map a library
        const Json written = record();
        ASSERT_FALSE(written.is_discarded()) << "no record\n" << run.err;
        EXPECT_EQ(run.exit_code, written["exit_code"]) << run.err;
        EXPECT_EQ(run.exit_code != 0, written["reason"].is_string()) << written["reason"];
        completed = run.exit_code == 0;
    }
    EXPECT_TRUE(completed) << "no limit in the scan let the run complete";
}

}  // namespace
