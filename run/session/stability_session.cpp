#include "run/session/stability_session.h"

#include <cstdio>
#include <new>
#include <random>

#include "platform/processor_sensors.h"
#include "platform/stop_signals.h"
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

// Keeps each interval for the record.
class IntervalRecorder : public StabilityReporter {
public:
    explicit IntervalRecorder(std::vector<StabilityInterval>& intervals) : intervals_(intervals) {}
    void interval(const StabilityProgress& progress, const std::vector<ProcessorReading>& readings) override {
        intervals_.push_back({progress.seconds, progress.m_iterations_per_s, readings});
    }
    void turn_begins(double, int) override {}
    void turn_ends(double, int, double) override {}
    void gap(double, std::uint32_t) override {}
    void miscount(const RowMiscount&, const ProcessorPlace&) override {}

private:
    std::vector<StabilityInterval>& intervals_;
};

}  // namespace

StabilityPlatform system_stability_platform() {
    return StabilityPlatform{system_platform(), current_processor, stop_signal, sleep_milliseconds, "/", memory_ran_short};
}

StabilitySession::StabilitySession(const KernelEntry& kernel, const BenchOptions& options, const SessionFacts& facts,
                                   const StabilityPlatform& platform)
    : kernel_(kernel), options_(options), facts_(facts), platform_(platform) {}

std::optional<std::string> StabilitySession::prepare() {
    const char* program = kernel_.program;
    StabilityOptions& options = options_.stability;
    if (std::optional<std::string> refusal =
            check_stability_processors(options, facts_.conditions.allowed, facts_.worker_processors)) {
        std::fprintf(stderr, "%s: %s (see --help)\n", program, refusal->c_str());
        return refusal;
    }
    if (options.events_path) {
        std::string error;
        std::unique_ptr<EventFile> file = EventFile::open(*options.events_path, error);
        if (file == nullptr) {
            const std::string reason = "cannot write the events to '" + *options.events_path + "': " + error;
            std::fprintf(stderr, "%s: %s\n", program, reason.c_str());
            return reason;
        }
        events_ = std::make_unique<EventsReporter>(std::move(file));
    }
    return std::nullopt;
}

StabilityResult StabilitySession::run() {
    const char* program = kernel_.program;
    const StabilityOptions& options = options_.stability;
    catch_stop_signals();

    StabilityResult result;
    result.options = options;
    result.processors = stability_processors(options, facts_.worker_processors);
    if (options.load == LoadShape::Bursty) result.seed = options.seed.value_or(fresh_seed());

    StabilityPlan plan;
    plan.options = options;
    plan.workers = facts_.stability_workers.value();
    plan.processors = result.processors;
    plan.seed = result.seed.value_or(0);

    StderrReporter progress(program, stderr_is_terminal());
    IntervalRecorder intervals(result.intervals);
    std::vector<StabilityReporter*> reporters{&progress, &intervals};
    if (events_) {
        reporters.push_back(events_.get());
        events_->write(start_event(program, kernel_.name, options, plan.workers, result.seed, plan.processors), false);
    }
    ReporterList reporter(reporters);
    result.outcome = run_stability(kernel_, platform_, plan, reporter);
    progress.close();

    const StabilityOutcome& outcome = result.outcome;
    if (outcome.end == StabilityEnd::OutOfMemory) std::fprintf(stderr, "%s: error: %s\n", program, kOutOfMemoryDuringRun);
    try {
        const StabilityVerdict verdict = stability_verdict(plan.processors, outcome.miscounts, outcome.pass_mismatches);
        result.report_written = print_report(program, caption_text(kernel_.caption_word).c_str(),
                                             report_line(whole_run_rate(outcome)).c_str());
        std::fputs(processor_table(outcome).c_str(), stderr);
        // The same conditions as the standard run's, for the workers and processors this run used.
        RunCircumstances circumstances;
        circumstances.workers = plan.workers;
        circumstances.stability = true;
        circumstances.processors = plan.processors;
        warnings_ = condition_warnings(program, facts_.conditions, circumstances);
        for (const std::string& line : warnings_) std::fprintf(stderr, "%s\n", line.c_str());
        std::fprintf(stderr, "%s, not the standard score\n", stability_summary(program, outcome).c_str());
        std::fprintf(stderr, "%s: verdict: %s\n", program, verdict.text.c_str());
    } catch (const std::bad_alloc&) {
        // What the run measured stands; what is said of it is cut short, and the session says so.
        said_in_full_ = false;
    }
    return result;
}

int StabilitySession::end(const StabilityResult& result, int exit_code) {
    if (!events_) return exit_code;
    const StabilityOutcome& outcome = result.outcome;
    const StabilityVerdict verdict = stability_verdict(result.processors, outcome.miscounts, outcome.pass_mismatches);
    events_->write(end_event(static_cast<double>(outcome.elapsed_us) / 1e6, outcome, verdict, exit_code), true);
    if (events_->error().empty()) return exit_code;
    std::fprintf(stderr, "%s: error: the events could not be written to '%s': %s\n", kernel_.program,
                 options_.stability.events_path->c_str(), events_->error().c_str());
    return after_delivery_failure(exit_code);
}
