/*
 * Puts a session's facts and results into lines for stderr. run_end_lines() speaks of a single
 * run, while session_warnings() and summary_line() need the result of the whole session. The
 * warnings are gathered by first reducing the readings of the timed regions to their worst values
 * and then asking the other text functions for their lines. Nothing is printed here; the caller
 * gets the strings.
 */
#include "run/texts/session_text.h"

#include <cinttypes>
#include <cstdio>

#include "run/texts/condition_warnings.h"
#include "run/texts/scaling_text.h"
#include "run/texts/series_text.h"

std::vector<std::string> run_end_lines(const SessionFacts& facts, int run, const RunOutcome& outcome) {
    const char* program = facts.kernel->program;
    char line[512];
    std::vector<std::string> lines;
    switch (outcome.status) {
        // A run without its workers, or one too short to time, returns its one error alone: with
        // no score, neither mismatches nor a progress line follow.
        case RunStatus::WorkerNotCreated:
            std::snprintf(line, sizeof line, "%s: error: could not start all %d worker threads for a view; no score",
                          program, outcome.workers);
            return {line};
        case RunStatus::TooShortToTime:
            // The two designs differ in the reading they report and in the least time they name:
            // microseconds against 1 ms, or whole milliseconds against 4 ms.
            if (facts.kernel->design == RunDesign::WorkersPerRun) {
                std::snprintf(line, sizeof line,
                              "%s: error: the run took %" PRIu64 " us, too short to time (1 ms at least); no score",
                              program, outcome.elapsed_us);
            } else {
                std::snprintf(line, sizeof line,
                              "%s: error: the run took %u ms, too short to time (4 ms at least); no score", program,
                              outcome.elapsed_ms);
            }
            return {line};
        case RunStatus::Completed:
            break;
    }
    for (const PassMismatch& m : outcome.mismatches) {
        std::snprintf(line, sizeof line, "%s: result check failed: pass %d counted %u iterations, expected %u", program,
                      m.pass, m.counted, m.expected);
        lines.push_back(line);
    }
    // The explanation follows the list once, however many passes were wrong.
    if (!outcome.mismatches.empty()) {
        lines.push_back(std::string(program) +
                        ": the score is not valid: this machine did not compute the benchmark's fixed workload "
                        "correctly (unstable clock or voltage, a faulty core, or a bug)");
    }
    // Also added for a completed run with mismatches; outcome.verified() picks its last words.
    if (facts.runs > 1) lines.push_back(progress_line(run, facts.runs, outcome.score, outcome.verified()));
    return lines;
}

std::string display_lost_line(const char* program, bool report_written) {
    return std::string(program) + ": error: the display connection was lost (the X server went away); " +
           (report_written ? "the report is on stdout only" : "the report was not shown");
}

std::vector<std::string> session_warnings(const SessionFacts& facts, const SessionResult& result) {
    const SeriesOutcome& series = result.series;
    RunCircumstances circumstances{series.workers, series.realtime, std::nullopt, series.total.frames_rendered > 0};
    // An empty worker_processors leaves circumstances.processors unset, rather than set to a list
    // of none.
    if (!facts.worker_processors.empty()) circumstances.processors = facts.worker_processors;
    for (const TimedRegionReading& reading : result.readings) {
        // Steal is worst at its largest and the CPU share at its smallest, so the two comparisons
        // point opposite ways: steal shares 0.01, 0.04, 0.02 keep 0.04, CPU shares 0.99, 0.90,
        // 0.97 keep 0.90. A reading without a value is passed over.
        const std::optional<double>& steal = reading.steal_share;
        if (steal && (!circumstances.worst_steal_share || *steal > *circumstances.worst_steal_share))
            circumstances.worst_steal_share = steal;
        const std::optional<double>& cpu = reading.cpu_share;
        if (cpu && (!circumstances.worst_cpu_share || *cpu < *circumstances.worst_cpu_share))
            circumstances.worst_cpu_share = cpu;
    }
    std::vector<std::string> lines = condition_warnings(facts.kernel->program, facts.conditions, circumstances);
    // A single run has no spread to judge, and the statistics may be absent; both are checked
    // before they are dereferenced.
    if (facts.runs > 1 && series.statistics) {
        if (std::optional<std::string> line = spread_warning(facts.kernel->program, *series.statistics)) {
            lines.push_back(std::move(*line));
        }
    }
    // Shared cores are judged from the conditions and the curve together, so the question is asked
    // only when a curve was measured.
    if (result.scaling) {
        const SharedProcessors shared = shared_processors(facts.conditions, *result.scaling);
        if (std::optional<std::string> line = shared_processors_line(facts.kernel->program, shared)) {
            lines.push_back(std::move(*line));
        }
    }
    return lines;
}

std::string summary_line(const SessionFacts& facts, const SessionResult& result, const char* verdict) {
    const SeriesOutcome& series = result.series;
    const SeriesTotal& total = series.total;
    std::string full_verdict = verdict;
    // The statistics go in front, so that the verdict stays the line's last words.
    if (facts.runs > 1 && series.statistics) full_verdict = series_summary(facts.runs, *series.statistics) + ", " + verdict;
    const int processors = facts.processors_available;
    // The other points are in the table above; the report line is this series' median.
    const char* series_mark = result.scaling ? " (the report line: this count's median of the scaling curve)"
                              : series.workers == kWorkerCount ? ""
                                                               : " (not the standard score)";
    char line[512];
    // Without a display an empty text is passed in its place, as %s must not be given a null
    // pointer.
    std::snprintf(line, sizeof(line),
                  "%s: %s, %d %s available, %d of %d %s pinned%s, real-time %s, display %s, "
                  "%d frames, %" PRIu64 " iterations, %u ms, %s",
                  facts.kernel->program, facts.processor_model.c_str(), processors,
                  processors == 1 ? "processor" : "processors", total.fewest_pinned, series.workers,
                  series.workers == 1 ? "worker" : "workers",
                  series_mark,
                  series.realtime ? "granted" : "refused", series.display != nullptr ? series.display->name : "",
                  total.frames_rendered, total.iterations, total.elapsed_ms, full_verdict.c_str());
    return line;
}
