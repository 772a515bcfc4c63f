#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "run/result/session_facts.h"

// The --prometheus file: a session's metrics in Prometheus's text exposition format, for
// node_exporter's textfile collector. Every name starts with kMetricsPrefix and is in base units;
// every sample carries the program and the mode, so that several programs' and modes' files in
// one folder never give the same series twice.
inline constexpr char kMetricsPrefix[] = "mandelbrot_bench_";

// What the session reads of its clock for the metrics, and its mode as the "mode" label:
// "standard", "scaling", "all-core" or "per-core".
struct MetricsRun {
    const char* mode = "standard";
    std::int64_t start_utc_ms = 0;
    double duration_s = 0;
};

// The metrics of a session that ran, either mode: the common ones, then the score of a verified
// standard run (and each verified point of a --scaling curve), or a stability run's rate, its
// finding and each processor's rows checked and miscounts.
std::string prometheus_metrics(const SessionFacts& facts, const ModeResult& result, int exit_code,
                               const MetricsRun& run);

// The common metrics alone, for a session that ended before its runs or ran out of memory:
// formed in a buffer of its own, allocating nothing; the text stays valid until the next call.
std::string_view short_prometheus_metrics(const SessionFacts& facts, bool verified, int exit_code,
                                          const MetricsRun& run);
