/*
 * Turns the conditions read from the machine, and what happened in the runs, into the lines that
 * tell a reader why a score or a rate may not compare with others. Each check stands alone and
 * appends at most one line, in a fixed order: scheduling class, load, usable processors, governor,
 * CPU share, steal. An empty result means that no check applied. Nothing is printed here; the
 * caller gets the lines without newlines.
 */
#include "run/texts/condition_warnings.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "run/result/conditions_facts.h"

namespace {

// Formats one line into a fixed buffer: snprintf keeps at most 511 characters and always ends them
// with a null. The arguments must match the format as for printf, so strings are passed as
// c_str().
std::string printed(const char* format, auto... values) {
    char line[512];
    std::snprintf(line, sizeof line, format, values...);
    return line;
}

// What can have kept the workers off their processors, given what was read: a binding quota is
// seen, so is the class the run had; at normal priority a load above the processors says the
// run was time-shared with other work. A stop is never seen, so it always stays a cause.
std::string share_causes(const MeasuringConditions& conditions, const RunCircumstances& run) {
    std::vector<std::string> causes;
    const CgroupLimits& cgroup = conditions.cgroup;
    // Only a quota below what the workers need is a cause; one that just covers them is left out.
    if (cgroup.quota && cgroup.quota->processors() < processors_for_workers(conditions, run.workers)) {
        causes.push_back(printed("the CPU quota (the time of %.4g processors)", cgroup.quota->processors()));
    }
    // Exactly one of the next three branches adds a cause. With the stopped process that makes two
    // causes, or three when the quota binds.
    const std::size_t online = conditions.online.size();
    if (run.realtime) {
        causes.emplace_back("other real-time work");
    } else if (conditions.load && online > 0 && conditions.load->one_minute > static_cast<double>(online)) {
        causes.push_back(printed("time-sharing with other work at a load average of %.2f on %zu processors",
                                 conditions.load->one_minute, online));
    } else {
        causes.emplace_back("other work at normal priority");
    }
    causes.emplace_back("a stopped process");
    std::string text;
    for (std::size_t i = 0; i < causes.size(); ++i) {
        // Two causes read "a or b", three read "a, b, or c": the last one gets "or", with a comma
        // before it only when there are more than two.
        if (i > 0) text += i + 1 == causes.size() ? (causes.size() > 2 ? ", or " : " or ") : ", ";
        text += causes[i];
    }
    return text;
}

}  // namespace

std::vector<std::string> condition_warnings(const char* program_name, const MeasuringConditions& conditions,
                                            const RunCircumstances& run) {
    std::vector<std::string> lines;
    const char* not_comparable = run.stability ? "the rates are not comparable" : "the score is not comparable";
    // A stability run skips this block, since it is not meant to be real-time. Otherwise the first
    // branch that fits is the only one said, so a specific cause must stay ahead of the last one,
    // which names the missing privilege and covers whatever is left.
    if (!run.realtime && !run.stability) {
        // Left empty when no frame was rendered, since then no run went on at any priority.
        const char* went_on = run.any_frame_rendered ? "; the run went on at normal priority" : "";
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
    }
    // Applies to stability runs too. The limit is one running task whatever the number of
    // processors: 0.99 is quiet and 1.00 warns. share_causes() asks more of the load, which must
    // exceed the online count before it is named as a cause.
    if (!run.realtime && conditions.load && conditions.load->one_minute >= 1.0) {
        lines.push_back(printed("%s: warning: the load average was %.2f before a run at normal priority: other "
                                "work shared the processors; %s",
                                program_name, conditions.load->one_minute, not_comparable));
    }

    // A small machine is measured as it is; a process held to fewer of its processors is not.
    const double usable = usable_processors(conditions);
    // The most processors the workers could occupy at once. With 4 workers on 2 online processors
    // this is 2, so 2 usable ones give no warning; with 4 workers on 8 processors it is 4, and 2
    // usable ones do.
    const double reachable = std::min<double>(run.workers, static_cast<double>(conditions.online.size()));
    if (usable < reachable) {
        // The quota is named when it is the limit that binds, also when it ties with the affinity;
        // otherwise the affinity mask is what holds the process back.
        const bool by_quota = conditions.cgroup.quota && conditions.cgroup.quota->processors() <= usable;
        lines.push_back(printed("%s: warning: the process may use %s%.4g of the %zu processors (%s) for %d workers; %s",
                                program_name, by_quota ? "the time of " : "", usable, conditions.online.size(),
                                by_quota ? "CPU quota" : "affinity", run.workers, not_comparable));
    }

    // The processors given by the run, or else the ones the standard pinning would choose. The
    // list must be in ascending order, because the binary search below depends on it.
    const std::vector<int> used = run.processors.value_or(
        worker_processors(conditions.allowed, worker_pins(conditions.allowed, conditions.online, run.workers, false)));
    // A set, so a governor shared by many processors is named once, and the names come out in
    // alphabetical order.
    std::set<std::string> governors;
    for (const ProcessorFacts& facts : conditions.processors) {
        // Processors that no worker used do not matter here, and one with an empty governor is
        // passed over.
        if (std::binary_search(used.begin(), used.end(), facts.id) && !facts.governor.empty() &&
            facts.governor != "performance") {
            governors.insert(facts.governor);
        }
    }
    if (!governors.empty()) {
        std::string names;
        for (const std::string& name : governors) names += (names.empty() ? "" : ", ") + name;
        lines.push_back(printed("%s: warning: frequency governor %s, not performance: the clock may have changed "
                                "during the run; %s",
                                program_name, names.c_str(), not_comparable));
    }

    // A share of exactly 0.6 is quiet. The figure is rounded to whole percent, so 0.597 warns and
    // is printed as 60 %.
    if (run.worst_cpu_share && *run.worst_cpu_share < kLowestFullCpuShare) {
        lines.push_back(printed("%s: warning: the workers had their processors for only %.0f %% of the run (%s); %s",
                                program_name, *run.worst_cpu_share * 100.0, share_causes(conditions, run).c_str(),
                                not_comparable));
    }

    // Steal up to and including one percent is tolerated; 0.012 warns and is printed as 1.2%.
    if (run.worst_steal_share && *run.worst_steal_share > 0.01) {
        lines.push_back(printed("%s: warning: the hypervisor took %.1f%% of the processors' time during the run "
                                "(steal); %s",
                                program_name, *run.worst_steal_share * 100.0, not_comparable));
    }
    return lines;
}

// Separate from condition_warnings() because MeasuringConditions does not tell it: the caller
// finds out whether another run was there and adds the line itself.
std::string others_warning(const char* program_name, bool stability) {
    return std::string(program_name) +
           ": warning: another run of these programs was in progress on this machine during this one: they "
           "shared the processors; " +
           (stability ? "the rates are" : "the score is") + " not comparable";
}
