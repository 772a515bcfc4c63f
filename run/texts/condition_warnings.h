#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/measuring_conditions.h"

// Below this share a run was measured while other work (time-sharing at normal priority, another
// real-time run), a stop or a quota kept its workers off their processors. Quiet standard runs here have 0.76 to 0.96:
// each view ends with its last rows on a few workers while the others have finished.
inline constexpr double kLowestFullCpuShare = 0.6;

// What the readers saw, and how the runs went, for the warnings.
struct RunCircumstances {
    int workers = 0;
    bool realtime = false;
    std::optional<double> worst_steal_share;  // the highest of the runs
    bool any_frame_rendered = true;  // false when the first view could not have its workers: no run went on
    std::optional<double> worst_cpu_share = std::nullopt;  // the lowest of the runs
    // A stability run: never real-time by design, so nothing is said of the class; what the
    // conditions make not comparable are its rates.
    bool stability = false;
    // The processors the workers used, where they are not the standard run's.
    std::optional<std::vector<int>> processors = std::nullopt;
};

// One line for each condition that makes the score not comparable, each said once, without a
// trailing newline: real-time refused, load before a normal-priority run, fewer usable
// processors than the workers could have had, a governor other than performance, steal, and
// workers that did not have their processors for the time that was measured, with the causes
// that fit what was read (time-sharing where the class was refused and the load was above the
// processors, other real-time work where it was granted, a quota where one binds).
std::vector<std::string> condition_warnings(const char* program_name, const MeasuringConditions& conditions,
                                            const RunCircumstances& run);

// Another run of these programs held the machine's run lock at this one's start or end: they
// shared the processors, and the score (a stability run's rates) is not comparable.
std::string others_warning(const char* program_name, bool stability);
