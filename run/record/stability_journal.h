#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "run/drive/stability_outcome.h"
#include "run/drive/stability_plan.h"
#include "run/result/session_facts.h"

// What a stopped run's events file says, for --resume: its options, what its ended turns
// checked, and the turn it stopped in.
struct StabilityJournal {
    std::string program;
    std::string kernel;
    StabilityOptions options;  // as the run began; resume_path not set
    std::optional<std::uint64_t> seed;
    std::int64_t start_utc_ms = 0;
    // Every earlier part's tallies: the processors whose turns ended, in the order they did.
    struct Turn {
        int processor = 0;
        std::uint64_t rows_checked = 0;
        std::uint64_t miscounts = 0;
        std::optional<double> m_iterations_per_s;
    };
    std::vector<Turn> ended;
    // Each processor's table row over the earlier parts, summed over them, in the order first
    // used; the mix's kernels by name (the row's `kernels` left empty).
    struct KernelCount {
        std::string kernel;
        std::uint64_t rows_checked = 0;
        std::uint64_t miscounts = 0;
    };
    struct Tally {
        ProcessorTally row;
        std::vector<KernelCount> kernels;
    };
    std::vector<Tally> tallies;
    std::vector<RowMiscount> miscounts;  // as their lines give them (the first 1,000), kernel unset
    std::vector<std::string> miscount_kernels;  // each one's kernel of the mix, "" for one kernel
    std::vector<StoppedTurn> stopped;    // each part's turn that began and never ended
    std::vector<HungTurn> hung;          // the turns that stopped making progress (their "stopped" lines)
    std::vector<std::uint32_t> gaps_ms;  // --load bursty's
    std::vector<StabilityKernelTurn> kernel_turns;  // the mix's, by name
    std::uint64_t parts = 1;             // the parts so far: the first and each resumed one
    std::uint64_t passes = 0;            // complete passes of the earlier parts
    std::uint64_t iterations = 0;
    double worked_s = 0;                 // the earlier parts' time, from each one's start to its last line
    double last_s = 0;                   // the last line's time since the run's start
    // The bytes of its whole lines: a line cut by a crash in the middle of its write is left out.
    std::size_t whole_bytes = 0;
    // The earlier parts' picture for the record: every interval and turn (a stopped one without an end).
    std::vector<StabilityInterval> intervals;
    std::vector<StabilityTurn> turns;
    // The --per-core processors whose turns are still to come in the cycle it stopped in, in the
    // run's order, and where the next part takes up the cycles.
    std::vector<int> remaining;
    StabilityResumePoint resume_point;
};

// Reads `text`, an events file, as a journal to resume: the run in it is refused (its one-line
// reason) when its first line is not a start, when it has an end ("the run ended; nothing to
// resume"), when it is not a --per-core run, or when a line but the last is not JSON.
std::variant<StabilityJournal, std::string> read_journal(const std::string& text);

// `outcome`, a resumed part's, `offset_s` after the run's start, made the whole run's: the
// earlier parts' tallies (their places from `place_of`) added to its own, their miscounts,
// passes, iterations and time, its own times shifted to the run's, the turns the machine stopped
// in and those that stopped making progress, and the processors not tested over the whole run.
void add_earlier_parts(StabilityOutcome& outcome, const StabilityJournal& journal, double offset_s,
                       const std::function<ProcessorPlace(int)>& place_of);
