#include "run/texts/condition_warnings.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "run/result/conditions_facts.h"

namespace {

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
        lines.push_back(printed("%s: note: real-time scheduling was refused (it needs root, CAP_SYS_NICE, or an "
                                "RLIMIT_RTPRIO limit of at least 1, e.g. via /etc/security/limits.conf)%s",
                                program_name, run.any_frame_rendered ? "; the run went on at normal priority" : ""));
        if (conditions.load && conditions.load->one_minute >= 1.0) {
            lines.push_back(printed("%s: warning: the load average was %.2f before a run at normal priority: other "
                                    "work shared the processors; the score is not comparable",
                                    program_name, conditions.load->one_minute));
        }
    }

    // A small machine is measured as it is; a process held to fewer of its processors is not.
    const double usable = usable_processors(conditions);
    const double reachable = std::min<double>(run.workers, static_cast<double>(conditions.online.size()));
    if (usable < reachable) {
        const bool by_quota = conditions.cgroup.quota && conditions.cgroup.quota->processors() <= usable;
        lines.push_back(printed("%s: warning: the process may use %s%.4g of the %zu processors (%s) for %d workers; "
                                "the score is not comparable",
                                program_name, by_quota ? "the time of " : "", usable, conditions.online.size(),
                                by_quota ? "CPU quota" : "affinity", run.workers));
    }

    const std::vector<int> used = worker_processors(conditions.allowed, run.workers);
    std::set<std::string> governors;
    for (const ProcessorFacts& facts : conditions.processors) {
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

    if (run.worst_steal_share && *run.worst_steal_share > 0.01) {
        lines.push_back(printed("%s: warning: the hypervisor took %.1f%% of the processors' time during the run "
                                "(steal); the score is not comparable",
                                program_name, *run.worst_steal_share * 100.0));
    }
    return lines;
}
