#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/measuring_conditions.h"

// What the readers saw, and how the runs went, for the warnings.
struct RunCircumstances {
    int workers = 0;
    bool realtime = false;
    std::optional<double> worst_steal_share;  // the highest of the runs
    bool any_frame_rendered = true;  // false when the first view could not have its workers: no run went on
};

// One line for each condition that makes the score not comparable, each said once, without a
// trailing newline: real-time refused, load before a normal-priority run, fewer usable
// processors than the workers could have had, a governor other than performance, steal.
std::vector<std::string> condition_warnings(const char* program_name, const MeasuringConditions& conditions,
                                            const RunCircumstances& run);
