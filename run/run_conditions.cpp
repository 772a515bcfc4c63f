/*
 * Derives, from conditions read earlier, which processors a run's workers can use and how much
 * processor time they got, and words the notes and warnings about them. The functions read nothing
 * from the system and share no state, so equal arguments give equal results. condition_warnings
 * draws on usable_processors and worker_processors and takes the run's worst shares ready-made
 * from its caller. Membership is tested by binary search, so the allowed, cpuset and processor
 * lists must be ascending.
 */
#include "run/run_conditions.h"

#include <algorithm>
#include <cstdio>
#include <set>

// Gives processors 0 to workers - 1 only if all of them are allowed, otherwise the whole allowed
// list. With 2 workers, allowed {0,1,2,3} gives {0,1}, while allowed {1,2,3} lacks processor 0 and
// gives {1,2,3}.
std::vector<int> worker_processors(const std::vector<int>& allowed, int workers) {
    std::vector<int> pinned;
    for (int j = 0; j < workers; ++j) {
        if (std::binary_search(allowed.begin(), allowed.end(), j)) pinned.push_back(j);
    }
    return static_cast<int>(pinned.size()) == workers ? pinned : allowed;
}

double usable_processors(const MeasuringConditions& conditions) {
    std::vector<int> usable = conditions.allowed;
    if (conditions.cgroup.cpuset) {
        const std::vector<int>& cpuset = *conditions.cgroup.cpuset;
        std::erase_if(usable, [&](int id) { return !std::binary_search(cpuset.begin(), cpuset.end(), id); });
    }
    double count = static_cast<double>(usable.size());
    if (conditions.cgroup.quota) count = std::min(count, conditions.cgroup.quota->processors());
    return count;
}

// Leaves the quota out, as it limits time and not which processors can be occupied: 16 workers on
// 4 usable processors give 4. The floor of 1 holds even when the two lists have nothing in common.
int processors_for_workers(const MeasuringConditions& conditions, int workers) {
    std::vector<int> usable = conditions.allowed;
    if (conditions.cgroup.cpuset) {
        const std::vector<int>& cpuset = *conditions.cgroup.cpuset;
        std::erase_if(usable, [&](int id) { return !std::binary_search(cpuset.begin(), cpuset.end(), id); });
    }
    return std::max(1, std::min(workers, static_cast<int>(usable.size())));
}

// 3,000,000 us of processor time within 1,000,000 us on 4 processors give 0.75. No elapsed time or
// no processors gives no share, as the division would have a zero divisor.
std::optional<double> cpu_share(std::uint64_t cpu_us, std::uint64_t elapsed_us, int processors) {
    if (elapsed_us == 0 || processors <= 0) return std::nullopt;
    return static_cast<double>(cpu_us) / (static_cast<double>(elapsed_us) * processors);
}

std::vector<std::vector<int>> sibling_groups(const MeasuringConditions& conditions, const std::vector<int>& processors) {
    std::set<std::vector<int>> groups;
    for (const ProcessorFacts& facts : conditions.processors) {
        if (!std::binary_search(processors.begin(), processors.end(), facts.id)) continue;
        std::vector<int> group;
        for (const int sibling : facts.thread_siblings) {
            if (std::binary_search(processors.begin(), processors.end(), sibling)) group.push_back(sibling);
        }
        // A processor with no other listed one on its core is dropped. The set collapses repeats:
        // processors 0 and 4 both yield {0,4}, kept once as long as their sibling lists come in
        // the same order.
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
        // A processor missing from either reading is skipped, as is one whose total went
        // backwards, where the unsigned subtraction would wrap to a huge number.
        if (first == before.end() || last == after.end() || last->second.total < first->second.total) continue;
        steal += last->second.steal - first->second.steal;
        total += last->second.total - first->second.total;
    }
    // The sums are divided, so each processor weighs by its own time: 5 of 100 on one and 0 of 300
    // on another give 5/400 = 0.0125.
    if (total == 0) return std::nullopt;
    return static_cast<double>(steal) / static_cast<double>(total);
}

// Expects ascending ids and folds each unbroken stretch into a range: {0,1,2,3,8} becomes "0-3,8",
// and an empty list gives "".
std::string format_processor_list(const std::vector<int>& processors) {
    std::string text;
    for (std::size_t i = 0; i < processors.size();) {
        std::size_t j = i;
        while (j + 1 < processors.size() && processors[j + 1] == processors[j] + 1) ++j;
        if (!text.empty()) text += ',';
        text += std::to_string(processors[i]);
        if (j > i) text += '-' + std::to_string(processors[j]);
        i = j + 1;
    }
    return text;
}

namespace {

// A text longer than 511 characters is cut there, since snprintf keeps within the buffer and its
// terminating null.
std::string printed(const char* format, auto... values) {
    char line[512];
    std::snprintf(line, sizeof line, format, values...);
    return line;
}

}  // namespace

std::vector<std::string> condition_warnings(const char* program_name, const MeasuringConditions& conditions,
                                            const RunCircumstances& run) {
    std::vector<std::string> lines;
    if (!run.realtime) {
        const char* went_on = run.any_frame_rendered ? "; the run went on at normal priority" : "";
        // Only the first cause that holds is named, so the general advice about root and limits
        // appears only when no particular limit explains the refusal.
        if (conditions.realtime_timeout_us) {
            lines.push_back(printed("%s: note: real-time scheduling was not used: RLIMIT_RTTIME allows a real-time "
                                    "thread only %llu us of processor time without blocking (the hard limit); a "
                                    "worker could reach it and be killed%s (raise it, e.g. prlimit --rttime=unlimited)",
                                    program_name, static_cast<unsigned long long>(*conditions.realtime_timeout_us),
                                    went_on));
        } else if (conditions.cgroup.rt_runtime_us == 0) {
            // A cgroup v1 cpu group starts with no real-time time; root is refused there as well.
            lines.push_back(printed("%s: note: real-time scheduling was refused: the process's cgroup %s gives "
                                    "real-time threads no time (its cpu.rt_runtime_us is 0)%s",
                                    program_name, conditions.cgroup.cpu_controller_path.c_str(), went_on));
        } else if (conditions.sched_rt_runtime_us == 0) {
            lines.push_back(printed("%s: note: real-time scheduling was refused: the kernel gives real-time threads "
                                    "no time (/proc/sys/kernel/sched_rt_runtime_us is 0)%s",
                                    program_name, went_on));
        } else {
            lines.push_back(printed("%s: note: real-time scheduling was refused (it needs root, CAP_SYS_NICE, or an "
                                    "RLIMIT_RTPRIO limit of at least 1, e.g. via /etc/security/limits.conf)%s",
                                    program_name, went_on));
        }
        // Asked only without real-time scheduling, where the workers compete with ordinary threads
        // for the processors.
        if (conditions.load && conditions.load->one_minute >= 1.0) {
            lines.push_back(printed("%s: warning: the load average was %.2f before a run at normal priority: other "
                                    "work shared the processors; the score is not comparable",
                                    program_name, conditions.load->one_minute));
        }
    }

    // A small machine is measured as it is; a process held to fewer of its processors is not.
    const double usable = usable_processors(conditions);
    // 16 workers on 4 online processors can reach only 4, so 4 usable ones bring no warning and 2
    // do.
    const double reachable = std::min<double>(run.workers, static_cast<double>(conditions.online.size()));
    if (usable < reachable) {
        // usable is already capped by the quota, so the quota was the binding limit when it is not
        // above usable: 8 allowed under a quota of 2 compare 2 <= 2. On a tie the quota is named.
        const bool by_quota = conditions.cgroup.quota && conditions.cgroup.quota->processors() <= usable;
        lines.push_back(printed("%s: warning: the process may use %s%.4g of the %zu processors (%s) for %d workers; "
                                "the score is not comparable",
                                program_name, by_quota ? "the time of " : "", usable, conditions.online.size(),
                                by_quota ? "CPU quota" : "affinity", run.workers));
    }

    const std::vector<int> used = worker_processors(conditions.allowed, run.workers);
    std::set<std::string> governors;
    for (const ProcessorFacts& facts : conditions.processors) {
        // An empty governor tells nothing about the clock and is passed over; the set names each
        // other governor once, however many processors have it.
        if (std::binary_search(used.begin(), used.end(), facts.id) && !facts.governor.empty() &&
            facts.governor != "performance") {
            governors.insert(facts.governor);
        }
    }
    if (!governors.empty()) {
        std::string names;
        for (const std::string& name : governors) names += (names.empty() ? "" : ", ") + name;
        lines.push_back(printed("%s: warning: frequency governor %s, not performance: the clock may have changed "
                                "during the run; the score is not comparable",
                                program_name, names.c_str()));
    }

    if (run.worst_cpu_share && *run.worst_cpu_share < kLowestFullCpuShare) {
        lines.push_back(printed("%s: warning: the workers had their processors for only %.0f %% of the run (other "
                                "real-time work, a stopped process or a CPU quota); the score is not comparable",
                                program_name, *run.worst_cpu_share * 100.0));
    }

    // Strictly above one hundredth: 0.01 stays silent, 0.012 is told as 1.2%. A share that could
    // not be measured brings no warning, here as above.
    if (run.worst_steal_share && *run.worst_steal_share > 0.01) {
        lines.push_back(printed("%s: warning: the hypervisor took %.1f%% of the processors' time during the run "
                                "(steal); the score is not comparable",
                                program_name, *run.worst_steal_share * 100.0));
    }
    return lines;
}
