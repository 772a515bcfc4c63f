#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/row_kernel.h"
#include "core/tables.h"
#include "run/result_check.h"
#include "run/run_platform.h"

// What distinguishes the two programs: their kernel, the last word of their caption, and the
// iterations one pass of their kernel counts.
struct Program {
    const char* name;
    const char* caption;
    const RowKernel* kernel;
    std::uint32_t expected_pass_total;
    // For a kernel built beyond the x86-64 baseline: whether this processor can run it, and the
    // note given when it cannot. Null for the baseline kernels.
    bool (*processor_supported)() = nullptr;
    const char* unsupported_note = nullptr;
};

enum class RunStatus {
    Completed,
    WorkerNotCreated,  // a view could not have all sixteen workers; no score
    TooShortToTime,    // under 4 ms: the elapsed quarter-milliseconds are 0; no score
};

struct RunOutcome {
    RunStatus status = RunStatus::Completed;
    std::uint32_t score = 0;
    std::array<std::uint32_t, kPassCount> pass_totals{};
    // The 64-bit sum of the pass totals, before the fold drops each remainder modulo 4.
    std::uint64_t iterations = 0;
    std::uint32_t elapsed_ms = 0;
    int frames_rendered = 0;
    // The fewest workers of any rendered view that were pinned to their own processor.
    int workers_pinned = 0;
    bool realtime = false;
    const char* display_backend = "";
    // Passes whose total differs from the program's expected one; empty when the run verified.
    std::vector<PassMismatch> mismatches;
};

// The program's whole course: display, colour table, lock, real-time class, the timed five
// passes over the views 7..0, the result check, score, unlock and report. A failed check is
// said on stderr before the report is shown. Returns after the report was dismissed.
RunOutcome run_benchmark(const Program& program, const RunPlatform& platform);

// Renders the view in run_state.view_index with sixteen fresh workers and returns when all of
// them have ended. False when not all sixteen could be created (those that were are still run
// to their end and joined). `pinned` receives how many were bound to their own processor.
bool run_view(const RunPlatform& platform, int& pinned);

// (end - start) modulo 2^32, in units of 4 ms, truncated.
std::uint32_t scaled_elapsed(std::uint32_t start_tick, std::uint32_t end_tick);
// Iterations per millisecond, rounded to nearest with ties to even. Both operands are taken as
// unsigned, so totals of 2^31 and more still score right. Needs scaled_elapsed of 1 or more.
std::uint32_t compute_score(std::uint32_t scaled_total, std::uint32_t start_tick, std::uint32_t end_tick);
