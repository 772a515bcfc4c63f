/*
 * Turns a session's outcome into Prometheus gauge text. Both entry points wrap a MetricsOut in a
 * Metrics and call common_metrics; one grows a std::string, the other fills a static buffer. Only
 * the growing one goes on to mode_metrics, where std::visit picks the overload for the result's
 * type, as it does for verified_run. A family's header must come once, before its samples, and one
 * family's samples must stay together, which decides how the loops are nested.
 */
#include "run/record/prometheus_metrics.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <span>

#include "run/texts/exit_codes.h"

namespace {

// Appends to a string, or to a fixed buffer when memory has run out; a full buffer drops the rest.
class MetricsOut {
public:
    explicit MetricsOut(std::string& text) : grown_(&text) {}
    MetricsOut(char* buffer, std::size_t size) : fixed_(buffer), size_(size) {}

    void add(std::string_view part) {
        if (grown_ != nullptr) {
            grown_->append(part);
            return;
        }
        // used_ never passes size_, so the subtraction cannot wrap. With 4090 of 4096 bytes used,
        // a part of 10 bytes is cut to 6 and later parts add nothing.
        const std::size_t taken = std::min(part.size(), size_ - used_);
        std::memcpy(fixed_ + used_, part.data(), taken);
        used_ += taken;
    }
    std::string_view fixed_text() const { return {fixed_, used_}; }

private:
    // Non-null selects the growing string; null means the fixed buffer, and only then is
    // fixed_text() meaningful.
    std::string* grown_ = nullptr;
    char* fixed_ = nullptr;
    std::size_t size_ = 0;
    std::size_t used_ = 0;
};

// A sample's value as the format writes it, formed without allocating.
struct Value {
    // The longest 64-bit integer takes 20 characters, so it fits with its terminator, which
    // sample() relies on to find the end.
    char text[32];
};
Value whole(std::uint64_t number) {
    Value value;
    std::snprintf(value.text, sizeof value.text, "%" PRIu64, number);
    return value;
}
Value whole(std::int64_t number) {
    Value value;
    std::snprintf(value.text, sizeof value.text, "%" PRId64, number);
    return value;
}
Value decimal(double number) {
    Value value;
    std::snprintf(value.text, sizeof value.text, "%.3f", number);
    return value;
}
// The braces make the argument a std::uint64_t: a plain int would be ambiguous between the two
// overloads of whole().
Value boolean(bool flag) { return whole(std::uint64_t{flag ? 1u : 0u}); }

// Both members are views: the strings behind them must live until the sample is written.
struct Label {
    std::string_view name;
    std::string_view value;
};

class Metrics {
public:
    // Keeps a reference to `out` and views of the program and mode texts, so these must outlive
    // the object.
    Metrics(MetricsOut& out, const SessionFacts& facts, const MetricsRun& run)
        : out_(out), program_(facts.kernel->program), mode_(run.mode) {}

    // Every family is a gauge: the figures of one run, replaced by the next run's.
    void family(std::string_view name, std::string_view help) {
        out_.add("# HELP ");
        out_.add(kMetricsPrefix);
        out_.add(name);
        out_.add(" ");
        // The help text goes out as it stands, without the escaping that label values get, so it
        // must hold no newline or backslash.
        out_.add(help);
        out_.add("\n# TYPE ");
        out_.add(kMetricsPrefix);
        out_.add(name);
        out_.add(" gauge\n");
    }

    void sample(std::string_view name, const Value& value, std::span<const Label> labels = {}) {
        out_.add(kMetricsPrefix);
        out_.add(name);
        out_.add("{");
        label({"program", program_}, false);
        label({"mode", mode_}, true);
        for (const Label& extra : labels) label(extra, true);
        out_.add("} ");
        out_.add(value.text);
        out_.add("\n");
    }

    // For a family with a single sample. Calling it twice with one name would repeat the header;
    // families with several samples call family() once and then sample() for each.
    void gauge(std::string_view name, std::string_view help, const Value& value, std::span<const Label> labels = {}) {
        family(name, help);
        sample(name, value, labels);
    }

private:
    void label(const Label& label, bool comma) {
        if (comma) out_.add(",");
        out_.add(label.name);
        out_.add("=\"");
        for (const char c : label.value) {
            // A backslash, a quote and a newline would break the quoted value, so each becomes a
            // two-character escape: a"b is written as a\"b. Other characters pass through one at a
            // time.
            out_.add(c == '\\' ? "\\\\" : c == '"' ? "\\\"" : c == '\n' ? "\\n" : std::string_view(&c, 1));
        }
        out_.add("\"");
    }

    MetricsOut& out_;
    std::string_view program_;
    std::string_view mode_;
};

void common_metrics(Metrics& metrics, const SessionFacts& facts, bool verified, int exit_code, const MetricsRun& run) {
    const Label info[] = {{"kernel", facts.kernel->name}, {"version", facts.version}};
    metrics.gauge("info", "The program, its row kernel and its version; always 1.", whole(std::uint64_t{1}), info);
    metrics.gauge("exit_code", "The program's exit code (0: every pass or row verified).",
                  whole(std::int64_t{exit_code}));
    metrics.gauge("verified", "1 when the run completed and every count was right, else 0.", boolean(verified));
    // Milliseconds become seconds with the fraction kept: 1700000000123 is written as
    // 1700000000.123.
    metrics.gauge("start_time_seconds", "When the run started, in seconds since 1970 (UTC).",
                  decimal(static_cast<double>(run.start_utc_ms) / 1000.0));
    metrics.gauge("duration_seconds", "The run's time from its start to these metrics.", decimal(run.duration_s));
}

bool verified_run(const SessionResult& result, int) {
    const std::vector<RunOutcome>& runs = result.series.runs;
    // all_of is true of an empty range, so without the first test a series with no runs would
    // count as verified.
    return !runs.empty() && std::all_of(runs.begin(), runs.end(), [](const RunOutcome& run) { return run.verified(); });
}
bool verified_run(const StabilityResult&, int exit_code) { return exit_code == kExitVerified; }

// A score in the record's unit (thousandths of a million iterations per second) in iterations per second.
Value iterations_per_second(std::uint32_t score) { return whole(std::uint64_t{score} * 1000u); }

void mode_metrics(Metrics& metrics, const SessionResult& result, bool verified) {
    const SeriesOutcome& series = result.series;
    if (verified && series.completed() && series.statistics) {
        metrics.gauge("score_iterations_per_second",
                      "The report line's score, the median of the runs; of verified runs only.",
                      iterations_per_second(series.total.median_score));
    }
    if (!result.scaling) return;
    // The header waits for the first point that qualifies, so a curve with no verified point
    // leaves no family without samples.
    bool named = false;
    for (const ScalingPoint& point : result.scaling->points) {
        if (!point.verified() || !point.statistics) continue;
        if (!named) {
            metrics.family("scaling_score_iterations_per_second",
                           "--scaling: the median score at each worker count; of verified counts only.");
            named = true;
        }
        const std::string workers = std::to_string(point.workers);
        const Label labels[] = {{"workers", workers}};
        metrics.sample("scaling_score_iterations_per_second", iterations_per_second(point.statistics->median), labels);
    }
}

// Ignores the verified flag: the rate, the finding and the counts are also written for a run that
// failed.
void mode_metrics(Metrics& metrics, const StabilityResult& result, bool) {
    const StabilityOutcome& outcome = result.outcome;
    // Guards the division. 3000000000 iterations in 2000000 microseconds give 1500000000.000 per
    // second.
    if (outcome.elapsed_us > 0) {
        metrics.gauge("stability_rate_iterations_per_second",
                      "The stability run's iterations over its whole time, every processor used together.",
                      decimal(static_cast<double>(outcome.iterations) * 1e6 / static_cast<double>(outcome.elapsed_us)));
    }
    const Label finding[] = {{"finding", stability_finding_name(result.verdict.finding)}};
    metrics.gauge("stability_finding", "What the stability run's counts say, as the finding label; always 1.",
                  whole(std::uint64_t{1}), finding);
    if (outcome.processors.empty()) return;
    struct PerProcessor {
        const char* name;
        const char* help;
        // A pointer to the member to read, so that one loop serves both counts.
        std::uint64_t ProcessorTally::*count;
    };
    const PerProcessor families[] = {
        {"processor_rows_checked", "Image rows the processor checked during the stability run.",
         &ProcessorTally::rows_checked},
        {"processor_miscounts", "Rows the processor counted wrong during the stability run (injected ones included).",
         &ProcessorTally::miscounts},
    };
    // The processor's own labels, its core and package only where sysfs said them.
    const auto sample = [&metrics](std::string_view name, const ProcessorTally& tally, const Value& value) {
        // These strings are named locals because the labels only view them; they must last until
        // metrics.sample() returns.
        const std::string processor = std::to_string(tally.processor);
        const std::string core = tally.place.core ? std::to_string(*tally.place.core) : "";
        const std::string package = tally.place.package ? std::to_string(*tally.place.package) : "";
        Label labels[3] = {{"processor", processor}};
        std::size_t count = 1;
        // Labels are packed without gaps: with a package but no core, the package takes index 1,
        // count ends at 2 and the span leaves out the unused third entry.
        if (tally.place.core) labels[count++] = {"core", core};
        if (tally.place.package) labels[count++] = {"package", package};
        metrics.sample(name, value, std::span<const Label>(labels, count));
    };
    // Families outside, processors inside: the other way round would mix the two families'
    // samples.
    for (const PerProcessor& per : families) {
        metrics.family(per.name, per.help);
        for (const ProcessorTally& tally : outcome.processors) sample(per.name, tally, whole(tally.*per.count));
    }
    bool named = false;
    for (const ProcessorTally& tally : outcome.processors) {
        if (!tally.m_iterations_per_s) continue;
        if (!named) {
            metrics.family("processor_rate_iterations_per_second",
                           "--per-core: the processor's one-core rate over its turns.");
            named = true;
        }
        // The tally's rate is in millions per second: 250.5 is written as 250500000.000.
        sample("processor_rate_iterations_per_second", tally, decimal(*tally.m_iterations_per_s * 1e6));
    }
}

// Room for the common metrics of the longest version a build may have.
char short_text[4096];

}  // namespace

std::string prometheus_metrics(const SessionFacts& facts, const ModeResult& result, int exit_code,
                               const MetricsRun& run) {
    std::string text;
    MetricsOut out(text);
    Metrics metrics(out, facts, run);
    // Worked out before writing because both the common metrics and the standard mode's score
    // depend on it.
    const bool verified = std::visit([exit_code](const auto& mode) { return verified_run(mode, exit_code); }, result);
    common_metrics(metrics, facts, verified, exit_code, run);
    std::visit([&metrics, verified](const auto& mode) { mode_metrics(metrics, mode, verified); }, result);
    return text;
}

// `verified` comes from the caller, as there is no result here to derive it from. The returned
// view points into the static buffer, not into `out`, so it outlasts this function; two threads
// must not call it at once.
std::string_view short_prometheus_metrics(const SessionFacts& facts, bool verified, int exit_code,
                                          const MetricsRun& run) {
    MetricsOut out(short_text, sizeof short_text);
    Metrics metrics(out, facts, run);
    common_metrics(metrics, facts, verified, exit_code, run);
    return out.fixed_text();
}
