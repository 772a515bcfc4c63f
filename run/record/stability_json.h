#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run/drive/stability_plan.h"
#include "run/drive/stability_outcome.h"
#include "run/result/session_facts.h"
#include "run/texts/stability_text.h"
#include "run/texts/stability_verdict.h"

// The stability run as JSON: the events file's lines (one object each, "event" first, then the
// seconds since the run started) and the record's section.

std::string start_event(const char* program, const char* kernel, const StabilityOptions& options, int workers,
                        std::optional<std::uint64_t> seed, const std::vector<int>& processors);
std::string interval_event(const StabilityProgress& progress, const std::vector<ProcessorReading>& readings);
// What a turn's end tells a resumed run: the processor's rows checked and miscounts so far,
// and the run's complete passes and iterations; then the rest of the processor's tally in this
// part (its table row: the passes it rendered rows of, views run elsewhere, the time and
// iterations of its rate, its highest clock and temperature, machine checks, the mix's kernels).
struct TurnTally {
    std::uint64_t rows_checked = 0;
    std::uint64_t miscounts = 0;
    std::uint64_t run_passes = 0;
    std::uint64_t run_iterations = 0;
    std::optional<ProcessorTally> rest{};
};
// A processor's turn under --per-core begins, or ends with its rate over the turn and its tally;
// `cycle` (from 1) said where it is not 0.
std::string core_event(double seconds, int processor, std::optional<double> m_iterations_per_s,
                       const std::optional<TurnTally>& tally = std::nullopt, std::uint64_t cycle = 0);
// --resume: the run goes on after the turns it stopped in, with `processors` left (in the
// cycle it goes on in: `cycle`, where not 0), its --load drawn from `load_seed` where it has one.
std::string resume_event(double seconds, const std::vector<StoppedTurn>& stopped, const std::vector<int>& processors,
                         std::uint64_t cycle = 0, std::optional<std::uint64_t> load_seed = std::nullopt);
std::string gap_event(double seconds, std::uint32_t gap_ms);
// bench-stability: a kernel of the mix takes its turn.
std::string kernel_event(double seconds, const char* kernel);
// A view meant for `processor` ran elsewhere: "cause" is "pin failed" or "moved off".
std::string processor_lost_event(double seconds, int processor, bool pin_failed);
std::string processor_stopped_event(const HungTurn& stopped);
std::string miscount_event(const RowMiscount& miscount, const ProcessorPlace& place);
// `line` with "utc" beside its "time_s": the run's start (UTC, in ms) plus that time, so that the
// events line up with the kernel's log.
// A resumed part's lines have `offset_s` added to their "time_s", so that the journal's times
// stay those of the run's start.
std::string with_utc(const std::string& line, std::int64_t start_utc_ms, double offset_s = 0);
std::string end_event(double seconds, const StabilityOutcome& outcome, const StabilityVerdict& verdict, int exit_code);

// Miscounts whose details the record and the events keep; every later one is only counted, in
// its processor's, view's and row's summary, so that a long run's files stay bounded.
inline constexpr std::size_t kMiscountDetails = 1000;

// The miscounts beyond the details, one summary per processor, view and row.
class MiscountSummaries {
public:
    void add(const RowMiscount& miscount);
    bool empty() const { return summaries_.empty(); }
    // The record's "further_miscounts", by processor, view and row.
    nlohmann::ordered_json record() const;
    // The same as events lines, each at `seconds`.
    std::vector<std::string> events(double seconds) const;

private:
    struct Summary {
        std::uint64_t miscounts = 0;
        std::uint64_t injected = 0;
        double first_s = 0;
        double last_s = 0;
    };
    // By processor, view, row and the mix's kernel ("" for one kernel).
    std::map<std::tuple<int, int, int, std::string>, Summary> summaries_;
};

// The record's "stability" object: the options, the seed, the per-processor table, the first
// `miscount_details` miscounts and the summaries of the rest, the gaps and the verdict.
nlohmann::ordered_json stability_record(const StabilityOptions& options, std::optional<std::uint64_t> seed,
                                        const StabilityOutcome& outcome, const StabilityVerdict& verdict,
                                        std::size_t miscount_details = kMiscountDetails);

// The record's "intervals": each interval's time, rate, passes and miscounts so far, processors'
// clocks and temperatures, and the processor and kernel under test.
nlohmann::ordered_json intervals_record(const std::vector<StabilityInterval>& intervals);
// The stability section's "turns": each --per-core turn's processor, kernel, times and rate.
nlohmann::ordered_json turns_record(const std::vector<StabilityTurn>& turns);
