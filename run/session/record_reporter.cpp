#include "run/session/record_reporter.h"

#include <cstdio>

#include "run/record/json_record.h"
#include "run/texts/exit_status.h"

RecordReporter::RecordReporter(std::unique_ptr<RecordFile> file, std::string path)
    : file_(std::move(file)), path_(std::move(path)) {}

int RecordReporter::session_ended(const SessionFacts& facts, const SessionResult& result,
                                  const std::vector<std::string>& warnings, int exit_code) {
    std::string error;
    if (file_->write(record_json(facts, result, warnings, exit_code).dump(2) + "\n", error)) return exit_code;
    std::fprintf(stderr, "%s: error: the record could not be written to '%s': %s\n", facts.kernel->program,
                 path_.c_str(), error.c_str());
    return after_delivery_failure(exit_code);
}
