#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/measuring_conditions.h"

// The processors the workers run on: worker j on processor j where the process may use it;
// when any worker cannot be pinned, it runs on any processor the process may use.
std::vector<int> worker_processors(const std::vector<int>& allowed, int workers);

// Processors the workers can run on at once: the allowed ones (within the cgroup's cpuset),
// fewer when the CPU quota grants less than that much processor time.
double usable_processors(const MeasuringConditions& conditions);

// Groups of two or more of `processors` that are hardware threads of one core.
std::vector<std::vector<int>> sibling_groups(const MeasuringConditions& conditions, const std::vector<int>& processors);

// The share of the processors' time the hypervisor gave to others between two readings of
// /proc/stat, over `processors`; nullopt where the readings say nothing (no time passed).
std::optional<double> steal_share(const std::map<int, ProcessorTimes>& before,
                                  const std::map<int, ProcessorTimes>& after, const std::vector<int>& processors);

// "0-3,8" for {0, 1, 2, 3, 8}.
std::string format_processor_list(const std::vector<int>& processors);
