#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/record_file.h"
#include "run/session/reporter.h"

// An output written once into a file opened before the runs (the record, the metrics), replaced
// whole. A text that could not be written is said on stderr and is not a success.
class FileReporter : public Reporter {
protected:
    // `what` names the output in the error: "record", "metrics".
    FileReporter(std::unique_ptr<RecordFile> file, std::string path, const char* what);
    int write(const SessionFacts& facts, std::string_view text, int exit_code);

private:
    std::unique_ptr<RecordFile> file_;
    std::string path_;
    const char* what_;
};
