/*
 * Gathers what surrounds the timed runs and turns it into warnings, a verdict and a JSON record.
 * The constructor reads the conditions and picks the worker processors; series() then hands out
 * callbacks that write into this session, so it must outlive the runs. print_warnings() reduces
 * the collected steal shares to the worst one and keeps its lines for finish(), which therefore
 * has to come after it.
 */
#include "run/bench_session.h"

#include <algorithm>
#include <cstdio>

#include "platform/wall_clock.h"
#include "run/bench_main.h"
#include "run/report_text.h"
#include "run/run_conditions.h"
#include "run/series_text.h"

namespace {

constexpr const char* kSystemRoot = "/";

// Both parts are needed: a completed run may have counted wrongly, and one that did not complete
// may show no mismatch.
bool verified(const RunOutcome& run) { return run.status == RunStatus::Completed && run.mismatches.empty(); }

}  // namespace

// The kernel is kept by reference and must outlive the session, while the options are copied. The
// time stamp is taken here, so the record carries the time before the runs.
BenchSession::BenchSession(const KernelEntry& kernel, const BenchOptions& options, const char* version)
    : kernel_(kernel), options_(options), version_(version), utc_time_(utc_time_stamp()) {
    // The load is read once, before the first run: later runs would see the load of the earlier ones.
    conditions_ = read_measuring_conditions(kSystemRoot, read_cpuid_hypervisor());
    // Uses the same fallback to kWorkerCount as series(); the two must agree, or the steal shares
    // would be taken over other processors than the workers'.
    worker_processors_ = worker_processors(conditions_.allowed, options_.workers.value_or(kWorkerCount));
}

bool BenchSession::open_record() {
    if (!options_.json_path) return true;
    std::string error;
    // A null record_file_ also stands for "no record asked for", which is how finish() knows to
    // write nothing.
    record_file_ = RecordFile::open(*options_.json_path, error);
    if (record_file_ != nullptr) return true;
    std::fprintf(stderr, "%s: cannot write the record to '%s': %s\n", kernel_.program, options_.json_path->c_str(),
                 error.c_str());
    return false;
}

RunSeries BenchSession::series() {
    RunSeries series;
    series.runs = options_.runs;
    series.workers = options_.workers.value_or(kWorkerCount);
    // Each region overwrites times_before_ and then appends one share, so the callbacks must come
    // in pairs; finish() matches share i to run i by position.
    series.before_timed_region = [this] { times_before_ = read_processor_times(kSystemRoot); };
    series.after_timed_region = [this] {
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
    // Readings without a value are skipped: from none, 0.01 and 0.03 the worst is 0.03, and with
    // no values at all it stays empty.
    for (const std::optional<double>& share : steal_shares_) {
        if (share && (!circumstances.worst_steal_share || *share > *circumstances.worst_steal_share))
            circumstances.worst_steal_share = share;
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

std::optional<std::string> BenchSession::check_stability_processors() {
    // The leading :: reaches the free function; the bare name would find this member, which takes
    // no arguments.
    return ::check_stability_processors(options_.stability, conditions_.allowed, worker_processors_);
}

void BenchSession::set_stability_record(nlohmann::ordered_json section, bool verified) {
    stability_ = std::move(section);
    stability_verified_ = verified;
}

// Puts the session's readings and the outcome into one record and writes it as indented JSON. The
// exit code stored in it is the one passed in, so a failure to write shows only in the returned
// code.
int BenchSession::finish(const SeriesOutcome& outcome, int exit_code) {
    if (record_file_ == nullptr) return exit_code;
    BenchRecord record;
    record.program = kernel_.program;
    record.version = version_;
    record.kernel = kernel_.name;
    record.caption = caption_text(kernel_.caption_word);
    record.utc_time = utc_time_;
    record.workers = outcome.total.workers;
    record.realtime = outcome.total.realtime;
    for (std::size_t i = 0; i < outcome.runs.size(); ++i) {
        const RunOutcome& run = outcome.runs[i];
        // A run that did not complete is recorded without a score, though its totals and times
        // still go in.
        const std::optional<std::uint32_t> score =
            run.status == RunStatus::Completed ? std::optional(run.score) : std::nullopt;
        record.runs.push_back(RecordedRun{score, run.pass_totals, run.iterations, run.elapsed_ms, run.elapsed_us,
                                          verified(run), i < steal_shares_.size() ? steal_shares_[i] : std::nullopt});
    }
    record.statistics = outcome.statistics;
    // The counts' verdict: a display that went or a report that did not reach stdout (codes 6, 7)
    // leaves the runs verified.
    record.verified = !outcome.runs.empty() && std::all_of(outcome.runs.begin(), outcome.runs.end(), verified);
    record.exit_code = exit_code;
    record.conditions = conditions_;
    record.worker_processors = worker_processors_;
    record.warnings = warnings_;
    if (stability_) {
        // The stability counts replace the verdict drawn from the outcome's runs, which is false
        // when there are none.
        record.stability = stability_;
        record.verified = stability_verified_;
    }

    std::string error;
    if (record_file_->write(record_json(record).dump(2) + "\n", error)) return exit_code;
    std::fprintf(stderr, "%s: error: the record could not be written to '%s': %s\n", kernel_.program,
                 options_.json_path->c_str(), error.c_str());
    return after_delivery_failure(exit_code);
}
