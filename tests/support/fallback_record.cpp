// Prints the records that memory running out leaves, as bench-sse2 would write them: before the
// runs (argument "before") or after a series of two runs, one cut short ("after"), so that a
// test can hold them to the record's schema without starving a real process of memory.
#include <cstdio>
#include <string_view>

#include "core/kernel_table.h"
#include "run/record/json_record.h"
#include "run/texts/exit_status.h"
#include "tests/support/sample_run.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    SessionFacts facts;
    facts.kernel = &kSse2Kernel;
    facts.version = "1.2.3";
    facts.utc_time = "2026-12-25T12:00:00Z";
    std::string_view text;
    if (std::string_view(argv[1]) == "before") {
        text = fallback_record_text(facts, nullptr, kExitNoThreadOrMemory, kOutOfMemoryBeforeRuns);
    } else {
        SeriesOutcome series;
        series.workers = kWorkerCount;
        RunOutcome scored = verified_sse2_run();
        scored.elapsed_us = 352123;
        RunOutcome cut_short = scored;
        cut_short.status = RunStatus::WorkerNotCreated;
        series.runs = {scored, cut_short};
        series.total.first_failure = RunStatus::WorkerNotCreated;
        text = fallback_record_text(facts, &series, kExitNoThreadOrMemory, kOutOfMemoryAfterRuns);
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
