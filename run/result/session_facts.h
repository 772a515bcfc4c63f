#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/kernel_table.h"
#include "platform/measuring_conditions.h"
#include "run/drive/run_outcome.h"
#include "run/drive/stability_outcome.h"
#include "run/drive/stability_plan.h"
#include "run/result/scaling_curve.h"
#include "run/result/stability_finding.h"

// What a session knows before its first run, read once: what is said about the runs is a
// function of these facts and the result, never of the system read again.
struct SessionFacts {
    const KernelEntry* kernel = nullptr;
    std::string version;
    std::string utc_time;  // when the program started
    std::string host;      // the node's name, "" where the system gives none
    std::string processor_model;
    int processors_available = 0;
    int runs = 1;     // asked for
    int workers = kWorkerCount;  // asked for
    // A stability run's workers per view (1 with --per-core, where one worker visits each
    // processor); none for the standard run.
    std::optional<int> stability_workers;
    MeasuringConditions conditions;
    std::vector<int> worker_pins;        // worker j's processor (worker_pins())
    std::vector<int> worker_processors;  // those the workers run on (worker_processors())
    std::vector<const KernelEntry*> mix_kernels;  // bench-stability's, in the order they take turns
};

// What the session read around one run's timed region.
struct TimedRegionReading {
    // The share of the workers' processors' time the hypervisor gave to others.
    std::optional<double> steal_share;
    // The process's processor time over what the workers' processors could have given, and how
    // often one of its threads was taken off a processor meanwhile.
    std::optional<double> cpu_share;
    std::uint64_t involuntary_switches = 0;
};

// How a standard session ended: what the driver measured and what became of its report.
struct SessionResult {
    SeriesOutcome series;
    std::vector<TimedRegionReading> readings;  // one per timed run, in run order
    // False when the report could not be written to stdout in full: the score did not reach
    // its reader.
    bool report_written = true;
    // The connection to the display broke during the run or while the report was shown.
    bool display_lost = false;
    // A --scaling run's curve, the standard count's point (`series`) among its points.
    std::optional<ScalingCurve> scaling;
};

// One progress interval of a stability run, as the reporters were told of it.
struct StabilityInterval {
    double time_s = 0;
    double m_iterations_per_s = 0;
    std::vector<ProcessorReading> processors;
    std::uint64_t passes = 0;
    std::uint64_t miscounts = 0;
    std::optional<int> processor;  // under test (--per-core)
    std::string kernel;
};

// One processor's turn under --per-core, for the record's picture of the run.
struct StabilityTurn {
    int processor = 0;
    std::string kernel;
    double begin_s = 0;
    std::optional<double> end_s;  // none: the turn never ended
    std::optional<double> m_iterations_per_s;
};

// When one kernel of bench-stability's mix took over, for the record's picture of the run.
struct StabilityKernelTurn {
    std::string kernel;
    double begin_s = 0;
};

// How a stability session ended: the run as asked for and checked, what the driver measured,
// the intervals seen on the way and whether stdout's report reached its reader.
struct StabilityResult {
    StabilityOptions options;     // with the --per-core list filled in
    std::vector<int> processors;  // those used
    std::optional<std::uint64_t> seed;  // of --load bursty or light
    StabilityOutcome outcome;
    StabilityVerdict verdict;  // of the outcome, set once the run has ended
    std::vector<StabilityInterval> intervals;
    std::vector<StabilityTurn> turns;
    std::vector<StabilityKernelTurn> kernel_turns;  // the mix's only
    bool report_written = true;
    // The workers ran in a real-time class: one the program was started in that it could not leave.
    bool realtime = false;
    std::string events_error;  // why the events could not be written, or ""
};

// The run's rate over all its work, every row of it checked, in millions of iterations per
// second; none before it ran. Not a score: a stability run has none.
inline std::optional<double> whole_run_m_iterations_per_s(const StabilityOutcome& outcome) {
    if (outcome.elapsed_us == 0) return std::nullopt;
    return static_cast<double>(outcome.iterations) / static_cast<double>(outcome.elapsed_us);
}

// A session's end, whichever mode ran.
using ModeResult = std::variant<SessionResult, StabilityResult>;
