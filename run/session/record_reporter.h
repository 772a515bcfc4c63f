#pragma once

#include <memory>
#include <string>

#include "platform/record_file.h"
#include "run/session/reporter.h"

// The --json record, written once the session has ended into the file opened before the runs.
class RecordReporter : public Reporter {
public:
    RecordReporter(std::unique_ptr<RecordFile> file, std::string path);
    int session_ended(const SessionFacts& facts, const SessionResult& result, const std::vector<std::string>& warnings,
                      int exit_code) override;

private:
    std::unique_ptr<RecordFile> file_;
    std::string path_;
};
