/*
 * Builds a session's record from hand-set figures, turns it to JSON text, parses the text back and
 * checks single fields. The tests share one fixture: two runs, the second a miscount, with some
 * facts left absent. A test takes the fixture as it is, or changes one part of it before it asks
 * for the document. No benchmark runs here, so each expected value follows from the fixture's
 * numbers.
 */
#include <gtest/gtest.h>

#include <string>

#include "run/record/json_record.h"

namespace {

using json = nlohmann::ordered_json;

constexpr KernelEntry kKernelX{"x kernel", "bench-x", "X", 996289067, InstructionSet::Sse2, ReferenceRule::SixLane,
                                nullptr};

// The facts and the result the record is made of; `exit_code` and `warnings` are given with them.
struct Recorded {
    SessionFacts facts;
    SessionResult result;
    std::vector<std::string> warnings;
    int exit_code = 0;
    // Goes through dump and parse, so the tests see what a reader of the text gets, and text that
    // is not valid JSON throws. The record is built anew at each call: change the members first,
    // then call.
    json document() const { return json::parse(record_json(facts, result, warnings, exit_code).dump()); }
};

// Sets the figures as given and checks none against another. Status and mismatches are not
// touched, so a caller who wants a failed run adds them itself.
RunOutcome run_of(std::uint32_t score, std::array<std::uint32_t, kPassCount> pass_totals, std::uint64_t iterations,
                  std::uint32_t elapsed_ms, std::uint64_t elapsed_us) {
    RunOutcome run;
    run.score = score;
    run.pass_totals = pass_totals;
    run.iterations = iterations;
    run.elapsed_ms = elapsed_ms;
    run.elapsed_us = elapsed_us;
    return run;
}

Recorded two_run_record() {
    Recorded record;
    // The facts hold a pointer, so the entry must outlive the record; kKernelX, at namespace
    // scope, does.
    record.facts.kernel = &kKernelX;
    record.facts.version = "1.2.3";
    record.facts.utc_time = "2026-12-22T07:04:52Z";
    SeriesOutcome& series = record.result.series;
    series.workers = 16;
    series.realtime = true;
    // The iterations are the sum of the five pass totals: 5 x 996289067 = 4981445335. In the
    // second run the third pass is one short, which gives 4981445334.
    series.runs = {
        run_of(14152944, {996289067, 996289067, 996289067, 996289067, 996289067}, 4981445335, 352, 352123),
        run_of(13000000, {996289067, 996289067, 996289066, 996289067, 996289067}, 4981445334, 383, 383001),
    };
    // Passes are numbered from one here: pass 3 is index 2 of the totals above. The counted total
    // comes first, then the expected one.
    series.runs[1].mismatches = {PassMismatch{3, 996289066, 996289067}};
    // One entry for each run, in the same order; the second run has no share, which must come out
    // as null and not as 0.
    record.result.steal_shares = {0.002, std::nullopt};
    // Lowest, highest, median and spread. The median of two runs is their mean, (13000000 +
    // 14152944) / 2 = 13576472, and the spread is 1152944 / 13576472, or 8.49 percent.
    series.statistics = ScoreStatistics{13000000, 14152944, 13576472, 8.49};
    record.exit_code = 3;
    MeasuringConditions& conditions = record.facts.conditions;
    conditions.allowed = {0, 1};
    conditions.online = {0, 1, 2, 3};
    conditions.cgroup.quota = CpuQuota{150000, 100000};
    conditions.processors = {{0, {0, 1}, "", "performance", "acpi-cpufreq"}, {1, {0, 1}, "", "", ""}};
    conditions.load = LoadAverage{1.5, 1.0, 0.5, 3};
    conditions.hypervisor = {true, "KVMKVMKVM", true};
    record.facts.worker_processors = {0, 1};
    record.warnings = {"bench-x: warning: one", "bench-x: warning: two"};
    return record;
}

// The document as a reader takes it: every run with its figures, the statistics and every
// fact, absent facts as null.
TEST(JsonRecord, DocumentHoldsRunsStatisticsAndConditions) {
    const json document = two_run_record().document();
    EXPECT_EQ(document["schema_version"], kRecordSchemaVersion);
    EXPECT_EQ(document["program"], "bench-x");
    EXPECT_EQ(document["kernel"], "x kernel");
    EXPECT_EQ(document["caption"], "Zarnek Mandelbrot Benchmark V 0.53E-32b-MT-X");
    EXPECT_EQ(document["version"], "1.2.3");
    EXPECT_EQ(document["utc_time"], "2026-12-22T07:04:52Z");
    EXPECT_NE(document["compiler"].get<std::string>(), "");
    // Only this one flag is looked for. It keeps the compiler from fusing a multiplication and an
    // addition into one operation, which rounds once instead of twice and can change results.
    EXPECT_NE(document["flags"].get<std::string>().find("-ffp-contract=off"), std::string::npos) << document["flags"];
    // True although the second run miscounted: this field does not depend on the runs being
    // verified.
    EXPECT_EQ(document["standard_score"], true);
    EXPECT_EQ(document["workers"], 16);
    EXPECT_EQ(document["realtime"], true);
    EXPECT_EQ(document["exit_code"], 3);
    // One miscounted run is enough to make the whole record unverified, though the first run is
    // verified.
    EXPECT_EQ(document["verified"], false);

    // Stops the test here if a run is missing, because the indexing below needs both.
    ASSERT_EQ(document["runs"].size(), 2u);
    const json& first = document["runs"][0];
    EXPECT_EQ(first["score"], 14152944);
    EXPECT_DOUBLE_EQ(first["m_iterations_per_s"].get<double>(), 14152.944);
    EXPECT_EQ(first["pass_totals"][4], 996289067u);
    EXPECT_EQ(first["iterations"], 4981445335u);
    EXPECT_EQ(first["elapsed_ms"], 352);
    EXPECT_EQ(first["elapsed_us"], 352123);
    // Iterations per microsecond are millions per second: 4981445335 / 352123 is about 14146.89.
    // The figure above is the score divided by 1000, so the two differ.
    EXPECT_DOUBLE_EQ(first["exact_m_iterations_per_s"].get<double>(), 4981445335.0 / 352123.0);
    EXPECT_DOUBLE_EQ(first["steal_share"].get<double>(), 0.002);
    EXPECT_TRUE(document["runs"][1]["steal_share"].is_null());
    EXPECT_EQ(first["verified"], true);
    EXPECT_EQ(document["runs"][1]["verified"], false);

    EXPECT_EQ(document["statistics"]["median"], 13576472);
    EXPECT_DOUBLE_EQ(document["statistics"]["spread_percent"].get<double>(), 8.49);
    EXPECT_EQ(document["warnings"].size(), 2u);

    const json& conditions = document["conditions"];
    EXPECT_EQ(conditions["allowed_processors"], json({0, 1}));
    EXPECT_EQ(conditions["online_processors"].size(), 4u);
    // Two processors are allowed, but the quota of 150000 in each 100000 is worth 1.5, and the
    // smaller counts.
    EXPECT_DOUBLE_EQ(conditions["usable_processors"].get<double>(), 1.5);
    // Both processors name the siblings 0 and 1; the group is listed once.
    EXPECT_EQ(conditions["smt_sibling_groups"], json::parse("[[0, 1]]"));
    EXPECT_EQ(conditions["cgroup"]["cpu_quota"]["quota_us"], 150000);
    EXPECT_TRUE(conditions["cgroup"]["cpuset"].is_null());
    EXPECT_EQ(conditions["processors"][0]["governor"], "performance");
    // The fixture gives this governor as an empty string, which the record writes as null.
    EXPECT_TRUE(conditions["processors"][1]["governor"].is_null());
    EXPECT_TRUE(conditions["boost"].is_null());
    EXPECT_DOUBLE_EQ(conditions["load_average"]["one_minute"].get<double>(), 1.5);
    EXPECT_EQ(conditions["hypervisor"]["present"], true);
    EXPECT_EQ(conditions["hypervisor"]["cpuid_vendor"], "KVMKVMKVM");
}

TEST(JsonRecord, OtherWorkerCountIsNotTheStandardScore) {
    Recorded record = two_run_record();
    record.result.series.workers = 1;
    record.result.series.statistics.reset();
    const json document = record.document();
    EXPECT_EQ(document["standard_score"], false);
    EXPECT_EQ(document["workers"], 1);
    EXPECT_TRUE(document["statistics"].is_null());
}

// A run cut short by a worker that could not be created has no score; 0 would read as one.
TEST(JsonRecord, RunWithoutAScoreHasNoneInTheRecord) {
    Recorded record = two_run_record();
    // The run keeps its score of 13000000, so the nulls below come from the status alone and not
    // from a zero score.
    record.result.series.runs[1].status = RunStatus::WorkerNotCreated;
    const json document = record.document();
    EXPECT_EQ(document["runs"][0]["score"], 14152944);
    EXPECT_TRUE(document["runs"][1]["score"].is_null());
    EXPECT_TRUE(document["runs"][1]["m_iterations_per_s"].is_null());
}

}  // namespace
