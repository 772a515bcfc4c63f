#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/measuring_conditions.h"

// The processor each of `workers` is pinned to: worker j to processor j; but where the count was
// chosen (--workers, a scaling point) and 0..workers-1 are not all usable (allowed and, where
// `online` says, online), worker j to the j-th usable one, so that a process held to 2-14 or a
// cpuset 4-7 still pins its workers; workers beyond the usable ones are left unpinned (-1). The
// standard sixteen, chosen or not, keep processor j whatever the process may use: their pins
// fail where it may not.
std::vector<int> worker_pins(const std::vector<int>& allowed, const std::vector<int>& online, int workers,
                             bool count_chosen);

// The processors the workers run on: their pins where the process may use them all; when any
// pin fails, any processor the process may use.
std::vector<int> worker_processors(const std::vector<int>& allowed, const std::vector<int>& pins);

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

// The share of the processors' time the process had while a run was timed: its processor
// time (all threads) over the elapsed time the workers could have filled, `processors` of
// them (the workers, at most the processors they may use); nullopt where no time passed.
std::optional<double> cpu_share(std::uint64_t cpu_us, std::uint64_t elapsed_us, int processors);

// Processors the workers can run on at once, for cpu_share: the allowed ones within the cgroup's
// cpuset, no more than the workers. A CPU quota is left out: it is one of the things the share
// is to show.
int processors_for_workers(const MeasuringConditions& conditions, int workers);
