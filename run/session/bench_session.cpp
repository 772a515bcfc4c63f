#include "run/session/bench_session.h"

#include <cstdio>
#include <new>

#include "platform/host_name.h"
#include "platform/processor_info.h"
#include "platform/record_file.h"
#include "platform/tick.h"
#include "platform/threads.h"
#include "platform/wall_clock.h"
#include "run/result/conditions_facts.h"
#include "run/record/memory_reserve.h"
#include "run/session/record_reporter.h"
#include "run/session/scaling_run.h"
#include "run/session/stability_session.h"
#include "run/session/terminal_reporter.h"
#include "run/session/standard_output.h"
#include "run/texts/condition_warnings.h"
#include "run/texts/exit_status.h"
#include "run/texts/health_status.h"
#include "run/texts/report_text.h"
#include "run/texts/session_text.h"

namespace {

constexpr const char* kSystemRoot = "/";

// What a health check keeps of its deadline for the end: the table, the verdict, the record and
// the events written, and the process gone (8 to 20 ms on a quiet machine, up to 0.43 s on one
// loaded with 70 runnable threads per 15 processors).
constexpr std::uint64_t kHealthCheckEndUs = 500'000;
// A check shorter than this would say little: past it, a check still waiting is busy.
constexpr std::uint64_t kShortestHealthCheckUs = 1'000'000;

}  // namespace

BenchSession::BenchSession(const KernelEntry& kernel, const BenchOptions& options, const char* version)
    : options_(options) {
    facts_.kernel = &kernel;
    facts_.version = version;
    facts_.utc_time = utc_time_stamp();
    facts_.host = host_name();
    facts_.processor_model = processor_model();
    facts_.processors_available = processors_available();
    facts_.runs = options_.runs;
    facts_.workers = options_.workers.value_or(kWorkerCount);
    if (options_.stability.active()) facts_.stability_workers = options_.stability.per_core ? 1 : facts_.workers;
    reporters_.push_back(std::make_unique<TerminalReporter>());
}

void BenchSession::read_conditions() {
    // The load is read once, before the first run: later runs would see the load of the earlier ones.
    facts_.conditions = read_measuring_conditions(kSystemRoot, read_cpuid_hypervisor());
    const MeasuringConditions& conditions = facts_.conditions;
    facts_.worker_pins = worker_pins(conditions.allowed, conditions.online, facts_.workers, options_.workers.has_value());
    facts_.worker_processors = worker_processors(conditions.allowed, facts_.worker_pins);
}

bool BenchSession::open_record() {
    if (!options_.json_path) return open_metrics();
    std::string error;
    const auto say_wait = [this] {
        std::fprintf(stderr, "%s: note: '%s' is a FIFO that no reader has open; waiting for one before the run\n",
                     facts_.kernel->program, options_.json_path->c_str());
    };
    std::unique_ptr<RecordFile> file = RecordFile::open(*options_.json_path, error, say_wait);
    if (file == nullptr) {
        std::fprintf(stderr, "%s: cannot write the record to '%s': %s\n", facts_.kernel->program,
                     options_.json_path->c_str(), error.c_str());
        return false;
    }
    auto record = std::make_unique<RecordReporter>(std::move(file), *options_.json_path);
    record_ = record.get();
    reporters_.push_back(std::move(record));
    return open_metrics();
}

bool BenchSession::open_metrics() {
    if (!options_.prometheus_path) return true;
    const std::string& path = *options_.prometheus_path;
    const char* program = facts_.kernel->program;
    // Each is written beside its file and renamed over it: one would take the other's place.
    if (options_.json_path && same_file(*options_.json_path, path)) {
        std::fprintf(stderr, "%s: --prometheus: '%s' is the file --json writes to; give the metrics a file of their own\n",
                     program, path.c_str());
        return false;
    }
    std::string error;
    const auto say_wait = [program, &path] {
        std::fprintf(stderr, "%s: note: '%s' is a FIFO that no reader has open; waiting for one before the run\n",
                     program, path.c_str());
    };
    std::unique_ptr<RecordFile> file = RecordFile::open(path, error, say_wait);
    if (file == nullptr) {
        std::fprintf(stderr, "%s: cannot write the metrics to '%s': %s\n", program, path.c_str(), error.c_str());
        return false;
    }
    const StabilityOptions& stability = options_.stability;
    const char* mode = stability.per_core   ? "per-core"
                       : stability.active() ? "all-core"
                       : options_.scaling   ? "scaling"
                                            : "standard";
    auto metrics = std::make_unique<MetricsReporter>(std::move(file), path, mode);
    metrics_ = metrics.get();
    reporters_.push_back(std::move(metrics));
    return true;
}

int BenchSession::ended_before_runs(int exit_code, const char* reason) {
    const int code = record_ == nullptr ? exit_code : record_->ended_before_runs(facts_, exit_code, reason);
    return metrics_ == nullptr ? code : metrics_->ended_short(facts_, false, code);
}

int BenchSession::refused(const std::string& reason) {
    return record_ == nullptr ? kExitUsage : record_->refused(facts_, reason);
}

int BenchSession::out_of_memory(int exit_code, const char* reason, const SeriesOutcome* series) {
    const int code = record_ == nullptr ? exit_code : record_->out_of_memory(facts_, series, exit_code, reason);
    if (metrics_ == nullptr) return code;
    bool verified = series != nullptr && !series->runs.empty();
    for (std::size_t i = 0; verified && i < series->runs.size(); ++i) verified = series->runs[i].verified();
    return metrics_->ended_short(facts_, verified, code);
}

int BenchSession::run(const StabilityPlatform& platform) {
    lock_ = std::make_unique<RunLock>(platform.run_lock_path);
    if (options_.stability.active()) return run_stability(platform);
    others_seen_ = lock_->hold_shared();
    return options_.scaling ? run_scaling(platform.run) : run_standard(platform.run);
}

int BenchSession::run_standard(const RunPlatform& platform) {
    // Memory that runs out while the display is held ends the program as a crash does, which
    // gives the desktop back.
    const SessionResult result = [&]() noexcept { return present(run_series(*facts_.kernel, platform, series())); }();
    return finish(result);
}

bool BenchSession::fit_health_check(std::uint64_t& end_by_us, int& code) {
    const std::uint64_t asked_us = monotonic_microseconds();
    const std::uint64_t started_us = process_start_microseconds().value_or(asked_us);
    end_by_us = started_us + options_.stability.deadline_ms * 1000 - kHealthCheckEndUs;
    if (!lock_->wait_alone(end_by_us - kShortestHealthCheckUs)) {
        const double waited_s = static_cast<double>(monotonic_microseconds() - asked_us) / 1e6;
        const char* program = facts_.kernel->program;
        std::fprintf(stderr, "%s: other runs of these programs held this machine for %.1f s, up to the health check's "
                             "latest start; nothing was tested\n", program, waited_s);
        code = ended_before_runs(kExitMachineBusy, exit_reason(kExitMachineBusy));
        if (!print_line(program, busy_status_line(waited_s))) code = after_delivery_failure(code);
        return false;
    }
    const std::uint64_t now_us = monotonic_microseconds();
    options_.stability.duration_ms = std::min(kHealthCheckMs, (end_by_us - std::min(end_by_us, now_us)) / 1000);
    return true;
}

int BenchSession::run_scaling(const RunPlatform& platform) {
    // As run_standard(): memory that runs out while the display is held ends the program.
    const SessionResult result = [&]() noexcept {
        SeriesOutcome standard;
        ScalingCurve curve = run_scaling_curve(
            *facts_.kernel, platform, scaling_plan(facts_),
            [this](const RunPlatform& shared) { return run_series(*facts_.kernel, shared, series()); }, standard);
        SessionResult presented = present(std::move(standard));
        presented.scaling = std::move(curve);
        return presented;
    }();
    return finish(result);
}

int BenchSession::run_stability(const StabilityPlatform& platform) {
    std::uint64_t end_by_us = 0;
    const bool health_check = options_.stability.health_check;
    if (health_check) {
        if (int code = 0; !fit_health_check(end_by_us, code)) return code;
    } else {
        others_seen_ = lock_->hold_shared();
    }
    StabilitySession stability(*facts_.kernel, options_, facts_, platform);
    stability.end_by(end_by_us);
    stability.see_others([this] { return others_seen_ || lock_->others_now(); });
    if (const std::optional<std::string> refusal = stability.prepare()) {
        return ended_before_runs(kExitUsage, refusal->c_str());
    }
    const char* program = facts_.kernel->program;
    ModeResult result;
    try {
        result = stability.run();
    } catch (const std::bad_alloc&) {
        // Before the driver had an outcome, or while it formed one: nothing of the run to say.
        std::fprintf(stderr, "%s: error: %s\n", program, kOutOfMemoryDuringRun);
        return out_of_memory_record(kExitNoThreadOrMemory, kOutOfMemoryDuringRun);
    }
    StabilityResult& ran = std::get<StabilityResult>(result);
    int code = exit_code(result);
    // Memory that ran out during the run ended it (its line is out); memory that ran out
    // afterwards leaves what is said of it incomplete. Either way the record is the short one.
    const bool short_during = ran.outcome.end == StabilityEnd::OutOfMemory;
    bool short_after = !short_during && (!stability.said_in_full() || memory_ran_short());
    // The events end before the record, so that the record's exit code and reason are the
    // process's, an events file that failed included.
    try {
        code = stability.end(ran, code);
    } catch (const std::bad_alloc&) {
        code = after_delivery_failure(code);
        short_after = !short_during;
    }
    if (!short_during && !short_after) {
        try {
            for (const std::unique_ptr<Reporter>& reporter : reporters_) {
                code = reporter->session_ended(facts_, result, stability.warnings(), code);
            }
            check_memory();
        } catch (const std::bad_alloc&) {
            short_after = true;
        }
    }
    if (short_during) code = out_of_memory_record(code, kOutOfMemoryDuringRun);
    if (short_after) {
        std::fprintf(stderr, "%s: error: %s\n", program, kOutOfMemoryAfterRuns);
        code = out_of_memory_record(after_delivery_failure(code), kOutOfMemoryAfterRuns);
    }
    // Last, so that the line's kind is the exit code's.
    if (health_check && !print_line(program, health_status_line(ran, code))) code = after_delivery_failure(code);
    return code;
}

int BenchSession::out_of_memory_record(int exit_code, const char* reason) {
    try {
        return out_of_memory(exit_code, reason, nullptr);
    } catch (const std::bad_alloc&) {
        return exit_code;
    }
}

RunSeries BenchSession::series() {
    RunSeries series;
    series.runs = options_.runs;
    series.workers = facts_.workers;
    series.pins = facts_.worker_pins;
    // The process's clocks are read next to the timed region, /proc/stat outside them.
    series.before_timed_region = [this] {
        times_before_ = read_processor_times(kSystemRoot);
        process_before_ = read_process_times();
        clock_before_us_ = monotonic_microseconds();
    };
    series.after_timed_region = [this] {
        const std::uint64_t elapsed_us = monotonic_microseconds() - clock_before_us_;
        const ProcessTimes process_after = read_process_times();
        TimedRegionReading reading;
        reading.cpu_share = cpu_share(process_after.cpu_us - process_before_.cpu_us, elapsed_us,
                                      processors_for_workers(facts_.conditions, facts_.workers));
        reading.involuntary_switches = process_after.involuntary_switches - process_before_.involuntary_switches;
        reading.steal_share = steal_share(times_before_, read_processor_times(kSystemRoot), facts_.worker_processors);
        readings_.push_back(reading);
    };
    series.after_run = [this](int run, const RunOutcome& outcome) {
        for (const std::unique_ptr<Reporter>& reporter : reporters_) reporter->run_ended(facts_, run, outcome);
    };
    return series;
}

SessionResult BenchSession::present(SeriesOutcome series) {
    SessionResult result;
    result.series = std::move(series);
    result.readings = readings_;
    const DisplayBackend& display = *result.series.display;
    display.close_display();
    if (result.series.completed()) {
        // The reader has the report on stdout before the box shows it.
        for (const std::unique_ptr<Reporter>& reporter : reporters_) {
            if (!reporter->report_ready(facts_, result.series)) result.report_written = false;
        }
        display.show_report(report_line(result.series.total.median_score).c_str(),
                            caption_text(facts_.kernel->caption_word).c_str());
    }
    result.display_lost = display.connection_lost();
    return result;
}

int BenchSession::finish(const SessionResult& result) {
    int code = exit_status(result).code;
    const int before = code;
    try {
        check_memory();
        std::vector<std::string> warnings = session_warnings(facts_, result);
        if (others_seen_ || (lock_ && lock_->others_now())) warnings.push_back(others_warning(facts_.kernel->program, false));
        const ModeResult mode = result;
        for (const std::unique_ptr<Reporter>& reporter : reporters_) {
            code = reporter->session_ended(facts_, mode, warnings, code);
        }
        // Memory that had to come out of the reserve ran out all the same.
        check_memory();
        return code;
    } catch (const std::bad_alloc&) {
        // The report is out already; only what follows it is missing.
        std::fprintf(stderr, "%s: error: %s\n", facts_.kernel->program, kOutOfMemoryAfterRuns);
        const int after = after_delivery_failure(before);
        try {
            return out_of_memory(after, kOutOfMemoryAfterRuns, &result.series);
        } catch (const std::bad_alloc&) {
            return after;
        }
    }
}
