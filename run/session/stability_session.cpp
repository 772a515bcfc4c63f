#include "run/session/stability_session.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <utility>

#include "platform/priority.h"
#include "platform/processor_sensors.h"
#include "platform/record_file.h"
#include "platform/run_lock.h"
#include "platform/stop_signals.h"
#include "run/drive/load_gaps.h"
#include "run/record/memory_reserve.h"
#include "run/record/stability_json.h"
#include "run/session/standard_output.h"
#include "run/texts/condition_warnings.h"
#include "run/texts/exit_status.h"
#include "run/texts/report_text.h"
#include "run/texts/stability_verdict.h"

namespace {

std::uint64_t fresh_seed() {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

// Iterations per millisecond over the whole run, gaps included, in the report line's form. It
// is the stability run's rate, never a standard score: the summary says so beside it.
std::uint32_t whole_run_rate(const StabilityOutcome& outcome) {
    if (outcome.elapsed_us == 0) return 0;
    const std::uint64_t rate = (outcome.iterations * 1000 + outcome.elapsed_us / 2) / outcome.elapsed_us;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(rate, UINT32_MAX));
}

// Keeps each interval and turn for the record.
class IntervalRecorder : public StabilityReporter {
public:
    IntervalRecorder(StabilityResult& result, const char* kernel) : result_(result), kernel_(kernel) {}
    void interval(const StabilityProgress& progress, const std::vector<ProcessorReading>& readings) override {
        result_.intervals.push_back({progress.seconds, progress.m_iterations_per_s, readings, progress.passes,
                                     progress.miscounts, progress.processor,
                                     progress.kernel != nullptr ? progress.kernel : kernel_});
    }
    void turn_begins(double seconds, int processor) override {
        result_.turns.push_back({processor, kernel_, seconds, std::nullopt, std::nullopt});
    }
    void turn_ends(double seconds, int, double m_iterations_per_s) override {
        if (result_.turns.empty()) return;
        result_.turns.back().end_s = seconds;
        if (m_iterations_per_s > 0) result_.turns.back().m_iterations_per_s = m_iterations_per_s;
    }
    void kernel_begins(double seconds, const char* kernel) override { result_.kernel_turns.push_back({kernel, seconds}); }
    void gap(double, std::uint32_t) override {}
    void miscount(const RowMiscount&, const ProcessorPlace&) override {}
    void processor_lost(double, int, bool) override {}

private:
    StabilityResult& result_;
    const char* kernel_;
};

}  // namespace

StabilityPlatform system_stability_platform() {
    StabilityPlatform platform{system_platform(), current_processor, stop_signal, sleep_milliseconds, "/", memory_ran_short};
    platform.run_lock_path = RunLock::default_path();
    return platform;
}

StabilitySession::StabilitySession(const KernelEntry& kernel, const BenchOptions& options, const SessionFacts& facts,
                                   const StabilityPlatform& platform)
    : kernel_(kernel), options_(options), facts_(facts), platform_(platform) {}

std::optional<std::string> StabilitySession::prepare() {
    const char* program = kernel_.program;
    StabilityOptions& options = options_.stability;
    if (std::optional<std::string> refusal =
            check_stability_processors(options, facts_.conditions.allowed, facts_.conditions.online,
                                       facts_.worker_processors)) {
        if (options_.resumed) *refusal = "--resume: its run's " + *refusal;
        std::fprintf(stderr, "%s: %s (see --help)\n", program, refusal->c_str());
        return refusal;
    }
    if (options.events_path) {
        const std::string& path = *options.events_path;
        // The record and the metrics are written beside their files and renamed over them, which
        // would take the events away.
        const std::pair<const char*, const std::optional<std::string>*> renamed[] = {
            {"--json", &options_.json_path}, {"--prometheus", &options_.prometheus_path}};
        for (const auto& [option, written] : renamed) {
            if (!*written || !same_file(**written, path)) continue;
            const std::string reason = "--events: '" + path + "' is the file " + option +
                                       " writes to; give the events a file of their own";
            std::fprintf(stderr, "%s: %s\n", program, reason.c_str());
            return reason;
        }
        const auto say_wait = [program, &path] {
            std::fprintf(stderr, "%s: note: '%s' is a FIFO that no reader has open; waiting for one before the run\n",
                         program, path.c_str());
        };
        std::string error;
        // A resumed run's journal keeps its whole lines: a line cut by the crash goes.
        std::unique_ptr<EventFile> file =
            options_.resumed ? EventFile::open_to_continue(path, static_cast<long long>(options_.resumed->whole_bytes), error)
                             : EventFile::open(path, error, say_wait);
        if (file == nullptr) {
            const std::string reason = "cannot write the events to '" + path + "': " + error;
            std::fprintf(stderr, "%s: %s\n", program, reason.c_str());
            return reason;
        }
        // The file is new or emptied: its entry in the folder must reach the disk as its lines do.
        // A resumed journal's did in its first part.
        const bool regular = file->regular();
        events_ = std::make_unique<EventsReporter>(std::move(file), program, path);
        events_->on_written(platform_.event_written);
        if (regular && !options_.resumed) {
            if (const int failure = sync_folder_of(path); failure != 0)
                std::fprintf(stderr, "%s: note: the folder of '%s' could not be synced (%s): a crash may lose the events file\n",
                             program, path.c_str(), std::strerror(failure));
            else if (platform_.events_folder_synced != nullptr)
                platform_.events_folder_synced(path);
        }
    }
    return std::nullopt;
}

StabilityResult StabilitySession::run() {
    const char* program = kernel_.program;
    const StabilityOptions& options = options_.stability;
    catch_stop_signals();

    StabilityResult result;
    result.options = options;
    result.processors = stability_processors(options, facts_.worker_processors, facts_.conditions.online);
    const StabilityJournal* resumed = options_.resumed ? &*options_.resumed : nullptr;
    if (resumed) result.seed = resumed->seed;
    else if (options.load != LoadShape::Steady) result.seed = options.seed.value_or(fresh_seed());

    StabilityPlan plan;
    plan.options = options;
    plan.workers = facts_.stability_workers.value();
    plan.processors = result.processors;
    plan.pins = facts_.worker_pins;
    plan.seed = result.seed.value_or(0);
    if (resumed) {
        plan.resumed = resumed->resume_point;
        plan.seed = LoadGaps::part_seed(plan.seed, resumed->parts);
    }
    plan.kernels = facts_.mix_kernels;
    plan.start_utc_ms = platform_.utc_ms();
    plan.end_by_us = end_by_us_;
    // A resumed part's times are the run's: from the journal's start.
    const double offset_s = resumed ? static_cast<double>(plan.start_utc_ms - resumed->start_utc_ms) / 1000.0 : 0.0;

    StderrReporter progress(program, stderr_is_terminal());
    IntervalRecorder intervals(result, kernel_.name);
    std::vector<StabilityReporter*> reporters{&progress, &intervals};
    if (events_) {
        reporters.push_back(events_.get());
        events_->before_saying([&progress] { progress.close(); });
        if (resumed) {
            events_->start_at(resumed->start_utc_ms);
            events_->resume_at(offset_s);
            events_->write(resume_event(0.0, resumed->stopped, resumed->remaining, resumed->resume_point.cycle,
                                        result.seed ? std::optional<std::uint64_t>(plan.seed) : std::nullopt),
                           true);
        } else {
            events_->start_at(plan.start_utc_ms);
            // Synced, as each turn's begin is: a crash before the first row still leaves the run's start.
            events_->write(start_event(program, kernel_.name, options, plan.workers, result.seed, plan.processors), true);
        }
    }
    ReporterList reporter(reporters);
    // Hours of real-time workers would starve the machine: also a class the caller started the
    // program in is left, before the first worker inherits it.
    result.realtime = !run_at_normal_priority();
    result.outcome = run_stability(kernel_, platform_, plan, reporter);
    progress.close();
    if (events_) events_->before_saying({});

    part_elapsed_us_ = result.outcome.elapsed_us;
    if (resumed) {
        add_earlier_parts(result.outcome, *resumed, offset_s,
                          [this](int processor) { return read_processor_place(platform_.sensor_root, processor); });
        for (StabilityInterval& interval : result.intervals) interval.time_s += offset_s;
        for (StabilityTurn& turn : result.turns) {
            turn.begin_s += offset_s;
            if (turn.end_s) *turn.end_s += offset_s;
        }
        for (StabilityKernelTurn& turn : result.kernel_turns) turn.begin_s += offset_s;
        result.intervals.insert(result.intervals.begin(), resumed->intervals.begin(), resumed->intervals.end());
        result.turns.insert(result.turns.begin(), resumed->turns.begin(), resumed->turns.end());
        result.kernel_turns.insert(result.kernel_turns.begin(), resumed->kernel_turns.begin(), resumed->kernel_turns.end());
        result.outcome.gaps_ms.insert(result.outcome.gaps_ms.begin(), resumed->gaps_ms.begin(), resumed->gaps_ms.end());
    }
    const StabilityOutcome& outcome = result.outcome;
    if (outcome.end == StabilityEnd::OutOfMemory) std::fprintf(stderr, "%s: error: %s\n", program, kOutOfMemoryDuringRun);
    try {
        std::vector<int> hung;
        for (const HungTurn& turn : outcome.hung) hung.push_back(turn.processor);
        result.verdict = stability_verdict(result.processors, outcome.miscounts, outcome.pass_mismatches, outcome.untested,
                                           outcome.kernels.size(), outcome.stopped, hung);
        const StabilityVerdict& verdict = result.verdict;
        // A reader of stdout that went away (the events' too, when they go there) still leaves the
        // table and the verdict.
        // A health check's one line comes once its exit code is known.
        if (!options.health_check) {
            result.report_written = without_pipe_signal([&] {
                return print_report(program, caption_text(kernel_.caption_word).c_str(),
                                    report_line(whole_run_rate(outcome)).c_str());
            });
        }
        std::fputs(processor_table(outcome).c_str(), stderr);
        for (const std::string& line : failure_lines(program, kernel_.name, outcome)) std::fprintf(stderr, "%s\n", line.c_str());
        // The same conditions as the standard run's, for the workers and processors this run used.
        RunCircumstances circumstances;
        circumstances.workers = plan.workers;
        circumstances.stability = true;
        circumstances.processors = result.processors;
        warnings_ = condition_warnings(program, facts_.conditions, circumstances);
        if (others_ && others_()) warnings_.push_back(others_warning(program, true));
        for (const std::string& line : warnings_) std::fprintf(stderr, "%s\n", line.c_str());
        std::fprintf(stderr, "%s, not the standard score\n", stability_summary(program, outcome).c_str());
        std::fprintf(stderr, "%s: verdict: %s\n", program, verdict.text.c_str());
    } catch (const std::bad_alloc&) {
        // What the run measured stands; what is said of it is cut short, and the session says so.
        said_in_full_ = false;
    }
    return result;
}

int StabilitySession::end(StabilityResult& result, int exit_code) {
    if (!events_) return exit_code;
    const StabilityOutcome& outcome = result.outcome;
    // The events' times are this part's (the reporter adds the earlier ones).
    const double seconds = static_cast<double>(part_elapsed_us_) / 1e6;
    events_->finish(seconds);
    events_->write(end_event(seconds, outcome, result.verdict, exit_code), true);
    result.events_error = events_->error();
    return result.events_error.empty() ? exit_code : after_delivery_failure(exit_code);
}
