#include "run/record/json_record.h"

#include <algorithm>

#include "run/result/conditions_facts.h"
#include "run/texts/report_text.h"

#ifndef BENCH_COMPILER
#define BENCH_COMPILER "unknown"
#endif
#ifndef BENCH_BUILD_FLAGS
#define BENCH_BUILD_FLAGS ""
#endif

namespace {

using json = nlohmann::ordered_json;

json optional_value(const auto& value) { return value ? json(*value) : json(nullptr); }

json text_or_null(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

// A run that was cut short or too short to time has no score: null, never 0.
json run_json(const RunOutcome& run, const std::optional<double>& steal_share) {
    const bool scored = run.status == RunStatus::Completed;
    json entry = {
        {"score", scored ? json(run.score) : json(nullptr)},
        {"m_iterations_per_s", scored ? json(run.score / 1000.0) : json(nullptr)},
        {"pass_totals", run.pass_totals},
        {"iterations", run.iterations},
        {"elapsed_ms", run.elapsed_ms},
        {"elapsed_us", run.elapsed_us},
        {"verified", run.verified()},
        {"steal_share", optional_value(steal_share)},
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

json record_json(const SessionFacts& facts, const SessionResult& result, const std::vector<std::string>& warnings,
                 int exit_code) {
    const SeriesOutcome& series = result.series;
    json runs = json::array();
    for (std::size_t i = 0; i < series.runs.size(); ++i) {
        runs.push_back(run_json(series.runs[i], i < result.steal_shares.size() ? result.steal_shares[i] : std::nullopt));
    }
    json statistics = nullptr;
    if (series.statistics) {
        statistics = {{"min", series.statistics->min},
                      {"median", series.statistics->median},
                      {"max", series.statistics->max},
                      {"median_m_iterations_per_s", series.statistics->median / 1000.0},
                      {"spread_percent", series.statistics->spread_percent}};
    }
    // The counts' verdict: a display that went or a report that did not reach stdout (codes 6, 7)
    // leaves the runs verified.
    const bool verified = !series.runs.empty() && std::all_of(series.runs.begin(), series.runs.end(),
                                                              [](const RunOutcome& run) { return run.verified(); });
    const KernelEntry& kernel = *facts.kernel;
    return {
        {"schema_version", kRecordSchemaVersion},
        {"program", kernel.program},
        {"version", facts.version},
        {"kernel", kernel.name},
        {"caption", caption_text(kernel.caption_word)},
        {"compiler", BENCH_COMPILER},
        {"flags", BENCH_BUILD_FLAGS},
        {"utc_time", facts.utc_time},
        {"workers", series.workers},
        {"standard_score", series.workers == kWorkerCount},
        {"realtime", series.realtime},
        {"runs", runs},
        {"statistics", statistics},
        {"verified", verified},
        {"exit_code", exit_code},
        {"warnings", warnings},
        {"conditions", conditions_json(facts.conditions, facts.worker_processors)},
    };
}
