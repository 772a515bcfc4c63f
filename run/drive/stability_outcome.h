#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/processor_sensors.h"

// One row whose count was not the one the row-count table holds.
struct RowMiscount {
    int processor = -1;        // the processor the worker was on when it began the row
    int processor_after = -1;  // and when it had counted it: another one if it moved meanwhile
    int view = 0;
    int row = 0;
    std::uint64_t pass = 0;  // counting from 1
    std::uint32_t expected = 0;
    std::uint32_t counted = 0;
    double seconds = 0;     // since the run started
    bool injected = false;  // --inject-fault added one before the check
    const char* kernel = nullptr;  // the mix's kernel that rendered the row; none for one kernel
    bool moved() const { return processor_after != processor; }
};

// A turn (or an all-core view) whose rows stopped advancing for --hang-after: its worker was
// stuck in the kernel and left there.
struct HungTurn {
    int processor = -1;  // the one the stuck worker was pinned to; -1: it was not pinned
    double seconds = 0;  // since the run started, when the watchdog gave up on it
    int view = 0;
    std::uint64_t pass = 0;
};

// What one processor checked under one kernel of the mix.
struct KernelTally {
    const char* kernel = nullptr;
    std::uint64_t rows_checked = 0;
    std::uint64_t miscounts = 0;
};

// What a stability run saw on one processor.
struct ProcessorTally {
    int processor = 0;
    ProcessorPlace place;
    std::uint64_t passes = 0;  // passes it rendered rows of
    std::uint64_t rows_checked = 0;  // wherever they came from, as the processor was read
    std::uint64_t miscounts = 0;
    // Views meant for it (its turns under --per-core, its pinned worker's otherwise) that ran
    // elsewhere: the pin did not hold, or (per-core) the worker was moved off it.
    std::uint64_t views_elsewhere = 0;
    std::optional<double> m_iterations_per_s;  // its one-core rate over its turns (--per-core)
    std::uint64_t work_us = 0;                 // and the time and iterations it is of
    std::uint64_t work_iterations = 0;
    std::optional<std::uint64_t> highest_khz;
    std::optional<double> highest_celsius;
    std::optional<std::uint64_t> machine_checks;  // during the run, where the system counts them
    std::vector<KernelTally> kernels;  // the mix's, in its order; empty for one kernel
};

// A turn that began and never ended: the machine stopped (crashed, froze, rebooted) while the
// processor was under test, as the journal of a resumed run shows it.
struct StoppedTurn {
    int processor = 0;
    double begin_s = 0;          // when its turn began
    // Its last interval during the turn, where one came: the view and pass then rendering.
    std::optional<double> interval_s;
    int view = -1;
    std::uint64_t pass = 0;
    std::string kernel{};  // the mix's kernel then rendering; empty for one kernel
};

// OutOfMemory: an allocation failed during the run (the reserve was given back), which ended it.
// Hung: an all-core view stopped making progress, which ends the run.
enum class StabilityEnd { TimeUp, Interrupted, StoppedAtError, WorkerNotCreated, OutOfMemory, Hung };

// The whole stability run, for the table, the verdict, the record and the exit code.
struct StabilityOutcome {
    StabilityEnd end = StabilityEnd::TimeUp;
    int signal = 0;             // the signal that interrupted it
    std::uint64_t passes = 0;   // complete passes over the eight views
    std::uint64_t iterations = 0;
    std::uint64_t elapsed_us = 0;
    std::uint64_t pass_mismatches = 0;     // complete passes whose total was not the kernel's
    std::vector<ProcessorTally> processors;  // every processor used, in the order first used
    std::vector<RowMiscount> miscounts;
    std::vector<std::uint32_t> gaps_ms;    // --load bursty: the idle gaps, in order
    // --load light: the gaps between bursts of rows, too many to list, and their idle time
    // summed over the workers.
    std::uint64_t light_gaps = 0;
    std::uint64_t idle_us = 0;
    int workers = 0;
    bool per_core = false;
    std::size_t listed = 0;         // the processors the run was to test
    std::int64_t start_utc_ms = 0;  // StabilityPlan::start_utc_ms
    // Processors the run was to test that checked no rows of their own (offline, or the run
    // ended before their turn) or, per core, had a view of their turn run elsewhere, in the
    // run's order. The verdict names them; the exit code is 9 unless a miscount or an
    // interruption says more.
    std::vector<int> untested;
    std::vector<const char*> kernels;  // the mix's kernels, in its order; empty for one kernel
    std::vector<StoppedTurn> stopped;  // --resume: the turns the machine stopped in, in the run's order
    std::vector<HungTurn> hung;  // in the order the watchdog found them
};
