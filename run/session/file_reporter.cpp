/*
 * Delivers one text to a file it owns, turning failure into a stderr line and a changed exit code.
 */
#include "run/session/file_reporter.h"

#include <cstdio>

#include "run/texts/exit_status.h"

// Only the pointer `what` is kept, so its characters must outlive the reporter.
FileReporter::FileReporter(std::unique_ptr<RecordFile> file, std::string path, const char* what)
    : file_(std::move(file)), path_(std::move(path)), what_(what) {}

int FileReporter::write(const SessionFacts& facts, std::string_view text, int exit_code) {
    std::string error;
    // Success passes the caller's code through, so an earlier failure stays visible.
    if (file_->write(text, error)) return exit_code;
    std::fprintf(stderr, "%s: error: the %s could not be written to '%s': %s\n", facts.kernel->program, what_,
                 path_.c_str(), error.c_str());
    return after_delivery_failure(exit_code);
}
