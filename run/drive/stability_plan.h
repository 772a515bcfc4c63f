#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/kernel_table.h"

// What a stability run is asked to do, and what it reports as it goes.

enum class LoadShape { Steady, Bursty, Light };

inline constexpr std::uint64_t kDefaultHangAfterMs = 30'000;
// Under the 60 s after which slurmd kills a health check.
inline constexpr std::uint64_t kDefaultDeadlineMs = 50'000;
// The check's own time where the deadline leaves more.
inline constexpr std::uint64_t kHealthCheckMs = 10'000;

// The stability test: passes over the views again and again, every row checked, for a time or
// core by core. None of it is set in the standard run.
struct StabilityOptions {
    std::optional<std::uint64_t> duration_ms;   // --duration; 0: until interrupted
    bool per_core = false;                      // --per-core
    std::vector<int> per_core_list;             // its processors in the order given; empty: every usable one
    std::optional<std::uint64_t> core_time_ms;  // --core-time; 60 s when per_core
    LoadShape load = LoadShape::Steady;
    std::optional<std::uint64_t> seed;          // --seed for --load bursty or light; a fresh one otherwise
    bool stop_on_error = false;
    bool skip_failed = false;                   // --skip-failed: a processor that miscounted sits out later cycles
    std::optional<std::string> events_path;
    std::vector<int> inject_fault;              // --inject-fault processors, in the order given
    // bench-stability's mix: --kernels by name (empty: every kernel this processor runs),
    // --kernel-time, and --inject-kernel, the one kernel under which --inject-fault adds its one.
    std::vector<std::string> kernels;
    std::optional<std::uint64_t> kernel_time_ms;
    std::optional<std::string> inject_kernel;
    // --resume: the journal whose run this one continues; the options above come from it.
    std::optional<std::string> resume_path;
    // --hang-after: a view whose rows stop advancing this long has a worker stuck in the kernel.
    std::uint64_t hang_after_ms = kDefaultHangAfterMs;
    // --health-check: an all-core run whose time is fitted to --deadline, counted from the
    // process's start.
    bool health_check = false;
    std::uint64_t deadline_ms = kDefaultDeadlineMs;

    bool active() const { return duration_ms.has_value() || per_core || resume_path.has_value() || health_check; }
};

inline constexpr std::uint64_t kDefaultCoreTimeMs = 60'000;

// Where a resumed run's part takes up the earlier parts' cycles of --per-core turns.
struct StabilityResumePoint {
    std::uint64_t cycle = 1;   // the cycle it goes on in, from 1
    std::size_t next = 0;      // the index in the plan's processors of its first turn in that cycle
    std::vector<int> hung;     // stopped making progress earlier: they take no more turns
    std::vector<int> failed;   // miscounted, or the machine stopped in their turn: --skip-failed leaves them out
    std::uint64_t worked_ms = 0;  // the earlier parts' time, taken off --duration
};

// The run to do: the options, as checked against the machine.
struct StabilityPlan {
    StabilityOptions options;
    int workers = 1;              // per view; one under --per-core
    std::vector<int> processors;  // those used: the --per-core list, or the workers' processors
    // Without --per-core: the processor worker j is pinned to; empty: processor j.
    std::vector<int> pins;
    std::uint64_t seed = 0;       // of --load bursty or light
    std::uint32_t interval_ms = 5000;
    // The mix's kernels in the order they take turns, each for options.kernel_time_ms; empty:
    // the one kernel the driver is given, all the time.
    std::vector<const KernelEntry*> kernels;
    std::int64_t start_utc_ms = 0;  // when it starts, for the times people line up with other logs
    std::optional<StabilityResumePoint> resumed;  // --resume of a --per-core run
    // The run's rows stop here, mid-view, on the run's clock (its microseconds); 0: at the time
    // or the signal alone.
    std::uint64_t end_by_us = 0;
};

// One processor's clock and temperature at an interval, where the system says.
struct ProcessorReading {
    int processor = 0;
    std::optional<std::uint64_t> khz;
    std::optional<double> celsius;
};

// What a progress line and an interval event say.
struct StabilityProgress {
    double seconds = 0;
    std::uint64_t passes = 0;
    std::uint64_t miscounts = 0;
    double m_iterations_per_s = 0;  // over the last interval
    std::optional<int> processor;   // the one under test (--per-core)
    const char* kernel = nullptr;   // bench-stability: the kernel of the mix now rendering; else null
    int view = 0;                   // the view last rendered and the pass it is of (from 1)
    std::uint64_t pass = 0;
    // --per-core: its turn in the cycle (from 1) of `turns`, and the cycle (from 1) of `cycles`
    // (none: until interrupted); what is left of the turn, and of the run where it has an end.
    int turn = 0;
    int turns = 0;
    std::uint64_t cycle = 0;
    std::optional<std::uint64_t> cycles{};
    double turn_left_s = 0;
    std::optional<double> run_left_s{};
};
