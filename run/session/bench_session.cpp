#include "run/session/bench_session.h"

#include <cstdio>
#include <new>

#include "platform/processor_info.h"
#include "platform/record_file.h"
#include "platform/threads.h"
#include "platform/wall_clock.h"
#include "run/result/conditions_facts.h"
#include "run/session/record_reporter.h"
#include "run/session/terminal_reporter.h"
#include "run/texts/exit_status.h"
#include "run/texts/report_text.h"
#include "run/texts/session_text.h"

namespace {

constexpr const char* kSystemRoot = "/";

}  // namespace

BenchSession::BenchSession(const KernelEntry& kernel, const BenchOptions& options, const char* version)
    : options_(options) {
    facts_.kernel = &kernel;
    facts_.version = version;
    facts_.utc_time = utc_time_stamp();
    facts_.processor_model = processor_model();
    facts_.processors_available = processors_available();
    facts_.runs = options_.runs;
    // The load is read once, before the first run: later runs would see the load of the earlier ones.
    facts_.conditions = read_measuring_conditions(kSystemRoot, read_cpuid_hypervisor());
    facts_.worker_processors = worker_processors(facts_.conditions.allowed, options_.workers.value_or(kWorkerCount));
    reporters_.push_back(std::make_unique<TerminalReporter>());
}

bool BenchSession::open_record() {
    if (!options_.json_path) return true;
    std::string error;
    std::unique_ptr<RecordFile> file = RecordFile::open(*options_.json_path, error);
    if (file == nullptr) {
        std::fprintf(stderr, "%s: cannot write the record to '%s': %s\n", facts_.kernel->program,
                     options_.json_path->c_str(), error.c_str());
        return false;
    }
    reporters_.push_back(std::make_unique<RecordReporter>(std::move(file), *options_.json_path));
    return true;
}

RunSeries BenchSession::series() {
    RunSeries series;
    series.runs = options_.runs;
    series.workers = options_.workers.value_or(kWorkerCount);
    series.before_timed_region = [this] { times_before_ = read_processor_times(kSystemRoot); };
    series.after_timed_region = [this] {
        steal_shares_.push_back(
            steal_share(times_before_, read_processor_times(kSystemRoot), facts_.worker_processors));
    };
    series.after_run = [this](int run, const RunOutcome& outcome) {
        for (const std::unique_ptr<Reporter>& reporter : reporters_) reporter->run_ended(facts_, run, outcome);
    };
    return series;
}

SessionResult BenchSession::present(SeriesOutcome series) {
    SessionResult result;
    result.series = std::move(series);
    result.steal_shares = steal_shares_;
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
        const std::vector<std::string> warnings = session_warnings(facts_, result);
        for (const std::unique_ptr<Reporter>& reporter : reporters_) {
            code = reporter->session_ended(facts_, result, warnings, code);
        }
        return code;
    } catch (const std::bad_alloc&) {
        // The report is out already; only what follows it is missing.
        std::fprintf(stderr, "%s: error: out of memory after the runs; the summary or the record is incomplete\n",
                     facts_.kernel->program);
        return after_delivery_failure(before);
    }
}
