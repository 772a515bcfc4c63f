#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/kernel_table.h"
#include "run/record/memory_reserve.h"
#include "run/session/bench_session.h"
#include "run/session/stability_session.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/sample_run.h"

namespace {

namespace fs = std::filesystem;

RunOutcome verified_run() { return verified_sse2_run(); }

SessionResult result_of(const RunOutcome& run) {
    SessionResult result;
    SeriesOutcome& series = result.series;
    series.runs = {run};
    series.total.first_failure = run.status;
    series.total.iterations = run.iterations;
    series.total.elapsed_ms = run.elapsed_ms;
    series.total.frames_rendered = run.frames_rendered;
    series.total.fewest_pinned = run.workers_pinned;
    series.total.every_mismatch = run.mismatches;
    if (run.status == RunStatus::Completed) {
        series.statistics = ScoreStatistics{run.score, run.score, run.score, 0.0};
        series.total.median_score = run.score;
    }
    return result;
}

class SessionEnd : public ::testing::Test {
protected:
    // Each test starts with the reserve held, whatever a test before it in this process spent.
    void SetUp() override { renew_memory_reserve(); }
    void TearDown() override { fs::remove(path_); }
    const fs::path path_ = fs::temp_directory_path() / ("session-" + std::to_string(getpid()) + ".json");
};

// A run that a worker failure cut short has no score: the record says none, not 0.
TEST_F(SessionEnd, RecordOfARunWithoutAScoreHasNone) {
    RunOutcome cut_short = verified_run();
    cut_short.status = RunStatus::WorkerNotCreated;
    cut_short.frames_rendered = 12;
    BenchSession session(kSse2Kernel, BenchOptions{1, std::nullopt, path_.string(), {}}, "1.2.3");
    ASSERT_TRUE(session.open_record());
    ::testing::internal::CaptureStderr();
    const int code = session.finish(result_of(cut_short));
    ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(code, 4);
    std::ifstream in(path_);
    const nlohmann::json record = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(record.is_discarded());
    ASSERT_EQ(record["runs"].size(), 1u);
    EXPECT_TRUE(record["runs"][0]["score"].is_null()) << record["runs"][0];
    EXPECT_EQ(record["exit_code"], 4);
}

// Memory that runs out once the report is out leaves the summary or the record incomplete: the
// code says a result was not delivered, and never hides that the score was not valid.
TEST_F(SessionEnd, MemoryRunningOutAfterTheRunsNeverHidesTheVerdict) {
    RunOutcome miscounted = verified_run();
    miscounted.mismatches = {PassMismatch{2, kSse2Kernel.pass_iterations + 1, kSse2Kernel.pass_iterations}};
    const struct {
        const char* name;
        RunOutcome run;
        int code;
    } cases[] = {{"verified", verified_run(), 6}, {"miscounted", miscounted, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        renew_memory_reserve();
        BenchSession session(kSse2Kernel, BenchOptions{1, std::nullopt, path_.string(), {}}, "1.2.3");
        ASSERT_TRUE(session.open_record());
        const SessionResult result = result_of(c.run);
        ::testing::internal::CaptureStderr();
        set_allocations_fail(true);
        const int code = session.finish(result);
        set_allocations_fail(false);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, c.code);
        EXPECT_NE(err.find("bench-sse2: error: out of memory after the runs; the summary or the record is incomplete\n"),
                  std::string::npos) << err;
        // The record says the same, with the run's own figures.
        std::ifstream in(path_);
        const nlohmann::json record = nlohmann::json::parse(in, nullptr, false);
        ASSERT_FALSE(record.is_discarded()) << "the record is not JSON";
        EXPECT_EQ(record["exit_code"], c.code);
        EXPECT_EQ(record["reason"], "out of memory after the runs; the summary or the record is incomplete");
        ASSERT_EQ(record["runs"].size(), 1u);
        EXPECT_EQ(record["runs"][0]["iterations"], c.run.iterations);
        EXPECT_EQ(record["runs"][0]["score"], c.run.score);
    }
}

// A series that a worker failure cut short in its third run: the record's statistics are those
// of the two runs that gave a score, and say how many they are.
TEST_F(SessionEnd, StatisticsOfASeriesCutShortAreThoseOfItsScoredRuns) {
    RunOutcome first = verified_run();
    RunOutcome second = verified_run();
    second.score = 15000000;
    RunOutcome cut_short = verified_run();
    cut_short.status = RunStatus::WorkerNotCreated;
    SessionResult result = result_of(cut_short);  // as the driver leaves it: no statistics
    result.series.runs = {first, second, cut_short};
    BenchSession session(kSse2Kernel, BenchOptions{3, std::nullopt, path_.string(), {}}, "1.2.3");
    ASSERT_TRUE(session.open_record());
    ::testing::internal::CaptureStderr();
    const int code = session.finish(result);
    ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(code, 4);
    std::ifstream in(path_);
    const nlohmann::json record = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(record.is_discarded());
    const nlohmann::json& statistics = record["statistics"];
    ASSERT_TRUE(statistics.is_object()) << statistics;
    EXPECT_EQ(statistics["runs"], 2);
    EXPECT_EQ(statistics["min"], 14152944);
    EXPECT_EQ(statistics["max"], 15000000);
    EXPECT_EQ(statistics["median"], 14576472);
    EXPECT_TRUE(record["runs"][2]["exact_m_iterations_per_s"].is_null());
    EXPECT_TRUE(record["score"].is_null());
    EXPECT_EQ(record["reason"], "a worker thread could not be created; no score");
}

// A stability run refused by its own checks ends after the record's opening, so the record says
// so: the same opening and the same writer as the standard run's, and nothing of the platform used.
TEST_F(SessionEnd, StabilityRunRefusedAfterTheRecordOpenedLeavesItsRecord) {
    BenchOptions options{1, std::nullopt, path_.string(), {}};
    options.stability.per_core = true;
    options.stability.per_core_list = {4095};
    BenchSession session(kSse2Kernel, options, "1.2.3");
    ASSERT_TRUE(session.open_record());
    ::testing::internal::CaptureStderr();
    const int code = session.run(StabilityPlatform{});
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(code, 2);
    EXPECT_EQ(err, "bench-sse2: --per-core: this process may not use processor 4095 (it may use ) (see --help)\n");
    std::ifstream in(path_);
    const nlohmann::json record = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(record.is_discarded());
    EXPECT_EQ(record["exit_code"], 2);
    EXPECT_EQ(record["reason"], "--per-core: this process may not use processor 4095 (it may use )");
    EXPECT_TRUE(record["runs"].empty());
    EXPECT_FALSE(record.contains("stability")) << "nothing ran";
}

// A stop check that, at its 50th call (the workers make them as they claim rows), makes
// allocations fail: within the first views.
std::atomic<int> stop_checks{0};
int memory_runs_out_after_a_while() {
    if (stop_checks.fetch_add(1) == 50) set_allocations_fail(true);
    return 0;
}

// Memory that runs out in the middle of a stability run ends the run there, as a stop does: its
// line, the table and the summary of what ran, exit code 4 (3 once a miscount was seen), and the
// short record with the code and its reason, never an abort.
TEST_F(SessionEnd, MemoryRunningOutDuringAStabilityRunEndsItThereWithItsRecord) {
    const struct {
        const char* name;
        bool inject;
        int code;
    } cases[] = {{"sound", false, 4}, {"a fault injected", true, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        renew_memory_reserve();
        stop_checks = 0;
        BenchOptions options{1, 2, path_.string(), {}};
        options.stability.duration_ms = 60'000;
        if (c.inject) {
            // Every processor the workers may run on, as the session will find them: the first row
            // checked miscounts wherever the scheduler put it, before memory runs out.
            BenchSession probe(kSse2Kernel, options, "1.2.3");
            probe.read_conditions();
            ASSERT_FALSE(probe.facts().worker_processors.empty());
            options.stability.inject_fault = probe.facts().worker_processors;
        }
        BenchSession run(kSse2Kernel, options, "1.2.3");
        ASSERT_TRUE(run.open_record());
        run.read_conditions();
        StabilityPlatform platform = system_stability_platform();
        platform.stop_signal = memory_runs_out_after_a_while;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int code = run.run(platform);
        set_allocations_fail(false);
        const std::string err = ::testing::internal::GetCapturedStderr();
        ::testing::internal::GetCapturedStdout();

        EXPECT_EQ(code, c.code) << err;
        EXPECT_NE(err.find("bench-sse2: error: out of memory during the run; it ended there\n"), std::string::npos) << err;
        EXPECT_NE(err.find(", ended: out of memory, not the standard score\n"), std::string::npos) << err;
        EXPECT_NE(err.find("bench-sse2: verdict: "), std::string::npos) << err;
        std::ifstream in(path_);
        const nlohmann::json record = nlohmann::json::parse(in, nullptr, false);
        ASSERT_FALSE(record.is_discarded()) << "the record is not JSON";
        EXPECT_EQ(record["exit_code"], c.code);
        EXPECT_EQ(record["reason"], "out of memory during the run; it ended there");
        EXPECT_EQ(record["workers_per"], "view");
        EXPECT_EQ(record["standard_score"], false);
    }
}

}  // namespace
