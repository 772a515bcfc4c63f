/*
 * Chooses the stream for each text and leaves the wording to the line builders. The report goes to
 * stdout through print_report, whose false is handed back to the caller; the stderr writes are not
 * checked. The exit code passes through unchanged.
 */
#include "run/session/terminal_reporter.h"

#include <cstdio>

#include "run/session/standard_output.h"
#include "run/texts/exit_status.h"
#include "run/texts/report_text.h"
#include "run/texts/scaling_text.h"
#include "run/texts/session_text.h"

namespace {

void say(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace

void TerminalReporter::run_ended(const SessionFacts& facts, int run, const RunOutcome& outcome) {
    for (const std::string& line : run_end_lines(facts, run, outcome)) say(line);
}

bool TerminalReporter::report_ready(const SessionFacts& facts, const SeriesOutcome& series) {
    return print_report(facts.kernel->program, caption_text(facts.kernel->caption_word).c_str(),
                        report_line(series.total.median_score).c_str());
}

int TerminalReporter::session_ended(const SessionFacts& facts, const ModeResult& mode,
                                    const std::vector<std::string>& warnings, int exit_code) {
    // Null for a stability result, which ends the method here.
    const SessionResult* standard = std::get_if<SessionResult>(&mode);
    if (standard == nullptr) return exit_code;
    const SessionResult& result = *standard;
    // The line depends on whether a score still reached stdout: the series completed and its
    // report was written.
    if (result.display_lost) {
        say(display_lost_line(facts.kernel->program, result.series.completed() && result.report_written));
    }
    // Written with fputs because say() would add a newline after the table.
    if (result.scaling) std::fputs(scaling_table(facts.kernel->program, *result.scaling).c_str(), stderr);
    for (const std::string& line : warnings) say(line);
    say(summary_line(facts, result, exit_status(result).verdict));
    return exit_code;
}
