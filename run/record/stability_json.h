#pragma once

#include <cstdint>
#include <optional>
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
// A processor's turn under --per-core begins, or ends with its rate over the turn.
std::string core_event(double seconds, int processor, std::optional<double> m_iterations_per_s);
std::string gap_event(double seconds, std::uint32_t gap_ms);
// A view meant for `processor` ran elsewhere: "cause" is "pin failed" or "moved off".
std::string processor_lost_event(double seconds, int processor, bool pin_failed);
std::string miscount_event(const RowMiscount& miscount, const ProcessorPlace& place);
std::string end_event(double seconds, const StabilityOutcome& outcome, const StabilityVerdict& verdict, int exit_code);

// The record's "stability" object: the options, the seed, the per-processor table, every
// miscount, the gaps and the verdict.
nlohmann::ordered_json stability_record(const StabilityOptions& options, std::optional<std::uint64_t> seed,
                                        const StabilityOutcome& outcome, const StabilityVerdict& verdict);

// The record's "intervals": each interval's time, rate and processors' clocks and temperatures.
nlohmann::ordered_json intervals_record(const std::vector<StabilityInterval>& intervals);
