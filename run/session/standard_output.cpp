/*
 * Delivers text to stdout and finds out whether it arrived. printf may only fill a buffer, so a
 * full disk can first show at the flush or the close, and both are checked. The report and single
 * lines are flushed and leave stdout open for close_stdout; print_text closes it itself, so
 * nothing may be written after it.
 */
#include "run/session/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

void say_not_written(const char* program) {
    std::fprintf(stderr, "%s: error: the report could not be written to stdout (%s); the score did not reach its "
                         "reader\n", program, std::strerror(errno));
}

}  // namespace

bool print_report(const char* program, const char* caption, const char* report_text) {
    // Cleared first, so that the reason printed is not left over from an unrelated earlier call.
    errno = 0;
    const bool written = std::printf("%s\n%s\n", caption, report_text) >= 0 && std::fflush(stdout) == 0 &&
                         std::ferror(stdout) == 0;
    if (!written) say_not_written(program);
    return written;
}

bool print_line(const char* program, const std::string& line) {
    errno = 0;
    const bool written = std::printf("%s\n", line.c_str()) >= 0 && std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    if (!written) say_not_written(program);
    return written;
}

// The error flag must be read before fclose, after which the stream may not be used.
bool close_stdout(const char* program) {
    // A write that failed earlier was said so already.
    const bool failed_before = std::ferror(stdout) != 0;
    errno = 0;
    const bool closed = std::fclose(stdout) == 0;
    if (!closed && !failed_before) say_not_written(program);
    return closed && !failed_before;
}

bool print_text(const char* program, const std::string& text) {
    errno = 0;
    const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fclose(stdout) == 0;
    if (!written) std::fprintf(stderr, "%s: error: could not write to stdout (%s)\n", program, std::strerror(errno));
    return written;
}
