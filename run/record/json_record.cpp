#include "run/record/json_record.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "run/drive/run_statistics.h"
#include "run/result/conditions_facts.h"
#include "run/record/json_values.h"
#include "run/record/memory_reserve.h"
#include "run/record/scaling_json.h"
#include "run/record/stability_json.h"
#include "run/texts/stability_verdict.h"
#include "run/texts/exit_codes.h"
#include "run/texts/exit_status.h"
#include "run/texts/report_text.h"

#ifndef BENCH_COMPILER
#define BENCH_COMPILER "unknown"
#endif
#ifndef BENCH_BUILD_FLAGS
#define BENCH_BUILD_FLAGS ""
#endif

namespace {

using json = nlohmann::ordered_json;

// A run that was cut short or too short to time has no score: null, never 0.
json run_json(const RunOutcome& run, const TimedRegionReading* reading) {
    const bool scored = run.status == RunStatus::Completed;
    json entry = {
        {"score", scored ? json(run.score) : json(nullptr)},
        {"m_iterations_per_s", scored ? json(run.score / 1000.0) : json(nullptr)},
        {"pass_totals", run.pass_totals},
        {"iterations", run.iterations},
        {"elapsed_ms", run.elapsed_ms},
        {"elapsed_us", run.elapsed_us},
        {"verified", run.verified()},
        // Null where the session has no reading of the run's timed region.
        {"steal_share", reading != nullptr ? optional_json(reading->steal_share) : json(nullptr)},
        {"cpu_share", reading != nullptr ? optional_json(reading->cpu_share) : json(nullptr)},
        {"involuntary_switches", reading != nullptr ? json(reading->involuntary_switches) : json(nullptr)},
    };
    // Iterations per microsecond are millions per second; unlike the score, no quarter is dropped.
    // A run without a score has no rate either: its time and iterations are those of a part.
    entry["exact_m_iterations_per_s"] = !scored || run.elapsed_us == 0
                                             ? json(nullptr)
                                             : json(static_cast<double>(run.iterations) / static_cast<double>(run.elapsed_us));
    return entry;
}

json conditions_json(const SessionFacts& facts) {
    const MeasuringConditions& conditions = facts.conditions;
    const std::vector<int>& worker_processors = facts.worker_processors;
    json processors = json::array();
    for (const ProcessorFacts& processor : conditions.processors) {
        processors.push_back({
            {"id", processor.id},
            {"thread_siblings", processor.thread_siblings},
            {"core_type", text_or_null(processor.core_type)},
            {"governor", text_or_null(processor.governor)},
            {"frequency_driver", text_or_null(processor.frequency_driver)},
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
        {"processor_model", text_or_null(facts.processor_model)},
        {"kernel_release", text_or_null(conditions.kernel_release)},
        {"allowed_processors", conditions.allowed},
        {"online_processors", conditions.online},
        {"usable_processors", usable_processors(conditions)},
        {"worker_processors", worker_processors},
        {"smt_sibling_groups", sibling_groups(conditions, worker_processors)},
        {"cgroup", {{"path", text_or_null(conditions.cgroup.path)},
                    {"cpu_controller_path", text_or_null(conditions.cgroup.cpu_controller_path)},
                    {"cpu_quota", quota},
                    {"cpuset", optional_json(conditions.cgroup.cpuset)},
                    {"rt_runtime_us", optional_json(conditions.cgroup.rt_runtime_us)}}},
        {"processors", processors},
        {"boost", optional_json(conditions.boost)},
        {"load_average", load},
        {"hypervisor", {{"present", conditions.hypervisor.present()},
                        {"cpuid_bit", conditions.hypervisor.cpuid_bit},
                        {"cpuid_vendor", text_or_null(conditions.hypervisor.cpuid_vendor)},
                        {"cpuinfo_flag", conditions.hypervisor.cpuinfo_flag}}},
        {"sched_rt_runtime_us", optional_json(conditions.sched_rt_runtime_us)},
        {"realtime_timeout_us", optional_json(conditions.realtime_timeout_us)},
    };
}

// What the common part says of the runs, which each mode fills its own way.
struct RunsPart {
    int workers = 0;
    bool standard_score = false;
    bool realtime = false;
    json runs = json::array();
    json statistics = nullptr;
    bool verified = false;
    json score = nullptr;
    json stability_rate = nullptr;
};

// One overload per mode, as for the mode's section below: a mode without one does not compile.
RunsPart runs_part(const SessionResult& result, int /*exit_code*/) {
    const SeriesOutcome& series = result.series;
    RunsPart part;
    std::vector<std::uint32_t> scores;
    for (std::size_t i = 0; i < series.runs.size(); ++i) {
        part.runs.push_back(run_json(series.runs[i], i < result.readings.size() ? &result.readings[i] : nullptr));
        if (series.runs[i].status == RunStatus::Completed) scores.push_back(series.runs[i].score);
        check_memory();
    }
    // Of the runs that have a score, also when a failure ended the series early.
    if (!scores.empty()) {
        const ScoreStatistics of_scores = score_statistics(scores);
        part.statistics = {{"runs", scores.size()},
                           {"min", of_scores.min},
                           {"median", of_scores.median},
                           {"max", of_scores.max},
                           {"median_m_iterations_per_s", of_scores.median / 1000.0},
                           {"spread_percent", of_scores.spread_percent}};
    }
    part.workers = series.workers;
    part.standard_score = series.workers == kWorkerCount;
    part.realtime = series.realtime;
    // The counts' verdict: a display that went or a report that did not reach stdout (codes 6, 7)
    // leaves the runs verified.
    part.verified = !series.runs.empty() && std::all_of(series.runs.begin(), series.runs.end(),
                                                        [](const RunOutcome& run) { return run.verified(); });
    if (series.completed() && series.statistics) part.score = series.total.median_score;
    return part;
}

// A stability run has no runs of the standard kind and never the standard score.
RunsPart runs_part(const StabilityResult& result, int exit_code) {
    RunsPart part;
    part.workers = result.outcome.workers;
    part.realtime = result.realtime;
    part.verified = exit_code == kExitVerified;
    part.stability_rate = optional_json(whole_run_m_iterations_per_s(result.outcome));
    return part;
}

// The mode's own section, after the common part: a standard run has none but a --scaling curve.
void add_mode_section(json& record, const SessionFacts& facts, const SessionResult& result) {
    if (result.scaling) record["scaling"] = scaling_record(facts, *result.scaling);
}

void add_mode_section(json& record, const SessionFacts&, const StabilityResult& result) {
    const StabilityOutcome& outcome = result.outcome;
    record["stability"] = stability_record(result.options, result.seed, outcome, result.verdict);
    record["stability"]["turns"] = turns_record(result.turns);
    if (!result.kernel_turns.empty()) {
        json& kernel_turns = record["stability"]["kernel_turns"] = json::array();
        for (const StabilityKernelTurn& turn : result.kernel_turns)
            kernel_turns.push_back({{"kernel", turn.kernel}, {"begin_s", turn.begin_s}});
    }
    record["intervals"] = intervals_record(result.intervals);
}

}  // namespace

namespace {

// How the session's runs were timed and staffed, as the record names it: a stability run times
// to the microsecond with fresh workers for every view, whatever the program's design.
struct RecordedDesign {
    const char* timing;
    const char* workers_per;
};

RecordedDesign recorded_design(const SessionFacts& facts) {
    if (facts.stability_workers) return {"us", "view"};
    const bool per_run = facts.kernel->design == RunDesign::WorkersPerRun;
    return {per_run ? "us" : "ms-fold", per_run ? "run" : "view"};
}

// What every record opens with: the program, its build, when and where it ran.
json invocation_json(const SessionFacts& facts) {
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
        {"host", text_or_null(facts.host)},
    };
}

}  // namespace

json record_json(const SessionFacts& facts, const ModeResult& result, const std::vector<std::string>& warnings,
                 int exit_code, const std::string& reason) {
    RunsPart part = std::visit([exit_code](const auto& mode) { return runs_part(mode, exit_code); }, result);
    const RecordedDesign design = recorded_design(facts);
    const char* kind = verdict_kind(result);
    json record = invocation_json(facts);
    record.update({
        {"workers", part.workers},
        // Also a stability run refused before it began is not the standard score.
        {"standard_score", part.standard_score && !facts.stability_workers},
        {"realtime", part.realtime},
        {"timing", design.timing},
        {"workers_per", design.workers_per},
        {"runs", std::move(part.runs)},
        {"statistics", std::move(part.statistics)},
        {"verified", part.verified},
        {"verdict_kind", kind != nullptr ? json(kind) : json(nullptr)},
        {"exit_code", exit_code},
        {"score", std::move(part.score)},
        {"stability_m_iterations_per_s", std::move(part.stability_rate)},
        {"reason", text_or_null(reason)},
        {"warnings", warnings},
        {"conditions", conditions_json(facts)},
    });
    std::visit([&record, &facts](const auto& mode) { add_mode_section(record, facts, mode); }, result);
    return record;
}

json refused_record_json(const SessionFacts& facts, const std::string& reason) {
    json record = invocation_json(facts);
    record.update({
        // Neither the mode nor the workers were asked for.
        {"workers", nullptr},
        {"standard_score", false},
        {"realtime", false},
        {"timing", nullptr},
        {"workers_per", nullptr},
        {"runs", json::array()},
        {"statistics", nullptr},
        {"verified", false},
        {"verdict_kind", nullptr},
        {"exit_code", kExitUsage},
        {"score", nullptr},
        {"stability_m_iterations_per_s", nullptr},
        {"reason", reason},
        {"warnings", json::array()},
        {"conditions", nullptr},
    });
    return record;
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

void quoted_or_null(FallbackWriter& out, const char* text) {
    if (*text == '\0') out.add("null");
    else out.add("\"%s\"", text);
}

}  // namespace

std::string_view fallback_record_text(const SessionFacts& facts, const SeriesOutcome* series, int exit_code,
                                      const char* reason) {
    FallbackWriter out;
    const KernelEntry& kernel = *facts.kernel;
    // The texts are the program's own (names, version, caption, a time stamp, a reason) and the
    // host's name, which host_name() keeps to printable ASCII without quotes: no character in
    // them needs escaping.
    out.add("{\n  \"schema_version\": %d,\n  \"program\": \"%s\",\n  \"version\": \"%s\",\n", kRecordSchemaVersion,
            kernel.program, facts.version.c_str());
    out.add("  \"kernel\": \"%s\",\n  \"caption\": \"%s%s\",\n  \"compiler\": \"%s\",\n  \"flags\": \"%s\",\n",
            kernel.name, kCaptionStem, kernel.caption_word, BENCH_COMPILER, BENCH_BUILD_FLAGS);
    const int workers = series != nullptr ? series->workers : facts.stability_workers.value_or(facts.workers);
    out.add("  \"utc_time\": \"%s\",\n  \"host\": ", facts.utc_time.c_str());
    quoted_or_null(out, facts.host.c_str());
    out.add(",\n  \"workers\": %d,\n  \"standard_score\": %s,\n  \"realtime\": %s,\n",
            workers, boolean(workers == kWorkerCount && !facts.stability_workers),
            boolean(series != nullptr && series->realtime));
    const RecordedDesign design = recorded_design(facts);
    out.add("  \"timing\": \"%s\",\n  \"workers_per\": \"%s\",\n", design.timing, design.workers_per);
    out.add("  \"runs\": [");
    bool verified = series != nullptr && !series->runs.empty();
    const std::size_t count = series != nullptr ? series->runs.size() : 0;
    for (std::size_t i = 0; i < count; ++i) {
        const RunOutcome& run = series->runs[i];
        verified = verified && run.verified();
        out.add("%s\n    {\"score\": ", i == 0 ? "" : ",");
        if (run.status == RunStatus::Completed) {
            out.add("%" PRIu32 ", \"m_iterations_per_s\": %.3f", run.score, run.score / 1000.0);
        } else {
            out.add("null, \"m_iterations_per_s\": null");
        }
        out.add(", \"iterations\": %" PRIu64 ", \"elapsed_ms\": %" PRIu32 ", \"elapsed_us\": %" PRIu64
                ", \"verified\": %s}",
                run.iterations, run.elapsed_ms, run.elapsed_us, boolean(run.verified()));
    }
    out.add("%s],\n  \"statistics\": null,\n  \"verified\": %s,\n  \"verdict_kind\": ", count == 0 ? "" : "\n  ",
            boolean(verified));
    quoted_or_null(out, count == 0 ? "" : standard_verdict_kind(series_status(series->total).code));
    out.add(",\n  \"exit_code\": %d,\n  \"score\": ", exit_code);
    if (series != nullptr && series->completed() && series->statistics) {
        out.add("%" PRIu32 ",\n", series->total.median_score);
    } else {
        out.add("null,\n");
    }
    // A stability run's short record has no outcome to take its rate from.
    out.add("  \"stability_m_iterations_per_s\": null,\n  \"reason\": \"%s\",\n", reason);
    out.add("  \"warnings\": null,\n  \"conditions\": null\n}\n");
    return out.text();
}
