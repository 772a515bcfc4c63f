#include "run/bench_session.h"

#include <algorithm>
#include <cstdio>

#include "platform/tick.h"
#include "platform/wall_clock.h"
#include "run/bench_main.h"
#include "run/memory_reserve.h"
#include "run/report_text.h"
#include "run/run_conditions.h"
#include "run/series_text.h"

namespace {

constexpr const char* kSystemRoot = "/";

bool verified(const RunOutcome& run) { return run.status == RunStatus::Completed && run.mismatches.empty(); }

}  // namespace

BenchSession::BenchSession(const KernelEntry& kernel, const BenchOptions& options, const char* version)
    : kernel_(kernel), options_(options), version_(version), utc_time_(utc_time_stamp()) {}

void BenchSession::read_conditions() {
    // The load is read once, before the first run: later runs would see the load of the earlier ones.
    conditions_ = read_measuring_conditions(kSystemRoot, read_cpuid_hypervisor());
    worker_processors_ = worker_processors(conditions_.allowed, options_.workers.value_or(kWorkerCount));
}

bool BenchSession::open_record() {
    if (!options_.json_path) return true;
    std::string error;
    const auto say_wait = [this] {
        std::fprintf(stderr, "%s: note: '%s' is a FIFO that no reader has open; waiting for one before the run\n",
                     kernel_.program, options_.json_path->c_str());
    };
    record_file_ = RecordFile::open(*options_.json_path, error, say_wait);
    if (record_file_ != nullptr) return true;
    std::fprintf(stderr, "%s: cannot write the record to '%s': %s\n", kernel_.program, options_.json_path->c_str(),
                 error.c_str());
    return false;
}

RunSeries BenchSession::series() {
    RunSeries series;
    series.runs = options_.runs;
    series.workers = options_.workers.value_or(kWorkerCount);
    // The process's clocks are read next to the timed region, /proc/stat outside them.
    series.before_timed_region = [this] {
        times_before_ = read_processor_times(kSystemRoot);
        process_before_ = read_process_times();
        clock_before_us_ = monotonic_microseconds();
    };
    series.after_timed_region = [this, workers = series.workers] {
        const std::uint64_t elapsed_us = monotonic_microseconds() - clock_before_us_;
        const ProcessTimes process_after = read_process_times();
        processor_use_.push_back(
            ProcessorUse{cpu_share(process_after.cpu_us - process_before_.cpu_us, elapsed_us,
                                   processors_for_workers(conditions_, workers)),
                         process_after.involuntary_switches - process_before_.involuntary_switches});
        steal_shares_.push_back(steal_share(times_before_, read_processor_times(kSystemRoot), worker_processors_));
    };
    if (options_.runs > 1) {
        series.after_run = [this](int run, const RunOutcome& outcome) {
            std::fprintf(stderr, "%s\n", progress_line(run, options_.runs, outcome.score, verified(outcome)).c_str());
        };
    }
    return series;
}

void BenchSession::print_warnings(const SeriesOutcome& outcome) {
    RunCircumstances circumstances{outcome.total.workers, outcome.total.realtime, std::nullopt,
                                   outcome.total.frames_rendered > 0};
    for (const std::optional<double>& share : steal_shares_) {
        if (share && (!circumstances.worst_steal_share || *share > *circumstances.worst_steal_share))
            circumstances.worst_steal_share = share;
    }
    for (const ProcessorUse& use : processor_use_) {
        if (use.cpu_share && (!circumstances.worst_cpu_share || *use.cpu_share < *circumstances.worst_cpu_share))
            circumstances.worst_cpu_share = use.cpu_share;
    }
    warnings_ = condition_warnings(kernel_.program, conditions_, circumstances);
    if (options_.runs > 1 && outcome.statistics) {
        if (std::optional<std::string> line = spread_warning(kernel_.program, *outcome.statistics)) {
            warnings_.push_back(std::move(*line));
        }
    }
    for (const std::string& line : warnings_) std::fprintf(stderr, "%s\n", line.c_str());
}

std::string BenchSession::verdict(const SeriesOutcome& outcome, const std::string& verdict) const {
    if (options_.runs <= 1 || !outcome.statistics) return verdict;
    return series_summary(options_.runs, *outcome.statistics) + ", " + verdict;
}

BenchRecord BenchSession::invocation_record(int exit_code, const char* reason) const {
    BenchRecord record;
    record.program = kernel_.program;
    record.version = version_;
    record.kernel = kernel_.name;
    record.caption = caption_text(kernel_.caption_word);
    record.utc_time = utc_time_;
    record.workers = options_.workers.value_or(kWorkerCount);
    record.exit_code = exit_code;
    record.reason = reason;
    return record;
}

void BenchSession::add_runs(BenchRecord& record, const SeriesOutcome& outcome) const {
    record.workers = outcome.total.workers;
    record.realtime = outcome.total.realtime;
    for (std::size_t i = 0; i < outcome.runs.size(); ++i) {
        const RunOutcome& run = outcome.runs[i];
        const std::optional<std::uint32_t> score =
            run.status == RunStatus::Completed ? std::optional(run.score) : std::nullopt;
        RecordedRun recorded{score, run.pass_totals, run.iterations, run.elapsed_ms, run.elapsed_us,
                             verified(run), i < steal_shares_.size() ? steal_shares_[i] : std::nullopt};
        if (i < processor_use_.size()) {
            recorded.cpu_share = processor_use_[i].cpu_share;
            recorded.involuntary_switches = processor_use_[i].involuntary_switches;
        }
        record.runs.push_back(recorded);
    }
    // The counts' verdict: a display that went or a report that did not reach stdout (codes 6, 7)
    // leaves the runs verified.
    record.verified = !outcome.runs.empty() && std::all_of(outcome.runs.begin(), outcome.runs.end(), verified);
    if (outcome.total.status == RunStatus::Completed && outcome.statistics) record.score = outcome.statistics->median;
}

int BenchSession::write_record(std::string_view text, int exit_code) {
    std::string error;
    if (record_file_->write(text, error)) return exit_code;
    std::fprintf(stderr, "%s: error: the record could not be written to '%s': %s\n", kernel_.program,
                 options_.json_path->c_str(), error.c_str());
    return after_delivery_failure(exit_code);
}

int BenchSession::finish(const SeriesOutcome& outcome, int exit_code) {
    if (record_file_ == nullptr) return exit_code;
    BenchRecord record = invocation_record(exit_code, exit_reason(exit_code));
    add_runs(record, outcome);
    std::vector<std::uint32_t> scores;
    for (const RecordedRun& run : record.runs) {
        if (run.score) scores.push_back(*run.score);
    }
    record.scored_runs = static_cast<int>(scores.size());
    if (!scores.empty()) record.statistics = score_statistics(scores);
    record.conditions = conditions_;
    record.worker_processors = worker_processors_;
    record.warnings = warnings_;
    check_memory();
    const std::string text = record_json(record).dump(2) + "\n";
    check_memory();
    return write_record(text, exit_code);
}

int BenchSession::finish_without_runs(int exit_code, const char* reason) {
    if (record_file_ == nullptr) return exit_code;
    BenchRecord record = invocation_record(exit_code, reason);
    record.conditions = conditions_;
    record.worker_processors = worker_processors_;
    return write_record(record_json(record).dump(2) + "\n", exit_code);
}

int BenchSession::finish_out_of_memory(int exit_code, const char* reason, const SeriesOutcome* outcome) {
    if (record_file_ == nullptr) return exit_code;
    BenchRecord record = invocation_record(exit_code, reason);
    if (outcome != nullptr) add_runs(record, *outcome);
    return write_record(fallback_record_text(record), exit_code);
}
