#include <gtest/gtest.h>

#include <string>

#include "run/record/json_record.h"
#include "run/texts/exit_codes.h"
#include "run/texts/stability_verdict.h"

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
    json document() const { return json::parse(record_json(facts, result, warnings, exit_code).dump()); }
};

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
    record.facts.kernel = &kKernelX;
    record.facts.version = "1.2.3";
    record.facts.utc_time = "2026-12-22T07:04:52Z";
    record.facts.processor_model = "Model X 3000";
    SeriesOutcome& series = record.result.series;
    series.workers = 16;
    series.realtime = true;
    series.runs = {
        run_of(14152944, {996289067, 996289067, 996289067, 996289067, 996289067}, 4981445335, 352, 352123),
        run_of(13000000, {996289067, 996289067, 996289066, 996289067, 996289067}, 4981445334, 383, 383001),
    };
    series.runs[1].mismatches = {PassMismatch{3, 996289066, 996289067}};
    record.result.readings = {{0.002, 0.97, 12}, {std::nullopt, std::nullopt, 0}};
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
    EXPECT_NE(document["flags"].get<std::string>().find("-ffp-contract=off"), std::string::npos) << document["flags"];
    EXPECT_EQ(document["standard_score"], true);
    EXPECT_EQ(document["workers"], 16);
    EXPECT_EQ(document["realtime"], true);
    EXPECT_EQ(document["timing"], "ms-fold");
    EXPECT_EQ(document["workers_per"], "view");
    EXPECT_EQ(document["exit_code"], 3);
    EXPECT_EQ(document["verified"], false);

    ASSERT_EQ(document["runs"].size(), 2u);
    const json& first = document["runs"][0];
    EXPECT_EQ(first["score"], 14152944);
    EXPECT_DOUBLE_EQ(first["m_iterations_per_s"].get<double>(), 14152.944);
    EXPECT_EQ(first["pass_totals"][4], 996289067u);
    EXPECT_EQ(first["iterations"], 4981445335u);
    EXPECT_EQ(first["elapsed_ms"], 352);
    EXPECT_EQ(first["elapsed_us"], 352123);
    EXPECT_DOUBLE_EQ(first["exact_m_iterations_per_s"].get<double>(), 4981445335.0 / 352123.0);
    EXPECT_DOUBLE_EQ(first["steal_share"].get<double>(), 0.002);
    EXPECT_TRUE(document["runs"][1]["steal_share"].is_null());
    EXPECT_DOUBLE_EQ(first["cpu_share"].get<double>(), 0.97);
    EXPECT_EQ(first["involuntary_switches"], 12);
    EXPECT_EQ(first["verified"], true);
    EXPECT_EQ(document["runs"][1]["verified"], false);

    // Of the runs that have a score, with their count.
    EXPECT_EQ(document["statistics"]["runs"], 2);
    EXPECT_EQ(document["statistics"]["median"], 13576472);
    EXPECT_NEAR(document["statistics"]["spread_percent"].get<double>(), 8.49, 0.01);
    EXPECT_EQ(document["warnings"].size(), 2u);

    const json& conditions = document["conditions"];
    EXPECT_EQ(conditions["processor_model"], "Model X 3000");
    EXPECT_EQ(conditions["allowed_processors"], json({0, 1}));
    EXPECT_EQ(conditions["online_processors"].size(), 4u);
    EXPECT_DOUBLE_EQ(conditions["usable_processors"].get<double>(), 1.5);
    EXPECT_EQ(conditions["smt_sibling_groups"], json::parse("[[0, 1]]"));
    EXPECT_EQ(conditions["cgroup"]["cpu_quota"]["quota_us"], 150000);
    EXPECT_TRUE(conditions["cgroup"]["cpuset"].is_null());
    EXPECT_EQ(conditions["processors"][0]["governor"], "performance");
    EXPECT_TRUE(conditions["processors"][1]["governor"].is_null());
    EXPECT_TRUE(conditions["boost"].is_null());
    EXPECT_DOUBLE_EQ(conditions["load_average"]["one_minute"].get<double>(), 1.5);
    EXPECT_EQ(conditions["hypervisor"]["present"], true);
    EXPECT_EQ(conditions["hypervisor"]["cpuid_vendor"], "KVMKVMKVM");
}

// The wide programs keep their workers for the run and time it to the microsecond.
TEST(JsonRecord, RecordSaysHowTheRunsWereTimedAndStaffed) {
    constexpr KernelEntry kWide{"w kernel", "bench-w", "W", 996316099, InstructionSet::Avx2, ReferenceRule::PerColumn,
                                nullptr, RunDesign::WorkersPerRun};
    Recorded record = two_run_record();
    record.facts.kernel = &kWide;
    const json document = record.document();
    EXPECT_EQ(document["timing"], "us");
    EXPECT_EQ(document["workers_per"], "run");
}

TEST(JsonRecord, OtherWorkerCountIsNotTheStandardScore) {
    Recorded record = two_run_record();
    record.result.series.workers = 1;
    record.result.series.statistics.reset();
    const json document = record.document();
    EXPECT_EQ(document["standard_score"], false);
    EXPECT_EQ(document["workers"], 1);
}

// A run cut short by a worker that could not be created has no score; 0 would read as one.
TEST(JsonRecord, RunWithoutAScoreHasNoneInTheRecord) {
    Recorded record = two_run_record();
    record.result.series.runs[1].status = RunStatus::WorkerNotCreated;
    const json document = record.document();
    EXPECT_EQ(document["runs"][0]["score"], 14152944);
    EXPECT_TRUE(document["runs"][1]["score"].is_null());
    EXPECT_TRUE(document["runs"][1]["m_iterations_per_s"].is_null());
    // Its time and iterations are those of the part that ran: no rate either, and the
    // statistics are those of the run that has a score.
    EXPECT_TRUE(document["runs"][1]["exact_m_iterations_per_s"].is_null());
    EXPECT_FALSE(document["runs"][0]["exact_m_iterations_per_s"].is_null());
    EXPECT_EQ(document["statistics"]["runs"], 1);
    EXPECT_EQ(document["statistics"]["median"], 14152944);
}

// A run the session has no reading of (memory ran out, or a test's result) says null, not 0.
TEST(JsonRecord, RunWithoutAReadingHasNullReadings) {
    Recorded record = two_run_record();
    record.result.readings.resize(1);
    const json run = record.document()["runs"][1];
    for (const char* field : {"steal_share", "cpu_share", "involuntary_switches"}) {
        EXPECT_TRUE(run[field].is_null()) << field;
    }
}

// A stability run's record: the common part with no standard runs, score or statistics, then
// its own section and the intervals, each processor's clock and temperature null where unknown.
TEST(JsonRecord, StabilityRecordHasTheCommonPartThenItsSection) {
    const Recorded common = two_run_record();
    StabilityResult result;
    result.processors = {0, 1};
    result.seed = 77;
    result.options.duration_ms = 10'000;
    result.options.load = LoadShape::Bursty;
    result.outcome.workers = 2;
    result.outcome.passes = 3;
    result.outcome.iterations = 3 * std::uint64_t{kKernelX.pass_iterations} * kPassCount;
    result.outcome.elapsed_us = 10'000'000;
    result.outcome.processors.resize(2);
    result.outcome.processors[1].processor = 1;
    result.intervals = {{5.0, 1500.5, {{0, 3'400'000, 61.5}, {1, std::nullopt, std::nullopt}}, 1, 0, 0, "x"},
                        {10.0, 1490.25, {}, 3, 2, std::nullopt, "y"}};
    result.turns = {{0, "x", 0.0, 4.5, 1510.0}, {1, "y", 4.5, std::nullopt, std::nullopt}};
    result.verdict = stability_verdict(result.processors, {}, 0, {});  // as the session derives it
    const json document = json::parse(record_json(common.facts, result, {}, 0).dump());

    EXPECT_EQ(document["schema_version"], kRecordSchemaVersion);
    EXPECT_EQ(document["workers"], 2);
    EXPECT_EQ(document["standard_score"], false);
    EXPECT_EQ(document["realtime"], false);
    EXPECT_EQ(document["runs"], json::array());
    EXPECT_TRUE(document["statistics"].is_null());
    EXPECT_TRUE(document["score"].is_null());
    EXPECT_EQ(document["verified"], true);
    EXPECT_EQ(document["conditions"]["processor_model"], "Model X 3000");
    EXPECT_EQ(document["stability"]["seed"], 77);
    EXPECT_EQ(document["stability"]["options"]["load"], "bursty");
    EXPECT_EQ(document["stability"]["verdict"], "no miscount");

    const json& intervals = document["intervals"];
    ASSERT_EQ(intervals.size(), 2u);
    EXPECT_DOUBLE_EQ(intervals[0]["time_s"].get<double>(), 5.0);
    EXPECT_DOUBLE_EQ(intervals[0]["m_iterations_per_s"].get<double>(), 1500.5);
    EXPECT_EQ(intervals[0]["processors"][0], json::parse(R"({"processor": 0, "khz": 3400000, "celsius": 61.5})"));
    EXPECT_EQ(intervals[0]["processors"][1], json::parse(R"({"processor": 1, "khz": null, "celsius": null})"));
    EXPECT_EQ(intervals[1]["processors"], json::array());
    EXPECT_EQ(intervals[0]["passes"], 1);
    EXPECT_EQ(intervals[1]["passes"], 3);
    EXPECT_EQ(intervals[1]["miscounts"], 2);
    EXPECT_EQ(intervals[0]["processor"], 0);
    EXPECT_TRUE(intervals[1]["processor"].is_null());
    EXPECT_EQ(intervals[0]["kernel"], "x");
    EXPECT_EQ(intervals[1]["kernel"], "y");
    // A turn that never ended keeps its begin, its end and rate null.
    EXPECT_EQ(document["stability"]["turns"],
              json::parse(R"([{"processor": 0, "kernel": "x", "begin_s": 0.0, "end_s": 4.5, "m_iterations_per_s": 1510.0},
                              {"processor": 1, "kernel": "y", "begin_s": 4.5, "end_s": null, "m_iterations_per_s": null}])"));
    EXPECT_TRUE(document["stability"]["light_gaps"].is_null()) << "bursty lists its gaps instead";
    EXPECT_FALSE(document["stability"].contains("kernel_turns")) << "one kernel: no kernel turns";
    result.kernel_turns = {{"fpu", 0.0}, {"avx2", 2.25}};
    EXPECT_EQ(json::parse(record_json(common.facts, result, {}, 0).dump())["stability"]["kernel_turns"],
              json::parse(R"([{"kernel": "fpu", "begin_s": 0.0}, {"kernel": "avx2", "begin_s": 2.25}])"));
    // Interrupted, miscounted: not verified, whatever the intervals say.
    EXPECT_EQ(json::parse(record_json(common.facts, result, {}, 130).dump())["verified"], false);
}

// What a fleet's tools read without parsing the verdict's words: the host, the verdict's kind
// and, for a stability run, its rate beside the score it never has.
TEST(JsonRecord, EveryRecordNamesItsHostAndItsVerdictsKind) {
    Recorded standard = two_run_record();
    standard.facts.host = "node-7";
    standard.result.series.total.every_mismatch = standard.result.series.runs[1].mismatches;  // as the driver sums them
    json document = standard.document();
    EXPECT_EQ(document["host"], "node-7");
    EXPECT_EQ(document["verdict_kind"], "miscount");
    EXPECT_TRUE(document["stability_m_iterations_per_s"].is_null()) << "a standard run's rate is its score";
    standard.result.series.runs[1].mismatches.clear();
    standard.result.series.total.every_mismatch.clear();
    standard.facts.host = "";
    document = standard.document();
    EXPECT_EQ(document["verdict_kind"], "verified");
    EXPECT_TRUE(document["host"].is_null());

    StabilityResult stability;
    stability.outcome.iterations = 6'000'000'000;
    stability.outcome.elapsed_us = 4'000'000;
    stability.verdict.finding = StabilityFinding::SomeProcessors;
    document = json::parse(record_json(standard.facts, stability, {}, kExitResultCheckFailed, "x").dump());
    EXPECT_EQ(document["verdict_kind"], "some-processors");
    EXPECT_DOUBLE_EQ(document["stability_m_iterations_per_s"].get<double>(), 1500.0);
    EXPECT_TRUE(document["score"].is_null());
    // Interrupted before its first view: no time, so no rate rather than a division by zero.
    stability.outcome = {};
    stability.verdict.finding = StabilityFinding::NoMiscount;
    document = json::parse(record_json(standard.facts, stability, {}, 130, "interrupted by signal 2").dump());
    EXPECT_EQ(document["verdict_kind"], "no-miscount");
    EXPECT_TRUE(document["stability_m_iterations_per_s"].is_null());
    // Ended before any run: no verdict to give, in the full record or the short one.
    SessionResult none;
    EXPECT_TRUE(json::parse(record_json(standard.facts, none, {}, 8, "no AVX2").dump())["verdict_kind"].is_null());
    standard.facts.host = "node-7";
    const json short_record = json::parse(std::string(fallback_record_text(standard.facts, nullptr, 4, "out of memory")));
    EXPECT_EQ(short_record["host"], "node-7");
    EXPECT_TRUE(short_record["verdict_kind"].is_null());
    EXPECT_TRUE(short_record["stability_m_iterations_per_s"].is_null());
    const json short_runs =
        json::parse(std::string(fallback_record_text(standard.facts, &standard.result.series, 4, "out of memory")));
    EXPECT_EQ(short_runs["verdict_kind"], "verified");
}

// A refused command line's record: what is known of the program and the host, the refusal as the
// reason, and null for all the command line would have asked.
TEST(JsonRecord, RefusedCommandLineRecordsItsReasonAndNothingAsked) {
    SessionFacts facts = two_run_record().facts;
    facts.host = "node-7";
    const json document = json::parse(refused_record_json(facts, "--runs: '0' is not a whole number").dump());
    EXPECT_EQ(document["schema_version"], kRecordSchemaVersion);
    EXPECT_EQ(document["program"], "bench-x");
    EXPECT_EQ(document["version"], "1.2.3");
    EXPECT_EQ(document["host"], "node-7");
    EXPECT_EQ(document["exit_code"], kExitUsage);
    EXPECT_EQ(document["reason"], "--runs: '0' is not a whole number");
    EXPECT_EQ(document["verified"], false);
    for (const char* field : {"workers", "timing", "workers_per", "statistics", "score", "verdict_kind",
                              "stability_m_iterations_per_s", "conditions"}) {
        EXPECT_TRUE(document[field].is_null()) << field;
    }
    EXPECT_EQ(document["runs"], json::array());
    // The same fields in the same order as any record, so that a reader finds each in its place.
    std::vector<std::string> keys, refused_keys;
    const json full = two_run_record().document();
    for (const auto& [key, value] : full.items()) keys.push_back(key);
    for (const auto& [key, value] : document.items()) refused_keys.push_back(key);
    EXPECT_EQ(refused_keys, keys);
}

// A stability run times to the microsecond with fresh workers for every view in every program,
// and is never the standard score: its record says so, also when it was refused before it
// began (sixteen workers asked for, or one with --per-core) and when memory ran out.
TEST(JsonRecord, StabilityRunIsTimedPerViewAndNeverTheStandardScore) {
    constexpr KernelEntry kWide{"w kernel", "bench-w", "W", 996316099, InstructionSet::Avx2, ReferenceRule::PerColumn,
                                nullptr, RunDesign::WorkersPerRun};
    for (const KernelEntry* kernel : {&kKernelX, &kWide}) {
        for (const int workers : {kWorkerCount, 1}) {
            SessionFacts facts = two_run_record().facts;
            facts.kernel = kernel;
            facts.stability_workers = workers;
            StabilityResult ran;
            ran.outcome.workers = workers;
            SessionResult refused;
            refused.series.workers = workers;
            const std::vector<json> documents = {
                json::parse(record_json(facts, ran, {}, 0).dump()),
                json::parse(record_json(facts, refused, {}, 2, "--per-core: no such processor").dump()),
                json::parse(std::string(fallback_record_text(facts, nullptr, 4, "out of memory")))};
            for (const json& document : documents) {
                SCOPED_TRACE(std::string(kernel->name) + ", " + std::to_string(workers) + " workers");
                EXPECT_EQ(document["standard_score"], false);
                EXPECT_EQ(document["workers"], workers);
                EXPECT_EQ(document["timing"], "us");
                EXPECT_EQ(document["workers_per"], "view");
            }
        }
    }
}

}  // namespace
