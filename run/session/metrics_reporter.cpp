/*
 * Forms a session's metrics as text from the facts it is told and two clock readings, one at
 * construction and one at the end, and passes back whatever exit code the base class's write()
 * returns.
 */
#include "run/session/metrics_reporter.h"

#include "platform/tick.h"
#include "platform/wall_clock.h"
#include "run/record/memory_reserve.h"

MetricsReporter::MetricsReporter(std::unique_ptr<RecordFile> file, std::string path, const char* mode)
    : FileReporter(std::move(file), std::move(path), "metrics"),
      mode_(mode),
      start_utc_ms_(utc_milliseconds()),
      start_us_(monotonic_microseconds()) {}

MetricsRun MetricsReporter::now() const {
    // The wall clock gives the start and the monotonic one the length, so setting the clock
    // mid-run does not bend it: 2500000 microseconds become 2.5 seconds.
    return {mode_, start_utc_ms_, static_cast<double>(monotonic_microseconds() - start_us_) / 1e6};
}

int MetricsReporter::session_ended(const SessionFacts& facts, const ModeResult& result,
                                   const std::vector<std::string>&, int exit_code) {
    const std::string text = prometheus_metrics(facts, result, exit_code, now());
    check_memory();
    return write(facts, text, exit_code);
}

int MetricsReporter::ended_short(const SessionFacts& facts, bool verified, int exit_code) {
    return write(facts, short_prometheus_metrics(facts, verified, exit_code, now()), exit_code);
}
