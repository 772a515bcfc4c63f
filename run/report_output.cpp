#include "run/report_output.h"

#include <cinttypes>
#include <cstdio>

#include "platform/processor_info.h"
#include "platform/threads.h"

void print_report(const char* caption, const char* report_text) {
    std::printf("%s\n%s\n", caption, report_text);
    std::fflush(stdout);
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
    char line[512];
    std::snprintf(line, sizeof(line),
                  "%s: %s, %d processors available, %d of %d workers pinned%s, real-time %s, display %s, "
                  "%d frames, %" PRIu64 " iterations, %u ms, %s",
                  program, processor_model().c_str(), processors_available(), outcome.workers_pinned, outcome.workers,
                  outcome.workers == kWorkerCount ? "" : " (not the standard score)",
                  outcome.realtime ? "granted" : "refused", outcome.display_backend, outcome.frames_rendered,
                  outcome.iterations, outcome.elapsed_ms, verdict.c_str());
    return line;
}
