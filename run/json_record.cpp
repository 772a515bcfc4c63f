#include "run/json_record.h"

#include <cinttypes>
#include <cstdio>

#include "run/memory_reserve.h"
#include "run/run_conditions.h"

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
        {"cpu_share", optional_value(run.cpu_share)},
        {"involuntary_switches", optional_value(run.involuntary_switches)},
    };
    // Iterations per microsecond are millions per second; unlike the score, no quarter is dropped.
    // A run without a score has no rate either: its time and iterations are those of a part.
    entry["exact_m_iterations_per_s"] = !run.score || run.elapsed_us == 0
                                             ? json(nullptr)
                                             : json(static_cast<double>(run.iterations) / static_cast<double>(run.elapsed_us));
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
                    {"cpu_controller_path", text_or_null(conditions.cgroup.cpu_controller_path)},
                    {"cpu_quota", quota},
                    {"cpuset", optional_value(conditions.cgroup.cpuset)},
                    {"rt_runtime_us", optional_value(conditions.cgroup.rt_runtime_us)}}},
        {"processors", processors},
        {"boost", optional_value(conditions.boost)},
        {"load_average", load},
        {"hypervisor", {{"present", conditions.hypervisor.present()},
                        {"cpuid_bit", conditions.hypervisor.cpuid_bit},
                        {"cpuid_vendor", text_or_null(conditions.hypervisor.cpuid_vendor)},
                        {"cpuinfo_flag", conditions.hypervisor.cpuinfo_flag}}},
        {"sched_rt_runtime_us", optional_value(conditions.sched_rt_runtime_us)},
        {"realtime_timeout_us", optional_value(conditions.realtime_timeout_us)},
    };
}

}  // namespace

json record_json(const BenchRecord& record) {
    json runs = json::array();
    for (const RecordedRun& run : record.runs) {
        runs.push_back(run_json(run));
        check_memory();
    }
    json statistics = nullptr;
    if (record.statistics) {
        statistics = {{"runs", record.scored_runs},
                      {"min", record.statistics->min},
                      {"median", record.statistics->median},
                      {"max", record.statistics->max},
                      {"median_m_iterations_per_s", record.statistics->median / 1000.0},
                      {"spread_percent", record.statistics->spread_percent}};
    }
    return {
        {"schema_version", kRecordSchemaVersion},
        {"program", record.program},
        {"version", record.version},
        {"kernel", record.kernel},
        {"caption", record.caption},
        {"compiler", BENCH_COMPILER},
        {"flags", BENCH_BUILD_FLAGS},
        {"utc_time", record.utc_time},
        {"workers", record.workers},
        {"standard_score", record.workers == kWorkerCount},
        {"realtime", record.realtime},
        {"runs", runs},
        {"statistics", statistics},
        {"verified", record.verified},
        {"exit_code", record.exit_code},
        {"score", optional_value(record.score)},
        {"reason", text_or_null(record.reason)},
        {"warnings", record.warnings},
        {"conditions", conditions_json(record.conditions, record.worker_processors)},
    };
}

namespace {

// Room for every field of a hundred runs.
char fallback_text[64 * 1024];

class FallbackWriter {
public:
    template <typename... Values>
    void add(const char* format, Values... values) {
        if (used_ >= sizeof fallback_text) return;
        const int wrote = std::snprintf(fallback_text + used_, sizeof fallback_text - used_, format, values...);
        if (wrote > 0) used_ += static_cast<std::size_t>(wrote);
    }
    std::string_view text() const { return {fallback_text, std::min(used_, sizeof fallback_text - 1)}; }

private:
    std::size_t used_ = 0;
};

const char* boolean(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string_view fallback_record_text(const BenchRecord& record) {
    FallbackWriter out;
    // The texts are the program's own (names, version, caption, a time stamp, a reason): no
    // character in them needs escaping.
    out.add("{\n  \"schema_version\": %d,\n  \"program\": \"%s\",\n  \"version\": \"%s\",\n", kRecordSchemaVersion,
            record.program.c_str(), record.version.c_str());
    out.add("  \"kernel\": \"%s\",\n  \"caption\": \"%s\",\n  \"compiler\": \"%s\",\n  \"flags\": \"%s\",\n",
            record.kernel.c_str(), record.caption.c_str(), BENCH_COMPILER, BENCH_BUILD_FLAGS);
    out.add("  \"utc_time\": \"%s\",\n  \"workers\": %d,\n  \"standard_score\": %s,\n  \"realtime\": %s,\n",
            record.utc_time.c_str(), record.workers, boolean(record.workers == kWorkerCount), boolean(record.realtime));
    out.add("  \"runs\": [");
    for (std::size_t i = 0; i < record.runs.size(); ++i) {
        const RecordedRun& run = record.runs[i];
        out.add("%s\n    {\"score\": ", i == 0 ? "" : ",");
        if (run.score) {
            out.add("%" PRIu32 ", \"m_iterations_per_s\": %.3f", *run.score, *run.score / 1000.0);
        } else {
            out.add("null, \"m_iterations_per_s\": null");
        }
        out.add(", \"iterations\": %" PRIu64 ", \"elapsed_ms\": %" PRIu32 ", \"elapsed_us\": %" PRIu64
                ", \"verified\": %s}",
                run.iterations, run.elapsed_ms, run.elapsed_us, boolean(run.verified));
    }
    out.add("%s],\n  \"statistics\": null,\n  \"verified\": %s,\n  \"exit_code\": %d,\n  \"score\": ",
            record.runs.empty() ? "" : "\n  ", boolean(record.verified), record.exit_code);
    if (record.score) {
        out.add("%" PRIu32 ",\n", *record.score);
    } else {
        out.add("null,\n");
    }
    out.add("  \"reason\": \"%s\",\n  \"warnings\": null,\n  \"conditions\": null\n}\n", record.reason.c_str());
    return out.text();
}
