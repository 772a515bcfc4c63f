#pragma once

#include <memory>
#include <string>

#include "platform/record_file.h"
#include "run/session/file_reporter.h"

// The --json record, written once the session has ended into the file opened before the runs.
class RecordReporter : public FileReporter {
public:
    RecordReporter(std::unique_ptr<RecordFile> file, std::string path);
    int session_ended(const SessionFacts& facts, const ModeResult& result, const std::vector<std::string>& warnings,
                      int exit_code) override;
    // The record of a session that ended before any run; returns like session_ended().
    int ended_before_runs(const SessionFacts& facts, int exit_code, const char* reason);
    // The record of a refused command line (exit code 2), `reason` its words.
    int refused(const SessionFacts& facts, const std::string& reason);
    // The record once memory ran out, formed without allocating; `series` when there were runs.
    int out_of_memory(const SessionFacts& facts, const SeriesOutcome* series, int exit_code, const char* reason);
};
