/*
 * Works out where workers are pinned, how many processors they can use at once, and what share of
 * processor time they got or lost. worker_pins chooses the pins, and worker_processors turns them
 * into the set the workers may run on, a list of the kind sibling_groups and steal_share take.
 * Lists tested for membership must be ascending, since the test is a binary search.
 */
#include "run/result/conditions_facts.h"

#include <algorithm>
#include <set>

#include "run/drive/run_shape.h"

std::vector<int> worker_pins(const std::vector<int>& allowed, const std::vector<int>& online, int workers,
                             bool count_chosen) {
    std::vector<int> usable = allowed;
    // An empty online list means no filter, not that nothing is online.
    if (!online.empty()) {
        std::erase_if(usable, [&](int id) { return !std::binary_search(online.begin(), online.end(), id); });
    }
    std::vector<int> pins;
    for (int j = 0; j < workers; ++j) pins.push_back(j);
    const bool first_usable =
        std::all_of(pins.begin(), pins.end(), [&](int id) { return std::binary_search(usable.begin(), usable.end(), id); });
    // --workers 16 is the standard count, scored as the standard run: it pins as that run does.
    if (!count_chosen || workers == kWorkerCount || first_usable) return pins;
    // With 4-7 usable, six workers get 4, 5, 6, 7, -1, -1.
    for (int j = 0; j < workers; ++j) {
        pins[static_cast<std::size_t>(j)] = j < static_cast<int>(usable.size()) ? usable[static_cast<std::size_t>(j)] : -1;
    }
    return pins;
}

std::vector<int> worker_processors(const std::vector<int>& allowed, const std::vector<int>& pins) {
    // One pin outside the allowed list, such as the -1 of a surplus worker, makes the whole
    // allowed list the answer.
    const bool all_held =
        std::all_of(pins.begin(), pins.end(), [&](int id) { return std::binary_search(allowed.begin(), allowed.end(), id); });
    return all_held ? pins : allowed;
}

namespace {

// The allowed processors that the cgroup's cpuset also holds.
std::vector<int> allowed_in_cpuset(const MeasuringConditions& conditions) {
    std::vector<int> usable = conditions.allowed;
    if (conditions.cgroup.cpuset) {
        const std::vector<int>& cpuset = *conditions.cgroup.cpuset;
        std::erase_if(usable, [&](int id) { return !std::binary_search(cpuset.begin(), cpuset.end(), id); });
    }
    return usable;
}

}  // namespace

double usable_processors(const MeasuringConditions& conditions) {
    double count = static_cast<double>(allowed_in_cpuset(conditions).size());
    // The quota can be fractional, hence the double: 8 processors under a quota worth 2.5 count as
    // 2.5.
    if (conditions.cgroup.quota) count = std::min(count, conditions.cgroup.quota->processors());
    return count;
}

std::vector<std::vector<int>> sibling_groups(const MeasuringConditions& conditions, const std::vector<int>& processors) {
    std::set<std::vector<int>> groups;
    for (const ProcessorFacts& facts : conditions.processors) {
        if (!std::binary_search(processors.begin(), processors.end(), facts.id)) continue;
        std::vector<int> group;
        for (const int sibling : facts.thread_siblings) {
            if (std::binary_search(processors.begin(), processors.end(), sibling)) group.push_back(sibling);
        }
        // Siblings that list each other in the same order yield equal groups, which the set keeps
        // once; a core with just one thread in `processors` is dropped.
        if (group.size() >= 2) groups.insert(group);
    }
    return {groups.begin(), groups.end()};
}

std::optional<double> steal_share(const std::map<int, ProcessorTimes>& before,
                                  const std::map<int, ProcessorTimes>& after, const std::vector<int>& processors) {
    std::uint64_t steal = 0;
    std::uint64_t total = 0;
    for (const int id : processors) {
        const auto first = before.find(id);
        const auto last = after.find(id);
        // Skips a processor missing from either reading, or whose total went back, where the
        // unsigned difference would wrap to a huge value.
        if (first == before.end() || last == after.end() || last->second.total < first->second.total) continue;
        steal += last->second.steal - first->second.steal;
        total += last->second.total - first->second.total;
    }
    if (total == 0) return std::nullopt;
    return static_cast<double>(steal) / static_cast<double>(total);
}

std::string format_processor_list(const std::vector<int>& processors) {
    std::string text;
    for (std::size_t i = 0; i < processors.size();) {
        // Stretches j to the end of a consecutive run: 4, 5, 7 gives "4-5" and then ",7".
        std::size_t j = i;
        while (j + 1 < processors.size() && processors[j + 1] == processors[j] + 1) ++j;
        if (!text.empty()) text += ',';
        text += std::to_string(processors[i]);
        if (j > i) text += '-' + std::to_string(processors[j]);
        i = j + 1;
    }
    return text;
}

int processors_for_workers(const MeasuringConditions& conditions, int workers) {
    // At least 1, so that cpu_share gets a divisor it accepts even when no processor is left.
    return std::max(1, std::min(workers, static_cast<int>(allowed_in_cpuset(conditions).size())));
}

std::optional<double> cpu_share(std::uint64_t cpu_us, std::uint64_t elapsed_us, int processors) {
    if (elapsed_us == 0 || processors <= 0) return std::nullopt;
    // 3 s of processor time in 1 s elapsed on 4 processors gives 0.75.
    return static_cast<double>(cpu_us) / (static_cast<double>(elapsed_us) * processors);
}
