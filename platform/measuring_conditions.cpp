/*
 * Turns small kernel text files into one MeasuringConditions value. The lowest helpers fetch text
 * and parse it strictly, the readers above them each cover one topic, and
 * read_measuring_conditions runs these in turn. A file that is absent or malformed leaves its own
 * fact empty and does not stop the rest. Two orders matter: the cgroup membership is read before
 * the limits, because its paths name the limit files, and the online list comes before the
 * per-processor facts, because it decides which processors are described. read_processor_times
 * stands apart and returns running counters.
 */
#include "platform/measuring_conditions.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif
#include <dirent.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Nullopt means the file could not be opened; a file that opens but is empty gives an empty
// string. cgroup2_mount relies on this difference.
std::optional<std::string> read_text(const std::string& path) {
    std::ifstream file(path);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string trimmed(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t\n");
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t\n");
    return std::string(text.substr(begin, end - begin + 1));
}

std::optional<std::string> read_line(const std::string& path) {
    const std::optional<std::string> text = read_text(path);
    if (!text) return std::nullopt;
    // Without a newline, find returns npos and substr takes the whole text.
    return trimmed(text->substr(0, text->find('\n')));
}

// Accepts a number only if it fills the whole text: "-1" gives -1, while "", "max", "12us" and a
// value too large for 64 bits give nullopt. Callers check the sign themselves.
std::optional<std::int64_t> parse_count(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// An empty file gives an empty list; nullopt stands for a file that cannot be opened or a list
// that does not parse.
std::optional<std::vector<int>> read_processor_list(const std::string& path) {
    const std::optional<std::string> line = read_line(path);
    if (!line) return std::nullopt;
    return parse_processor_list(*line);
}

// The value after "key:" on the first line of `text` that starts with it.
std::optional<std::string> field_value(const std::string& text, std::string_view key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // The test is for a prefix, so a longer name that begins with the key matches too.
        if (line.rfind(key, 0) != 0) continue;
        // The search starts behind the key, so padding before the colon does no harm: "flags\t\t:
        // fpu vme" gives "fpu vme".
        const auto colon = line.find(':', key.size());
        if (colon == std::string::npos) continue;
        return trimmed(std::string_view(line).substr(colon + 1));
    }
    return std::nullopt;
}

// What follows `key` on the first line of `text` that starts with it, without a colon.
std::optional<std::string> field_value_after(const std::string& text, std::string_view key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key, 0) == 0) return trimmed(std::string_view(line).substr(key.size()));
    }
    return std::nullopt;
}

std::vector<int> read_allowed(const std::string& root) {
    const std::optional<std::string> status = read_text(root + "/proc/self/status");
    if (!status) return {};
    const std::optional<std::string> list = field_value(*status, "Cpus_allowed_list");
    if (!list) return {};
    return parse_processor_list(*list).value_or(std::vector<int>{});
}

// "max 100000" is no limit; "50000 100000" is half a processor.
std::optional<CpuQuota> read_cpu_max(const std::string& path) {
    const std::optional<std::string> line = read_line(path);
    if (!line) return std::nullopt;
    std::istringstream fields(*line);
    std::string quota, period;
    fields >> quota >> period;
    const auto quota_us = parse_count(quota);
    const auto period_us = parse_count(period);
    // The word "max" fails in parse_count and so ends here as no limit. The period must be
    // positive because processors() divides by it.
    if (!quota_us || !period_us || *quota_us <= 0 || *period_us <= 0) return std::nullopt;
    return CpuQuota{*quota_us, *period_us};
}

// On a hybrid cgroup layout the v2 hierarchy sits under "unified".
std::string cgroup2_mount(const std::string& root) {
    const std::string plain = root + "/sys/fs/cgroup";
    // Only the presence of cgroup.controllers counts, not what it lists.
    if (read_text(plain + "/cgroup.controllers")) return plain;
    const std::string hybrid = plain + "/unified";
    if (read_text(hybrid + "/cgroup.controllers")) return hybrid;
    return plain;
}

// The tightest of `quota` and what `limits` already holds.
void take_tighter(CgroupLimits& limits, const std::optional<CpuQuota>& quota) {
    // Compares processors, not raw quotas: 50000 per 100000 (0.5) is tighter than 40000 per 50000
    // (0.8). On a tie the limit already held stays.
    if (quota && (!limits.quota || quota->processors() < limits.quota->processors())) limits.quota = quota;
}

// A cgroup's path and each of its parents' up to the hierarchy's root (""), the cgroup first.
std::vector<std::string> path_and_parents(std::string path) {
    // Turning "/" into "" keeps the root from being listed twice and avoids a double slash when a
    // file name is appended.
    if (path == "/") path.clear();
    std::vector<std::string> paths{path};
    while (!path.empty()) {
        // Cuts the last component with its slash: "/a/b" gives "/a/b", "/a" and "". The list has
        // at least one entry, so callers may use front().
        path.resize(path.rfind('/'));
        paths.push_back(path);
    }
    return paths;
}

void read_cgroup2(const std::string& root, CgroupLimits& limits) {
    const std::string mount = cgroup2_mount(root);
    const std::vector<std::string> paths = path_and_parents(limits.path);
    // The effective set already takes the parents into account, so one read is enough here, unlike
    // for the quota.
    limits.cpuset = read_processor_list(mount + paths.front() + "/cpuset.cpus.effective");
    // A parent's limit binds every cgroup beneath it; the tightest one is what the process gets.
    for (const std::string& path : paths) take_tighter(limits, read_cpu_max(mount + path + "/cpu.max"));
}

// Where the cgroup v1 hierarchy with the cpu controller is mounted, and which of its cgroups
// shows at that point ("/" on a host, the container's own cgroup inside one).
struct V1Mount {
    std::string point;
    std::string root;
};

// mountinfo: "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct".
std::optional<V1Mount> cgroup1_cpu_mount(const std::string& root) {
    const std::optional<std::string> mountinfo = read_text(root + "/proc/self/mountinfo");
    if (!mountinfo) return std::nullopt;
    std::istringstream lines(*mountinfo);
    for (std::string line; std::getline(lines, line);) {
        // The number of optional fields before " - " varies, so the two halves are parsed
        // separately instead of counting words across the line.
        const auto separator = line.find(" - ");
        if (separator == std::string::npos) continue;
        std::istringstream before(line.substr(0, separator)), after(line.substr(separator + 3));
        std::string id, parent, device, mount_root, point, type, source, options;
        if (!(before >> id >> parent >> device >> mount_root >> point) || !(after >> type >> source >> options)) continue;
        if (type != "cgroup") continue;
        std::istringstream words(options);
        for (std::string word; std::getline(words, word, ',');) {
            // Whole words are compared, so "cpuacct" or "cpuset" alone does not match. A root of
            // "/" is stored as "", which tells read_cgroup1_cpu that there is no prefix to strip.
            if (word == "cpu") return V1Mount{point, mount_root == "/" ? "" : mount_root};
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> read_count(const std::string& path) {
    const std::optional<std::string> line = read_line(path);
    return line ? parse_count(*line) : std::nullopt;
}

void read_cgroup1_cpu(const std::string& root, CgroupLimits& limits) {
    const std::optional<V1Mount> mount = cgroup1_cpu_mount(root);
    if (!mount) return;
    std::string path = limits.cpu_controller_path;
    // The membership path counts from the hierarchy's root, but the mount may show only a part of
    // it. With root "/docker/ab", the path "/docker/ab/job" becomes "/job" below the mount point.
    if (!mount->root.empty() && path.rfind(mount->root, 0) == 0) path = path.substr(mount->root.size());
    const std::vector<std::string> paths = path_and_parents(path);
    const std::string base = root + mount->point;
    // Taken from the process's own cgroup only, while the quota below is sought in the parents as
    // well.
    limits.rt_runtime_us = read_count(base + paths.front() + "/cpu.rt_runtime_us");
    for (const std::string& group : paths) {
        // A quota of -1 is no limit.
        const std::optional<std::int64_t> quota = read_count(base + group + "/cpu.cfs_quota_us");
        const std::optional<std::int64_t> period = read_count(base + group + "/cpu.cfs_period_us");
        if (quota && period && *quota > 0 && *period > 0) take_tighter(limits, CpuQuota{*quota, *period});
    }
}

// /proc/self/cgroup: "0::/path" for v2, "4:cpu,cpuacct:/path" for a v1 hierarchy.
CgroupLimits read_cgroup(const std::string& root) {
    CgroupLimits limits;
    const std::optional<std::string> membership = read_text(root + "/proc/self/cgroup");
    if (!membership) return limits;
    std::istringstream lines(*membership);
    for (std::string line; std::getline(lines, line);) {
        const auto first = line.find(':');
        // If the first colon is missing, npos is passed on, so one test covers both colons.
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        // For "4:cpu,cpuacct:/job" the colons are at 1 and 13, which gives the 11 characters
        // "cpu,cpuacct". For "0::/job" the list is empty and the loop below does nothing.
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = trimmed(std::string_view(line).substr(second + 1));
        if (line.rfind("0::", 0) == 0) limits.path = path;
        std::istringstream names(controllers);
        for (std::string name; std::getline(names, name, ',');) {
            if (name == "cpu") limits.cpu_controller_path = path;
        }
    }
    // Both calls may run for one process. They share limits.quota through take_tighter, so the
    // tighter hierarchy wins whatever the order.
    if (!limits.path.empty()) read_cgroup2(root, limits);
    if (!limits.cpu_controller_path.empty()) read_cgroup1_cpu(root, limits);
    return limits;
}

// Hybrid processors show one performance-monitoring device per core type, each listing its
// processors: /sys/devices/cpu_core/cpus, /sys/devices/cpu_atom/cpus.
std::map<int, std::string> read_core_types(const std::string& root) {
    std::map<int, std::string> types;
    const std::string devices = root + "/sys/devices";
    DIR* directory = opendir(devices.c_str());
    if (directory == nullptr) return types;
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        // The underscore is part of the test, so a plain "cpu" entry is passed over.
        if (name.rfind("cpu_", 0) != 0) continue;
        const std::optional<std::vector<int>> cpus = read_processor_list(devices + "/" + name + "/cpus");
        if (!cpus) continue;
        // Drops the "cpu_" prefix: every processor listed in cpu_atom/cpus gets the type "atom".
        for (const int id : *cpus) types[id] = name.substr(4);
    }
    closedir(directory);
    return types;
}

std::optional<bool> read_boost(const std::string& root) {
    const std::string cpu = root + "/sys/devices/system/cpu";
    // The two files have opposite senses: boost is on at "1", no_turbo leaves it on at "0". The
    // second is read only when the first cannot be opened.
    if (const std::optional<std::string> boost = read_line(cpu + "/cpufreq/boost")) return *boost == "1";
    if (const std::optional<std::string> no_turbo = read_line(cpu + "/intel_pstate/no_turbo")) return *no_turbo == "0";
    return std::nullopt;
}

std::optional<LoadAverage> read_load(const std::string& root) {
    const std::optional<std::string> line = read_line(root + "/proc/loadavg");
    if (!line) return std::nullopt;
    LoadAverage load;
    std::istringstream fields(*line);
    std::string entities;
    // A line such as "0.20 0.18 0.12 2/345 6789" puts "2/345" in entities. If one of the four
    // fields is missing, the whole load is reported as absent.
    if (!(fields >> load.one_minute >> load.five_minutes >> load.fifteen_minutes >> entities)) return std::nullopt;
    const auto slash = entities.find('/');
    // The part before the slash is the runnable count, 2 in "2/345"; text that is not a number
    // counts as 0.
    load.runnable = static_cast<int>(parse_count(std::string_view(entities).substr(0, slash)).value_or(0));
    return load;
}

// "Max realtime timeout      unlimited            200000               us": the hard limit is
// the third word from the end.
std::optional<std::uint64_t> read_realtime_timeout(const std::string& root) {
    const std::optional<std::string> limits = read_text(root + "/proc/self/limits");
    if (!limits) return std::nullopt;
    const std::optional<std::string> fields = field_value_after(*limits, "Max realtime timeout");
    if (!fields) return std::nullopt;
    std::istringstream words(*fields);
    std::string soft, hard;
    words >> soft >> hard;
    // With "unlimited 200000 us" left after the name, hard is "200000". A hard limit of
    // "unlimited" does not parse, and so becomes nullopt.
    const std::optional<std::int64_t> value = parse_count(hard);
    if (!value || *value < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*value);
}

bool cpuinfo_says_hypervisor(const std::string& root) {
    const std::optional<std::string> cpuinfo = read_text(root + "/proc/cpuinfo");
    if (!cpuinfo) return false;
    const std::optional<std::string> flags = field_value(*cpuinfo, "flags");
    if (!flags) return false;
    std::istringstream words(*flags);
    // Splits at white space and compares whole flags, so a longer flag that contains the word does
    // not count.
    for (std::string word; words >> word;) {
        if (word == "hypervisor") return true;
    }
    return false;
}

}  // namespace

// Works through one comma-separated item at a time. "0-3,8" gives 0, 1, 2, 3 and then 8, as an
// item without a dash is a range of one. Empty text gives an empty list, not nullopt.
std::optional<std::vector<int>> parse_processor_list(std::string_view text) {
    std::vector<int> ids;
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        const auto dash = item.find('-');
        const auto first = parse_count(item.substr(0, dash));
        const auto last = dash == std::string_view::npos ? first : parse_count(item.substr(dash + 1));
        // One bad item rejects the whole list. The upper bound of 1048576 is tested before the
        // range is expanded, so a huge number cannot make the loop below fill memory.
        if (!first || !last || *first < 0 || *last < *first || *last > 1 << 20) return std::nullopt;
        for (std::int64_t id = *first; id <= *last; ++id) ids.push_back(static_cast<int>(id));
    }
    // unique removes only neighbouring duplicates, so the sort must come first. Callers get
    // ascending ids without repeats.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

CpuidHypervisor read_cpuid_hypervisor() {
    CpuidHypervisor cpuid;
#if !defined(__x86_64__)
    // No CPUID on aarch64: a hypervisor shows, if at all, in /proc/cpuinfo.
    return cpuid;
#else
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // A result of 0 means the processor does not offer leaf 1; the facts then keep their defaults.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return cpuid;
    cpuid.bit = (ecx >> 31) & 1u;
    if (!cpuid.bit) return cpuid;
    // The hypervisor leaves are outside the processor's own range, so they are read directly.
    __cpuid(0x40000000u, eax, ebx, ecx, edx);
    // Twelve signature bytes and a closing zero, taken in the order EBX, ECX, EDX. A shorter
    // signature padded with zeros ends at its first zero.
    char vendor[13] = {};
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &ecx, 4);
    std::memcpy(vendor + 8, &edx, 4);
    cpuid.vendor = trimmed(vendor);
    return cpuid;
#endif
}

MeasuringConditions read_measuring_conditions(const std::string& root, const CpuidHypervisor& cpuid) {
    MeasuringConditions conditions;
    conditions.kernel_release = read_line(root + "/proc/sys/kernel/osrelease").value_or("");
    conditions.allowed = read_allowed(root);
    const std::string cpu = root + "/sys/devices/system/cpu";
    // Where the online list cannot be read, the processors allowed to this process stand in for
    // it, so the loop below still has ids to describe.
    conditions.online = read_processor_list(cpu + "/online").value_or(conditions.allowed);
    conditions.cgroup = read_cgroup(root);
    const std::map<int, std::string> core_types = read_core_types(root);
    for (const int id : conditions.online) {
        ProcessorFacts facts;
        facts.id = id;
        const std::string base = cpu + "/cpu" + std::to_string(id);
        facts.thread_siblings = read_processor_list(base + "/topology/thread_siblings_list").value_or(std::vector<int>{});
        // Looked up with find, since a processor without an entry is normal and keeps an empty
        // type.
        if (const auto type = core_types.find(id); type != core_types.end()) facts.core_type = type->second;
        facts.governor = read_line(base + "/cpufreq/scaling_governor").value_or("");
        facts.frequency_driver = read_line(base + "/cpufreq/scaling_driver").value_or("");
        conditions.processors.push_back(std::move(facts));
    }
    conditions.boost = read_boost(root);
    conditions.load = read_load(root);
    conditions.hypervisor = HypervisorFacts{cpuid.bit, cpuid.vendor, cpuinfo_says_hypervisor(root)};
    conditions.realtime_timeout_us = read_realtime_timeout(root);
    conditions.sched_rt_runtime_us = read_count(root + "/proc/sys/kernel/sched_rt_runtime_us");
    return conditions;
}

std::map<int, ProcessorTimes> read_processor_times(const std::string& root) {
    std::map<int, ProcessorTimes> times;
    const std::optional<std::string> stat = read_text(root + "/proc/stat");
    if (!stat) return times;
    std::istringstream lines(*stat);
    for (std::string line; std::getline(lines, line);) {
        // "cpu3 user nice system idle iowait irq softirq steal guest guest_nice"; guest time is
        // already inside user.
        if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
        std::istringstream fields(line.substr(3));
        int id = 0;
        fields >> id;
        ProcessorTimes entry;
        std::uint64_t value = 0;
        // Stops after eight fields so that guest time is not counted twice. "cpu3 10 0 5 80 1 0 0
        // 4 2 0" gives a total of 100 and a steal of 4; a line with fewer fields leaves steal at
        // 0.
        for (int field = 0; field < 8 && fields >> value; ++field) {
            entry.total += value;
            if (field == 7) entry.steal = value;
        }
        times[id] = entry;
    }
    return times;
}
