/*
 * Builds the JSON document of one program invocation from a filled BenchRecord. It is put together
 * from one object per run and one for the measuring conditions; verdict, exit code and statistics
 * are taken as given, not worked out again from the runs. A value that is absent is written as
 * null under its usual key, with `stability` the one key that may be missing, and ordered_json
 * keeps the keys in the order written here.
 */
#include "run/json_record.h"

#include "run/run_conditions.h"

#ifndef BENCH_COMPILER
#define BENCH_COMPILER "unknown"
#endif
#ifndef BENCH_BUILD_FLAGS
#define BENCH_BUILD_FLAGS ""
#endif

namespace {

using json = nlohmann::ordered_json;

// Tests whether a value is held, not what it is: a score of 0 is written as 0, not as null.
json optional_value(const auto& value) { return value ? json(*value) : json(nullptr); }

json text_or_null(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

// Two rates stand side by side. The first is the score over 1000: 250000 iterations per
// millisecond give 250.0 million per second. The exact one comes from the microsecond clock and
// needs no score: 3000000 iterations in 2000 us give 1500.0. Zero microseconds give null, since
// JSON has no infinity.
json run_json(const RecordedRun& run) {
    json entry = {
        {"score", optional_value(run.score)},
        {"m_iterations_per_s", run.score ? json(*run.score / 1000.0) : json(nullptr)},
        {"pass_totals", run.pass_totals},
        {"iterations", run.iterations},
        {"elapsed_ms", run.elapsed_ms},
        {"elapsed_us", run.elapsed_us},
        {"verified", run.verified},
        {"steal_share", optional_value(run.steal_share)},
    };
    // Iterations per microsecond are millions per second; unlike the score, no quarter is dropped.
    entry["exact_m_iterations_per_s"] =
        run.elapsed_us == 0 ? json(nullptr) : json(static_cast<double>(run.iterations) / static_cast<double>(run.elapsed_us));
    return entry;
}

json conditions_json(const MeasuringConditions& conditions, const std::vector<int>& worker_processors) {
    json processors = json::array();
    for (const ProcessorFacts& facts : conditions.processors) {
        processors.push_back({
            {"id", facts.id},
            {"thread_siblings", facts.thread_siblings},
            {"core_type", text_or_null(facts.core_type)},
            {"governor", text_or_null(facts.governor)},
            {"frequency_driver", text_or_null(facts.frequency_driver)},
        });
    }
    // Stays null without a quota, as `load` below does without a reading, so a reader must test
    // for the object before its members.
    json quota = nullptr;
    if (conditions.cgroup.quota) {
        quota = {{"quota_us", conditions.cgroup.quota->quota_us},
                 {"period_us", conditions.cgroup.quota->period_us},
                 {"processors", conditions.cgroup.quota->processors()}};
    }
    json load = nullptr;
    if (conditions.load) {
        load = {{"one_minute", conditions.load->one_minute},
                {"five_minutes", conditions.load->five_minutes},
                {"fifteen_minutes", conditions.load->fifteen_minutes},
                {"runnable", conditions.load->runnable}};
    }
    // The sibling groups are asked for the workers' processors, not for every usable one.
    return {
        {"kernel_release", text_or_null(conditions.kernel_release)},
        {"allowed_processors", conditions.allowed},
        {"online_processors", conditions.online},
        {"usable_processors", usable_processors(conditions)},
        {"worker_processors", worker_processors},
        {"smt_sibling_groups", sibling_groups(conditions, worker_processors)},
        {"cgroup", {{"path", text_or_null(conditions.cgroup.path)},
                    {"cpu_quota", quota},
                    {"cpuset", optional_value(conditions.cgroup.cpuset)}}},
        {"processors", processors},
        {"boost", optional_value(conditions.boost)},
        {"load_average", load},
        {"hypervisor", {{"present", conditions.hypervisor.present()},
                        {"cpuid_bit", conditions.hypervisor.cpuid_bit},
                        {"cpuid_vendor", text_or_null(conditions.hypervisor.cpuid_vendor)},
                        {"cpuinfo_flag", conditions.hypervisor.cpuinfo_flag}}},
    };
}

}  // namespace

json record_json(const BenchRecord& record) {
    // An array from the start, so that a stability run, which has no runs, gives [] rather than
    // null.
    json runs = json::array();
    for (const RecordedRun& run : record.runs) runs.push_back(run_json(run));
    json statistics = nullptr;
    if (record.statistics) {
        statistics = {{"min", record.statistics->min},
                      {"median", record.statistics->median},
                      {"max", record.statistics->max},
                      {"median_m_iterations_per_s", record.statistics->median / 1000.0},
                      {"spread_percent", record.statistics->spread_percent}};
    }
    // `standard_score` speaks of the run's shape, not its verdict: it needs exactly kWorkerCount
    // workers and no stability part, and a run that failed its check can still carry it.
    json document = {
        {"schema_version", kRecordSchemaVersion},
        {"program", record.program},
        {"version", record.version},
        {"kernel", record.kernel},
        {"caption", record.caption},
        {"compiler", BENCH_COMPILER},
        {"flags", BENCH_BUILD_FLAGS},
        {"utc_time", record.utc_time},
        {"workers", record.workers},
        {"standard_score", record.workers == kWorkerCount && !record.stability},
        {"realtime", record.realtime},
        {"runs", runs},
        {"statistics", statistics},
        {"verified", record.verified},
        {"exit_code", record.exit_code},
        {"warnings", record.warnings},
        {"conditions", conditions_json(record.conditions, record.worker_processors)},
    };
    // Added after the rest, so it comes last in the document.
    if (record.stability) document["stability"] = *record.stability;
    return document;
}
