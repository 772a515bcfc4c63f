#include "run/session/stability_session.h"

#include <cstdio>
#include <random>

#include "platform/processor_sensors.h"
#include "platform/record_file.h"
#include "platform/stop_signals.h"
#include "run/texts/exit_status.h"
#include "run/session/standard_output.h"
#include "run/texts/report_text.h"
#include "run/session/stability_reporters.h"
#include "run/record/json_record.h"
#include "run/record/stability_json.h"
#include "run/texts/stability_verdict.h"

namespace {

std::uint64_t fresh_seed() {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

// Iterations per millisecond over the whole run, as the report line shows a score.
std::uint32_t rate_score(const StabilityOutcome& outcome) {
    if (outcome.elapsed_us == 0) return 0;
    const std::uint64_t score = (outcome.iterations * 1000 + outcome.elapsed_us / 2) / outcome.elapsed_us;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(score, UINT32_MAX));
}

}  // namespace

StabilityPlatform system_stability_platform() {
    return StabilityPlatform{system_platform(), current_processor, stop_signal, sleep_milliseconds, "/"};
}

int run_stability_session(const KernelEntry& kernel, BenchOptions bench_options, const SessionFacts& facts,
                          const StabilityPlatform& platform) {
    const char* program = kernel.program;
    StabilityOptions& options = bench_options.stability;
    if (std::optional<std::string> refusal =
            check_stability_processors(options, facts.conditions.allowed, facts.worker_processors)) {
        std::fprintf(stderr, "%s: %s (see --help)\n", program, refusal->c_str());
        return kExitUsage;
    }
    std::unique_ptr<RecordFile> record;
    std::unique_ptr<EventsReporter> events;
    std::string error;
    if (bench_options.json_path && (record = RecordFile::open(*bench_options.json_path, error)) == nullptr) {
        std::fprintf(stderr, "%s: cannot write the record to '%s': %s\n", program, bench_options.json_path->c_str(),
                     error.c_str());
        return kExitUsage;
    }
    if (options.events_path) {
        std::unique_ptr<EventFile> file = EventFile::open(*options.events_path, error);
        if (file == nullptr) {
            std::fprintf(stderr, "%s: cannot write the events to '%s': %s\n", program, options.events_path->c_str(),
                         error.c_str());
            return kExitUsage;
        }
        events = std::make_unique<EventsReporter>(std::move(file));
    }
    catch_stop_signals();

    StabilityPlan plan;
    plan.options = options;
    plan.workers = options.per_core ? 1 : bench_options.workers.value_or(kWorkerCount);
    plan.processors = stability_processors(options, facts.worker_processors);
    const std::optional<std::uint64_t> seed =
        options.load == LoadShape::Bursty ? std::optional(options.seed.value_or(fresh_seed())) : std::nullopt;
    plan.seed = seed.value_or(0);

    StderrReporter progress(program, stderr_is_terminal());
    std::vector<StabilityReporter*> reporters{&progress};
    if (events) {
        reporters.push_back(events.get());
        events->write(start_event(program, kernel.name, options, options.per_core ? 1 : plan.workers, seed,
                                  plan.processors),
                      false);
    }
    ReporterList reporter(reporters);
    const StabilityOutcome outcome = run_stability(kernel, platform, plan, reporter);
    progress.close();

    const StabilityVerdict verdict = stability_verdict(plan.processors, outcome.miscounts, outcome.pass_mismatches);
    int code = kExitVerified;
    if (!outcome.miscounts.empty() || outcome.pass_mismatches > 0) code = kExitResultCheckFailed;
    else if (outcome.end == StabilityEnd::Interrupted) code = 128 + outcome.signal;
    else if (outcome.end == StabilityEnd::WorkerNotCreated) code = kExitNoThreadOrMemory;

    if (!print_report(program, caption_text(kernel.caption_word).c_str(), report_line(rate_score(outcome)).c_str()))
        code = after_delivery_failure(code);
    std::fputs(processor_table(outcome).c_str(), stderr);
    std::fprintf(stderr, "%s, not the standard score\n", stability_summary(program, outcome).c_str());
    std::fprintf(stderr, "%s: verdict: %s\n", program, verdict.text.c_str());

    if (record) {
        // The session's record with no runs of its own, and the stability run's section.
        SessionResult result;
        result.series.workers = outcome.workers;
        nlohmann::ordered_json json = record_json(facts, result, {}, code);
        json["standard_score"] = false;
        json["verified"] = code == kExitVerified;
        json["stability"] = stability_record(options, seed, outcome, verdict);
        std::string error;
        if (!record->write(json.dump(2) + "\n", error)) {
            std::fprintf(stderr, "%s: error: the record could not be written to '%s': %s\n", program,
                         bench_options.json_path->c_str(), error.c_str());
            code = after_delivery_failure(code);
        }
    }
    if (events) {
        events->write(end_event(static_cast<double>(outcome.elapsed_us) / 1e6, outcome, verdict, code), true);
        if (!events->error().empty()) {
            std::fprintf(stderr, "%s: error: the events could not be written to '%s': %s\n", program,
                         options.events_path->c_str(), events->error().c_str());
            code = after_delivery_failure(code);
        }
    }
    return code;
}
