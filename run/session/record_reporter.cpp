/*
 * Turns each way a session can end into a record text and hands it to FileReporter's write, whose
 * result is returned as the exit code. Three of the endings are dumped as JSON indented by two;
 * running out of memory uses a fallback text instead.
 */
#include "run/session/record_reporter.h"

#include "run/record/json_record.h"
#include "run/record/memory_reserve.h"
#include "run/texts/exit_status.h"

RecordReporter::RecordReporter(std::unique_ptr<RecordFile> file, std::string path)
    : FileReporter(std::move(file), std::move(path), "record") {}

int RecordReporter::session_ended(const SessionFacts& facts, const ModeResult& result,
                                  const std::vector<std::string>& warnings, int exit_code) {
    // The record holds the exit code as known before the write.
    const std::string text =
        record_json(facts, result, warnings, exit_code, exit_reason(result, exit_code)).dump(2) + "\n";
    check_memory();
    return write(facts, text, exit_code);
}

int RecordReporter::ended_before_runs(const SessionFacts& facts, int exit_code, const char* reason) {
    SessionResult none;
    // No series ran to supply a worker count, so the planned one is filled in, the stability
    // test's first.
    none.series.workers = facts.stability_workers.value_or(facts.workers);
    return write(facts, record_json(facts, none, {}, exit_code, reason).dump(2) + "\n", exit_code);
}

int RecordReporter::refused(const SessionFacts& facts, const std::string& reason) {
    return write(facts, refused_record_json(facts, reason).dump(2) + "\n", kExitUsage);
}

int RecordReporter::out_of_memory(const SessionFacts& facts, const SeriesOutcome* series, int exit_code,
                                  const char* reason) {
    return write(facts, fallback_record_text(facts, series, exit_code, reason), exit_code);
}
