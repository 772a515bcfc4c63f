/*
 * Delivers a run's text to stdout and its diagnostics to stderr, and reports a failed delivery as
 * a false return. Since stdout may be buffered, a print call that succeeds proves little, so
 * success is judged only after a flush or a close. Reports can be printed repeatedly before
 * close_stdout ends the stream, whereas print_text closes it itself and so must be the last use of
 * stdout.
 */
#include "run/report_output.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/processor_info.h"
#include "platform/threads.h"

namespace {

void say_not_written(const char* program) {
    std::fprintf(stderr, "%s: error: the report could not be written to stdout (%s); the score did not reach its "
                         "reader\n", program, std::strerror(errno));
}

}  // namespace

bool print_report(const char* program, const char* caption, const char* report_text) {
    // Cleared so that the message can't name an errno value left by an earlier call.
    errno = 0;
    // The chain stops at the first failure, before another call can change errno; ferror also
    // catches an error that an earlier write left on the stream.
    const bool written = std::printf("%s\n%s\n", caption, report_text) >= 0 && std::fflush(stdout) == 0 &&
                         std::ferror(stdout) == 0;
    if (!written) say_not_written(program);
    return written;
}

bool close_stdout(const char* program) {
    // A write that failed earlier was said so already.
    const bool failed_before = std::ferror(stdout) != 0;
    errno = 0;
    // fclose flushes what is still buffered, so a full disk may show only here; the error flag had
    // to be read first because stdout can't be used afterwards.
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

void print_display_lost(const char* program, bool report_written) {
    std::fprintf(stderr, "%s: error: the display connection was lost (the X server went away); %s\n", program,
                 report_written ? "the report is on stdout only" : "the report was not shown");
}

void print_result_check(const char* program, const std::vector<PassMismatch>& mismatches) {
    for (const PassMismatch& m : mismatches) {
        std::fprintf(stderr, "%s: result check failed: pass %d counted %u iterations, expected %u\n", program, m.pass,
                     m.counted, m.expected);
    }
    if (!mismatches.empty()) {
        std::fprintf(stderr, "%s: the score is not valid: this machine did not compute the benchmark's fixed "
                             "workload correctly (unstable clock or voltage, a faulty core, or a bug)\n",
                     program);
    }
}

std::string run_summary(const char* program, const RunOutcome& outcome, const std::string& verdict) {
    const int processors = processors_available();
    char line[512];
    // snprintf cuts the line at 511 characters; the verdict comes last, so an overlong line loses
    // its end first.
    std::snprintf(line, sizeof(line),
                  "%s: %s, %d %s available, %d of %d %s pinned%s, real-time %s, display %s, "
                  "%d frames, %" PRIu64 " iterations, %u ms, %s",
                  program, processor_model(), processors, processors == 1 ? "processor" : "processors",
                  outcome.workers_pinned, outcome.workers, outcome.workers == 1 ? "worker" : "workers",
                  outcome.workers == kWorkerCount ? "" : " (not the standard score)",
                  outcome.realtime ? "granted" : "refused", outcome.display_backend, outcome.frames_rendered,
                  outcome.iterations, outcome.elapsed_ms, verdict.c_str());
    return line;
}
