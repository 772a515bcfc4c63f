#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the machine was like around a run, read from /proc and /sys under `root` ("/" for the
// real system, a small fixture tree in tests). Every reader only reads: nothing here needs root
// or changes a setting. A fact the system does not expose stays empty.

// A cgroup CPU bandwidth limit (v2 cpu.max, v1 cpu.cfs_quota_us over cpu.cfs_period_us):
// `quota_us` of processor time per `period_us`.
struct CpuQuota {
    std::int64_t quota_us = 0;
    std::int64_t period_us = 0;
    double processors() const { return static_cast<double>(quota_us) / static_cast<double>(period_us); }
};

struct CgroupLimits {
    std::string path;                           // the process's cgroup v2 path; empty without one
    std::string cpu_controller_path;            // its cgroup in a v1 cpu hierarchy; empty without one
    // The tightest limit from the cgroup up to the root, of either hierarchy.
    std::optional<CpuQuota> quota;
    std::optional<std::vector<int>> cpuset;     // cpuset.cpus.effective of the process's cgroup
    // v1 cpu.rt_runtime_us of the process's cgroup: the real-time threads' time per period; at 0
    // the real-time class is refused whatever the privilege.
    std::optional<std::int64_t> rt_runtime_us;
};

struct ProcessorFacts {
    int id = 0;
    std::vector<int> thread_siblings;  // topology/thread_siblings_list, the processor itself included
    std::string core_type;             // "core", "atom", ... on hybrid processors; empty elsewhere
    std::string governor;              // cpufreq/scaling_governor; empty without cpufreq
    std::string frequency_driver;      // cpufreq/scaling_driver; empty without cpufreq
};

struct LoadAverage {
    double one_minute = 0;
    double five_minutes = 0;
    double fifteen_minutes = 0;
    int runnable = 0;  // scheduling entities runnable at the moment of reading, the reader included
};

struct HypervisorFacts {
    bool cpuid_bit = false;     // CPUID leaf 1, ECX bit 31
    std::string cpuid_vendor;   // the signature of leaf 0x40000000 when the bit is set
    bool cpuinfo_flag = false;  // "hypervisor" among the flags of /proc/cpuinfo
    bool present() const { return cpuid_bit || cpuinfo_flag; }
};

struct MeasuringConditions {
    std::string kernel_release;  // /proc/sys/kernel/osrelease
    std::vector<int> allowed;  // processors the process may use (Cpus_allowed_list)
    std::vector<int> online;   // processors the system has online
    CgroupLimits cgroup;
    std::vector<ProcessorFacts> processors;  // one per online processor, in id order
    std::optional<bool> boost;               // frequency boost (turbo) enabled, where the system says
    std::optional<LoadAverage> load;
    HypervisorFacts hypervisor;
    // /proc/sys/kernel/sched_rt_runtime_us: at 0 no real-time thread runs; -1 is no limit.
    std::optional<std::int64_t> sched_rt_runtime_us;
    // The hard RLIMIT_RTTIME (/proc/self/limits): how long a real-time thread may run without
    // blocking; empty when unlimited.
    std::optional<std::uint64_t> realtime_timeout_us;
};

// The processor's own report, which no file tree can stand in for.
struct CpuidHypervisor {
    bool bit = false;
    std::string vendor;
};
CpuidHypervisor read_cpuid_hypervisor();

MeasuringConditions read_measuring_conditions(const std::string& root, const CpuidHypervisor& cpuid);

// Cumulative processor time of one processor from /proc/stat, in the system's clock ticks.
struct ProcessorTimes {
    std::uint64_t steal = 0;
    std::uint64_t total = 0;  // user, nice, system, idle, iowait, irq, softirq and steal
};
std::map<int, ProcessorTimes> read_processor_times(const std::string& root);

// "0-3,8,10-11" as the kernel writes processor lists; nullopt for anything else.
std::optional<std::vector<int>> parse_processor_list(std::string_view text);
