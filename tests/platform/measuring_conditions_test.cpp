// The conditions readers against small fixture trees of /proc and /sys files, and the warnings
// each tree gives.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/measuring_conditions.h"
#include "run/result/conditions_facts.h"
#include "run/texts/condition_warnings.h"
#include "tests/support/fixture_tree.h"

namespace {

// A four-processor machine, quiet, with every frequency setting as a measurement wants it.
Files quiet_machine() {
    // Keys are paths below the fixture root without a leading slash, and each value is a file's
    // whole text. A case that changes proc/self/status therefore replaces all of it, not one line,
    // and a reader sees only the lines that the case gives.
    Files files = {
        {"proc/self/status", "Name:\tbench\nCpus_allowed:\tf\nCpus_allowed_list:\t0-3\n"},
        {"proc/self/cgroup", "0::/bench.slice/run.scope\n"},
        {"proc/loadavg", "0.10 0.20 0.30 1/180 4242\n"},
        {"proc/cpuinfo", "processor\t: 0\nflags\t\t: fpu sse sse2 ht\n"},
        {"proc/sys/kernel/osrelease", "6.1.0-test\n"},
        {"proc/sys/kernel/sched_rt_runtime_us", "950000\n"},
        {"proc/self/limits", "Limit                     Soft Limit           Hard Limit           Units     \n"
                             "Max realtime priority     0                    0                    \n"
                             "Max realtime timeout      unlimited            unlimited            us        \n"},
        {"sys/fs/cgroup/cgroup.controllers", "cpuset cpu\n"},
        {"sys/fs/cgroup/bench.slice/run.scope/cpuset.cpus.effective", "0-3\n"},
        {"sys/devices/system/cpu/online", "0-3\n"},
        {"sys/devices/system/cpu/cpufreq/boost", "1\n"},
    };
    // The ids 0 to 3 match the online and allowed lists above. Each sibling list names only its
    // own processor, so the base machine has no SMT pairs unless a case writes them.
    for (int id = 0; id < 4; ++id) {
        const std::string cpu = "sys/devices/system/cpu/cpu" + std::to_string(id);
        files[cpu + "/topology/thread_siblings_list"] = std::to_string(id) + "\n";
        files[cpu + "/cpufreq/scaling_governor"] = "performance\n";
        files[cpu + "/cpufreq/scaling_driver"] = "acpi-cpufreq\n";
    }
    return files;
}

// One row of the table below, filled by position, so a new member in the middle shifts the values
// of each row after it. The members up to cpuid decide what is read, run says how the workers ran,
// and the last two hold what is expected.
struct ConditionsCase {
    const char* name;
    Files changes;                        // written over the quiet machine; "" removes the file
    // Path prefixes, not only directory names: a file goes when its path begins with one. A bare
    // "…/cpu1" would also match cpu10, which is why the rows spell out the /cpufreq part.
    std::vector<std::string> removed_dirs;
    // Passed to the reader as an argument because it does not come from the tree. A row thus gives
    // the same result on a virtual machine as on a physical one.
    CpuidHypervisor cpuid;
    // The test works on a copy and sets worst_steal_share in it when stat_before is given;
    // otherwise the values stand as the row has them.
    RunCircumstances run;
    Files stat_before, stat_after;        // /proc/stat around the run; empty: no steal reading
    // The count must match as well, so an empty list demands that the tree gives no warning at
    // all.
    std::vector<std::string> warnings;    // one distinctive part of each expected line, in order
    // Checks on the values read, beyond the warnings; nullptr where the warnings say enough.
    std::function<void(const MeasuringConditions&, const RunCircumstances&)> facts;
};

// Each argument holds the ten counters of one processor, in the kernel's order: user, nice,
// system, idle, iowait, irq, softirq, steal, guest, guest_nice. The total line is all zeros on
// purpose, so a share can only come out right if it is taken from the lines of the single
// processors.
std::string stat_text(const std::string& cpu0, const std::string& cpu1) {
    return "cpu  0 0 0 0 0 0 0 0 0 0\ncpu0 " + cpu0 + "\ncpu1 " + cpu1 + "\nintr 1 2 3\n";
}

// Each row starts again from the quiet machine, so rows do not depend on one another and their
// order is free.
const ConditionsCase kCases[] = {
    {"quiet", {}, {}, {}, {4, true, std::nullopt}, {}, {}, {},
     [](const MeasuringConditions& c, const RunCircumstances&) {
         // The list form "0-3" comes back expanded to single ids, in ascending order.
         EXPECT_EQ(c.allowed, (std::vector<int>{0, 1, 2, 3}));
         EXPECT_EQ(c.online, (std::vector<int>{0, 1, 2, 3}));
         EXPECT_EQ(c.kernel_release, "6.1.0-test");
         EXPECT_EQ(c.cgroup.path, "/bench.slice/run.scope");
         // The tree has no cpu.max at any level, and a missing file means no quota rather than an
         // error.
         EXPECT_FALSE(c.cgroup.quota.has_value());
         EXPECT_EQ(c.cgroup.cpuset, (std::vector<int>{0, 1, 2, 3}));
         ASSERT_EQ(c.processors.size(), 4u);
         EXPECT_EQ(c.processors[3].governor, "performance");
         EXPECT_EQ(c.processors[3].frequency_driver, "acpi-cpufreq");
         EXPECT_EQ(c.boost, true);
         ASSERT_TRUE(c.load.has_value());
         EXPECT_DOUBLE_EQ(c.load->one_minute, 0.10);
         EXPECT_DOUBLE_EQ(c.load->fifteen_minutes, 0.30);
         // The number before the slash in "1/180"; the 180 counts all scheduling entities.
         EXPECT_EQ(c.load->runnable, 1);
         EXPECT_FALSE(c.hypervisor.present());
         // Without a quota this is the plain number of processors. It is a floating-point value
         // because a quota can leave a fraction of one, as the quota row shows.
         EXPECT_EQ(usable_processors(c), 4.0);
         // "unlimited" is read as no value, so the warning about a finite limit has nothing to
         // fire on.
         EXPECT_FALSE(c.realtime_timeout_us.has_value());
         EXPECT_EQ(c.sched_rt_runtime_us, 950000);
         // The only line in proc/self/cgroup is the v2 one, "0::", which fills path. This second
         // path belongs to a v1 cpu hierarchy and stays empty here.
         EXPECT_TRUE(c.cgroup.cpu_controller_path.empty());
         EXPECT_FALSE(c.cgroup.rt_runtime_us.has_value());
     }},
    // A finite hard RLIMIT_RTTIME keeps the run at normal priority, and the note says why.
    {"real-time time limit",
     {{"proc/self/limits", "Max realtime priority     0                    0                    \n"
                           "Max realtime timeout      50000                200000               us        \n"}},
     {}, {}, {4, false, std::nullopt}, {}, {},
     {"note: real-time scheduling was not used: RLIMIT_RTTIME allows a real-time thread only 200000 us of processor "
      "time without blocking (the hard limit); a worker could reach it and be killed; the run went on at normal "
      "priority"},
     [](const MeasuringConditions& c, const RunCircumstances&) { EXPECT_EQ(c.realtime_timeout_us, 200000u); }},
    {"busy at normal priority", {{"proc/loadavg", "3.52 2.00 1.00 5/180 4242\n"}}, {}, {}, {4, false, std::nullopt},
     {}, {}, {"real-time scheduling was refused", "load average was 3.52 before a run at normal priority"},
     [](const MeasuringConditions& c, const RunCircumstances&) { EXPECT_EQ(c.load->runnable, 5); }},
    // Real-time workers are not time-sliced with the other work, so the load does not warn.
    {"busy in real time", {{"proc/loadavg", "3.52 2.00 1.00 5/180 4242\n"}}, {}, {}, {4, true, std::nullopt}, {}, {},
     {}, nullptr},
    // The parent's limit binds although the process's own cgroup has none.
    {"quota",
     {{"sys/fs/cgroup/bench.slice/cpu.max", "150000 100000\n"},
      {"sys/fs/cgroup/bench.slice/run.scope/cpu.max", "max 100000\n"},
      {"sys/fs/cgroup/cpu.max", "400000 100000\n"}},
     {}, {}, {4, true, std::nullopt}, {}, {},
     {"may use the time of 1.5 of the 4 processors (CPU quota) for 4 workers"},
     [](const MeasuringConditions& c, const RunCircumstances&) {
         // Three levels are in play: the process's own group says max, its parent 150000 of
         // 100000, and the root 400000 of 100000, which is 4 processors. The tightest one has to
         // win, whatever its level.
         ASSERT_TRUE(c.cgroup.quota.has_value());
         EXPECT_EQ(c.cgroup.quota->quota_us, 150000);
         EXPECT_EQ(c.cgroup.quota->period_us, 100000);
         // 150000 / 100000 = 1.5, below the four processors the affinity allows.
         EXPECT_DOUBLE_EQ(usable_processors(c), 1.5);
     }},
    // cgroup v1: the cpu hierarchy's mount from mountinfo, the group from /proc/self/cgroup. A
    // new v1 group has no real-time time, which refuses the real-time class even to root.
    {"v1 quota",
     {{"proc/self/cgroup", "12:cpu,cpuacct:/bench\n3:cpuset:/\n0::/\n"},
      {"proc/self/mountinfo", "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
                              "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
                              "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n"},
      {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
      {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/cpu.rt_runtime_us", "950000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/bench/cpu.cfs_quota_us", "200000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/bench/cpu.cfs_period_us", "100000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/bench/cpu.rt_runtime_us", "0\n"}},
     {}, {}, {4, false, std::nullopt}, {}, {},
     {"note: real-time scheduling was refused: the process's cgroup /bench gives real-time threads no time (its "
      "cpu.rt_runtime_us is 0); the run went on at normal priority",
      "may use the time of 2 of the 4 processors (CPU quota) for 4 workers"},
     [](const MeasuringConditions& c, const RunCircumstances&) {
         // The two paths come from different lines of proc/self/cgroup: "0::/" gives this one, and
         // the line that lists the cpu controller gives the next.
         EXPECT_EQ(c.cgroup.path, "/");
         EXPECT_EQ(c.cgroup.cpu_controller_path, "/bench");
         ASSERT_TRUE(c.cgroup.quota.has_value());
         // The mount's top group has -1, which stands for no quota, so the limit is that of
         // /bench: 200000 / 100000 = 2 processors.
         EXPECT_EQ(c.cgroup.quota->quota_us, 200000);
         // Zero must stay distinct from no value, since zero is what explains the refusal. The
         // 950000 of the group above does not hide it.
         EXPECT_EQ(c.cgroup.rt_runtime_us, 0);
         EXPECT_DOUBLE_EQ(usable_processors(c), 2.0);
     }},
    // Inside a container the mount shows the container's own group: its quota, one level up
    // from the process's group, binds.
    {"v1 quota of a parent in a container",
     {{"proc/self/cgroup", "4:cpu:/docker/c0ffee/job\n"},
      {"proc/self/mountinfo", "37 36 0:33 /docker/c0ffee /sys/fs/cgroup/cpu ro,nosuid - cgroup cgroup rw,cpu\n"},
      {"sys/fs/cgroup/cpu/cpu.cfs_quota_us", "150000\n"},
      {"sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"},
      {"sys/fs/cgroup/cpu/job/cpu.cfs_quota_us", "-1\n"},
      {"sys/fs/cgroup/cpu/job/cpu.cfs_period_us", "100000\n"},
      {"sys/fs/cgroup/cpu/job/cpu.rt_runtime_us", "950000\n"}},
     {}, {}, {4, true, std::nullopt}, {}, {},
     {"may use the time of 1.5 of the 4 processors (CPU quota) for 4 workers"},
     [](const MeasuringConditions& c, const RunCircumstances&) {
         // There is no "0::" line in this tree, so the v2 path is empty while the v1 path below is
         // known.
         EXPECT_TRUE(c.cgroup.path.empty());
         // The path is kept as the kernel gives it. To find the files, the mount's root
         // /docker/c0ffee has to be taken off the front, which leaves /job below
         // /sys/fs/cgroup/cpu.
         EXPECT_EQ(c.cgroup.cpu_controller_path, "/docker/c0ffee/job");
         // Read from the job group itself; the level above has no such file in this tree. The
         // quota goes the other way: job has -1, so the 150000 one level up binds.
         EXPECT_EQ(c.cgroup.rt_runtime_us, 950000);
         EXPECT_DOUBLE_EQ(usable_processors(c), 1.5);
     }},
    {"real-time time switched off in the kernel", {{"proc/sys/kernel/sched_rt_runtime_us", "0\n"}}, {}, {},
     {4, false, std::nullopt}, {}, {},
     {"real-time scheduling was refused: the kernel gives real-time threads no time "
      "(/proc/sys/kernel/sched_rt_runtime_us is 0)"},
     [](const MeasuringConditions& c, const RunCircumstances&) { EXPECT_EQ(c.sched_rt_runtime_us, 0); }},
    {"quota above what the workers need", {{"sys/fs/cgroup/bench.slice/cpu.max", "200000 100000\n"}}, {}, {},
     {2, true, std::nullopt}, {}, {}, {}, nullptr},
    {"affinity", {{"proc/self/status", "Cpus_allowed_list:\t0-1\n"}}, {}, {}, {16, true, std::nullopt}, {}, {},
     {"may use 2 of the 4 processors (affinity) for 16 workers"},
     [](const MeasuringConditions& c, const RunCircumstances& run) {
         // Sixteen workers but only processors 0 and 1 allowed: the pins reach past the affinity,
         // and the answer must still hold nothing outside it.
         EXPECT_EQ(worker_processors(c.allowed, worker_pins(c.allowed, c.online, run.workers, false)), (std::vector<int>{0, 1}));
     }},
    // Sixteen workers on a four-processor machine: the machine is measured as it is.
    {"fewer processors than workers", {}, {}, {}, {16, true, std::nullopt}, {}, {}, {}, nullptr},
    {"SMT pairs",
     {{"sys/devices/system/cpu/cpu0/topology/thread_siblings_list", "0,2\n"},
      {"sys/devices/system/cpu/cpu2/topology/thread_siblings_list", "0,2\n"},
      {"sys/devices/system/cpu/cpu1/topology/thread_siblings_list", "1,3\n"},
      {"sys/devices/system/cpu/cpu3/topology/thread_siblings_list", "1,3\n"}},
     {}, {}, {4, true, std::nullopt}, {}, {}, {},
     [](const MeasuringConditions& c, const RunCircumstances&) {
         // The files of 0 and 2 both name the pair 0,2, yet the pair is listed once.
         EXPECT_EQ(sibling_groups(c, {0, 1, 2, 3}), (std::vector<std::vector<int>>{{0, 2}, {1, 3}}));
         // Two workers sit on processors 0 and 1, which are separate cores.
         EXPECT_TRUE(sibling_groups(c, worker_processors(c.allowed, worker_pins(c.allowed, c.online, 2, false))).empty());
         // Processor 3 shares a core with 1, which is not among the ids asked about, so it forms
         // no group. A group needs at least two of the given ids.
         EXPECT_EQ(sibling_groups(c, {0, 2, 3}), (std::vector<std::vector<int>>{{0, 2}}));
     }},
    {"hybrid",
     {{"sys/devices/cpu_core/cpus", "0-1\n"},
      {"sys/devices/cpu_atom/cpus", "2-3\n"},
      {"sys/devices/system/cpu/cpufreq/boost", ""},
      {"sys/devices/system/cpu/intel_pstate/no_turbo", "1\n"},
      {"sys/devices/system/cpu/cpu1/cpufreq/scaling_governor", "powersave\n"},
      {"sys/devices/system/cpu/cpu3/cpufreq/scaling_governor", "schedutil\n"}},
     {}, {}, {4, true, std::nullopt}, {}, {}, {"frequency governor powersave, schedutil, not performance"},
     [](const MeasuringConditions& c, const RunCircumstances&) {
         // ASSERT rather than EXPECT, because the lines below index the vector. In a lambda it
         // leaves only the lambda, and the test goes on to the warnings.
         ASSERT_EQ(c.processors.size(), 4u);
         EXPECT_EQ(c.processors[0].core_type, "core");
         EXPECT_EQ(c.processors[1].core_type, "core");
         EXPECT_EQ(c.processors[2].core_type, "atom");
         EXPECT_EQ(c.processors[3].core_type, "atom");
         // The row removes cpufreq/boost, so the answer comes from intel_pstate's no_turbo, whose
         // sense is the reverse: 1 there means boost is off.
         EXPECT_EQ(c.boost, false);
     }},
    // Processor 3 is not among the single worker's processors, so its governor does not count.
    {"governor outside the workers' processors", {{"sys/devices/system/cpu/cpu3/cpufreq/scaling_governor", "powersave\n"}},
     {}, {}, {1, true, std::nullopt}, {}, {}, {}, nullptr},
    {"no cpufreq at all", {{"sys/devices/system/cpu/cpufreq/boost", ""}},
     {"sys/devices/system/cpu/cpu0/cpufreq", "sys/devices/system/cpu/cpu1/cpufreq", "sys/devices/system/cpu/cpu2/cpufreq",
      "sys/devices/system/cpu/cpu3/cpufreq"},
     {}, {4, true, std::nullopt}, {}, {}, {},
     [](const MeasuringConditions& c, const RunCircumstances&) {
         // The processors are still listed although their cpufreq files are gone; only the fields
         // read from those files stay empty.
         ASSERT_EQ(c.processors.size(), 4u);
         for (const ProcessorFacts& facts : c.processors) EXPECT_EQ(facts.governor, "") << facts.id;
         // Neither cpufreq/boost nor no_turbo exists, so the state is unknown, which is not the
         // same as off.
         EXPECT_FALSE(c.boost.has_value());
         for (const ProcessorFacts& facts : c.processors) EXPECT_TRUE(facts.core_type.empty()) << facts.id;
     }},
    // Two processors, no cpufreq, the hypervisor flag, and 3% of the run stolen.
    {"VM",
     {{"proc/cpuinfo", "processor\t: 0\nflags\t\t: fpu sse sse2 hypervisor lahf_lm\n"},
      {"proc/self/status", "Cpus_allowed_list:\t0-1\n"},
      {"sys/devices/system/cpu/online", "0-1\n"},
      {"sys/devices/system/cpu/cpufreq/boost", ""}},
     {"sys/devices/system/cpu/cpu0/cpufreq", "sys/devices/system/cpu/cpu1/cpufreq"},
     {true, "KVMKVMKVM"}, {16, true, std::nullopt},
     {{"proc/stat", stat_text("100 0 0 900 0 0 0 0 0 0", "100 0 0 900 0 0 0 5 0 0")}},
     {{"proc/stat", stat_text("150 0 0 1810 0 0 0 40 0 0", "160 0 0 1820 0 0 0 25 0 0")}},
     {"hypervisor took 3.0% of the processors' time"},
     [](const MeasuringConditions& c, const RunCircumstances&) {
         // Two independent signs feed this: the cpuid value the row passes in and the hypervisor
         // flag in proc/cpuinfo. This row sets both, and the checks below confirm that each is
         // recorded separately.
         EXPECT_TRUE(c.hypervisor.present());
         EXPECT_TRUE(c.hypervisor.cpuid_bit);
         EXPECT_TRUE(c.hypervisor.cpuinfo_flag);
         EXPECT_EQ(c.hypervisor.cpuid_vendor, "KVMKVMKVM");
         EXPECT_EQ(c.online, (std::vector<int>{0, 1}));
         // The base tree's files for processors 2 and 3 are still there. They must not be counted,
         // since this machine has only 0 and 1 online.
         EXPECT_EQ(c.processors.size(), 2u);
         EXPECT_FALSE(c.boost.has_value());
     }},
    // The process had less processor time than its workers' processors could give. The causes
    // named are those that fit what was read: real-time work only beside a real-time run,
    // time-sharing where the class was refused and more was runnable than there are
    // processors, a quota only where one binds; a stop is never seen, so it is always named.
    // At the bound it is still comparable.
    {"workers kept off their processors in real time", {}, {}, {}, {4, true, std::nullopt, true, 0.48}, {}, {},
     {"warning: the workers had their processors for only 48 % of the run (other real-time work or a stopped "
      "process); the score is not comparable"},
     nullptr},
    {"workers kept off their processors at normal priority on a quiet machine", {}, {}, {},
     {4, false, std::nullopt, true, 0.48}, {}, {},
     {"real-time scheduling was refused",
      "only 48 % of the run (other work at normal priority or a stopped process); the score"},
     nullptr},
    {"workers kept off their processors by time-sharing", {{"proc/loadavg", "5.20 2.00 1.00 9/180 4242\n"}}, {}, {},
     {4, false, std::nullopt, true, 0.02}, {}, {},
     {"real-time scheduling was refused", "load average was 5.20 before a run at normal priority",
      "only 2 % of the run (time-sharing with other work at a load average of 5.20 on 4 processors or a stopped "
      "process); the score"},
     nullptr},
    {"workers kept off their processors by a quota", {{"sys/fs/cgroup/bench.slice/cpu.max", "150000 100000\n"}}, {},
     {}, {4, true, std::nullopt, true, 0.37}, {}, {},
     {"may use the time of 1.5 of the 4 processors (CPU quota)",
      "only 37 % of the run (the CPU quota (the time of 1.5 processors), other real-time work, or a stopped "
      "process)"},
     nullptr},
    // A quota the workers could not reach does not bind: one worker under a quota of 1.5.
    {"workers kept off their processors beside a quota that does not bind",
     {{"sys/fs/cgroup/bench.slice/cpu.max", "150000 100000\n"}}, {}, {}, {1, true, std::nullopt, true, 0.37}, {},
     {}, {"only 37 % of the run (other real-time work or a stopped process)"}, nullptr},
    // A stability run never asks for the real-time class, so nothing is said of it; what its
    // conditions make not comparable are its rates, and the governors that count are those of
    // the processors it used.
    {"stability run under a quota on a busy machine",
     {{"proc/loadavg", "3.52 2.00 1.00 5/180 4242\n"},
      {"sys/fs/cgroup/bench.slice/cpu.max", "200000 100000\n"},
      {"sys/devices/system/cpu/cpu3/cpufreq/scaling_governor", "powersave\n"}},
     {}, {}, {16, false, std::nullopt, true, std::nullopt, true}, {}, {},
     {"load average was 3.52 before a run at normal priority: other work shared the processors; the rates are not "
      "comparable",
      "may use the time of 2 of the 4 processors (CPU quota) for 16 workers; the rates are not comparable",
      "frequency governor powersave, not performance"},
     nullptr},
    {"per-core stability run on processors of their own governor",
     {{"sys/devices/system/cpu/cpu0/cpufreq/scaling_governor", "powersave\n"}}, {}, {},
     {1, false, std::nullopt, true, std::nullopt, true, std::vector<int>{2, 3}}, {}, {}, {}, nullptr},
    {"workers with their processors", {}, {}, {}, {4, true, std::nullopt, true, kLowestFullCpuShare}, {}, {}, {},
     [](const MeasuringConditions& c, const RunCircumstances&) {
         // Processor time over elapsed time and the processors the workers can have at once.
         EXPECT_EQ(processors_for_workers(c, 16), 4);
         // The smaller of the worker count and the processors at hand: two workers can fill no
         // more than two, and sixteen on this machine no more than four.
         EXPECT_EQ(processors_for_workers(c, 2), 2);
         // Four processors over 500000 us offer 2000000 us of processor time; 1200000 used of that
         // is 0.6.
         EXPECT_DOUBLE_EQ(*cpu_share(1'200'000, 500'000, 4), 0.6);
         // A run of no length has no share, so the result is empty instead of a division by zero.
         EXPECT_FALSE(cpu_share(1, 0, 4).has_value());
     }},
    // Steal of exactly 1% is still comparable.
    {"VM with little steal", {{"sys/devices/system/cpu/online", "0-1\n"}, {"proc/self/status", "Cpus_allowed_list:\t0-1\n"}},
     {}, {}, {2, true, std::nullopt},
     {{"proc/stat", stat_text("0 0 0 0 0 0 0 0 0 0", "0 0 0 0 0 0 0 0 0 0")}},
     {{"proc/stat", stat_text("0 0 0 990 0 0 0 10 0 0", "0 0 0 990 0 0 0 10 0 0")}}, {}, nullptr},
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ConditionsCase. A failure then shows the row's name instead of the bytes of the struct.
void PrintTo(const ConditionsCase& c, std::ostream* out) { *out << c.name; }

class MeasuringConditionsTest : public ::testing::TestWithParam<ConditionsCase> {};

// Edits the quiet machine by the row, writes it out, reads the conditions from it, works out the
// steal share if the row has stat texts, and then checks facts and warnings. The tree lives in
// this body, so nothing carries over to the next row.
TEST_P(MeasuringConditionsTest, FactsAndWarnings) {
    const ConditionsCase& c = GetParam();
    Files files = quiet_machine();
    for (const auto& [path, text] : c.changes) {
        // An empty text removes the file rather than writing an empty one, so a row cannot use
        // changes to test a file that exists but holds nothing.
        if (text.empty()) {
            files.erase(path);
        } else {
            files[path] = text;
        }
    }
    // rfind with position 0 can match only at the start, which makes it a test for a prefix.
    for (const std::string& dir : c.removed_dirs) std::erase_if(files, [&](const auto& f) { return f.first.rfind(dir, 0) == 0; });
    FixtureTree tree(files);

    const MeasuringConditions conditions = read_measuring_conditions(tree.root(), c.cpuid);
    RunCircumstances run = c.run;
    if (!c.stat_before.empty()) {
        // Both texts go to the same path, so the first must be read before the second is written
        // over it. The second read stands inside the steal_share call, after that write.
        tree.write(c.stat_before);
        const auto before = read_processor_times(tree.root());
        tree.write(c.stat_after);
        // Traced for the VM row: processor 0 goes from 1000 to 2000 ticks with 40 more stolen,
        // processor 1 from 1005 to 2005 with 20 more. That is 60 of 2000, the 3.0% of the expected
        // line. Only the processors of the workers are passed in.
        run.worst_steal_share = steal_share(before, read_processor_times(tree.root()),
                                            worker_processors(conditions.allowed,
                                                              worker_pins(conditions.allowed, conditions.online, run.workers, false)));
        // Without this, a share that could not be computed would pass unnoticed in the row with
        // little steal, which expects no warning anyway.
        ASSERT_TRUE(run.worst_steal_share.has_value());
    }
    // Calling an empty std::function throws, so rows with nullptr have to be skipped. The run
    // passed on already has its steal share.
    if (c.facts) c.facts(conditions, run);

    const std::vector<std::string> lines = condition_warnings("bench-x", conditions, run);
    // Stops here on a mismatch, because the loop below uses one index for both lists. The message
    // prints all the lines, so an unexpected one can be read at once.
    ASSERT_EQ(lines.size(), c.warnings.size()) << ::testing::PrintToString(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Each line has to begin with the program name passed in, and the check on newlines below
        // keeps each warning to a single line of output.
        EXPECT_EQ(lines[i].rfind("bench-x: ", 0), 0u) << lines[i];
        EXPECT_NE(lines[i].find(c.warnings[i]), std::string::npos) << lines[i];
        EXPECT_EQ(lines[i].find('\n'), std::string::npos) << lines[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Trees, MeasuringConditionsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             // googletest takes only letters, digits and underscores here, so "v1
                             // quota" becomes v1_quota. The results must differ too: two row names
                             // that vary only in a space or a sign would collide.
                             std::string name = info.param.name;
                             // The cast matters because std::isalnum is undefined for the negative
                             // values a plain char may have.
                             for (char& ch : name) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// An empty tree, as on a system without /proc and /sys: every fact stays empty, and nothing
// warns that could not be read.
TEST(MeasuringConditions, NothingToReadGivesNoFactsAndNoWarnings) {
    FixtureTree tree(Files{});
    const MeasuringConditions conditions = read_measuring_conditions(tree.root(), {});
    EXPECT_TRUE(conditions.allowed.empty());
    EXPECT_TRUE(conditions.processors.empty());
    EXPECT_FALSE(conditions.load.has_value());
    EXPECT_TRUE(conditions.cgroup.path.empty());
    EXPECT_TRUE(read_processor_times(tree.root()).empty());
    // Sixteen workers with no known processor must not be reported as too many for the machine.
    EXPECT_TRUE(condition_warnings("bench-x", conditions, {16, true, std::nullopt}).empty());
}

// Checks parsing and formatting together, with malformed text kept apart from an empty list.
TEST(MeasuringConditions, ProcessorLists) {
    struct Case {
        const char* text;
        // No value means the text is malformed; an empty vector is the valid reading of empty
        // text.
        std::optional<std::vector<int>> ids;
    };
    // Order and repeats are tolerated, so "2,0-1,1" gives 0, 1, 2. A range that runs backwards, a
    // range without an end and an empty item each reject the whole text, not just the item.
    const Case cases[] = {
        {"0-3,8,10-11", std::vector<int>{0, 1, 2, 3, 8, 10, 11}},
        {"5", std::vector<int>{5}},
        {"", std::vector<int>{}},
        {"2,0-1,1", std::vector<int>{0, 1, 2}},
        {"3-1", std::nullopt},
        {"a", std::nullopt},
        {"0-", std::nullopt},
        {"1,,2", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_processor_list(c.text), c.ids) << c.text;
        if (c.ids) {
            // The ids are compared and not the texts, since an input such as "2,0-1,1" is not in
            // the form the formatter writes.
            EXPECT_EQ(parse_processor_list(format_processor_list(*c.ids)), c.ids) << c.text;
        }
    }
    // Pins the exact form: a run is joined by a dash even when it has only two ids, as 10-11, and
    // a lone id such as 8 stands bare.
    EXPECT_EQ(format_processor_list({0, 1, 2, 3, 8, 10, 11}), "0-3,8,10-11");
}

// Each worker's pin and the processors said to be the workers': processor j while 0..N-1 are
// usable or the count is the default; else, for a chosen count, the N lowest usable ones.
TEST(MeasuringConditions, WorkerPinsFollowTheUsableProcessors) {
    // Both ends are included, so range(4, 7) holds four ids.
    const auto range = [](int first, int last) {
        std::vector<int> ids;
        for (int id = first; id <= last; ++id) ids.push_back(id);
        return ids;
    };
    struct Case {
        const char* name;
        std::vector<int> allowed;
        std::vector<int> online;  // empty: not known
        int workers;
        // True when the caller picked the count, false for the default. It decides the pins only
        // when 0..N-1 are not all usable, and the last row shows that a chosen 16 is still pinned
        // like the default.
        bool chosen;
        // One entry per worker, in worker order; -1 is a worker that gets no processor of its own.
        std::vector<int> pins;
        // The pins themselves when each is an allowed processor. If one is -1 or not allowed, that
        // worker may run anywhere in the affinity, so the expected set is all of allowed.
        std::vector<int> processors;
    };
    // In the "holes" row 0..3 are not all allowed, so the four lowest ids 0, 2, 5, 6 are taken. In
    // "allowed but offline" processor 1 is skipped in the same way, giving 0, 2, 3.
    const Case cases[] = {
        {"starting at 0", range(0, 14), range(0, 14), 2, true, {0, 1}, {0, 1}},
        {"starting at 0, the default count", range(0, 31), {}, 16, false, range(0, 15), range(0, 15)},
        {"starting at 2", range(2, 14), range(0, 14), 2, true, {2, 3}, {2, 3}},
        {"a cpuset 4-7, online not known", range(4, 7), {}, 4, true, range(4, 7), range(4, 7)},
        {"holes", {0, 2, 5, 6, 9}, {}, 4, true, {0, 2, 5, 6}, {0, 2, 5, 6}},
        {"allowed but offline", range(0, 7), {0, 2, 3, 4, 5, 6, 7}, 3, true, {0, 2, 3}, {0, 2, 3}},
        {"fewer usable than workers", range(2, 4), {}, 4, true, {2, 3, 4, -1}, range(2, 4)},
        {"fewer usable once offline ones are left out", range(2, 5), {2, 3, 4}, 4, true, {2, 3, 4, -1}, range(2, 5)},
        {"fewer usable with holes", {2, 3, 5}, {}, 4, true, {2, 3, 5, -1}, {2, 3, 5}},
        {"the default count starting at 8", range(8, 31), {}, 16, false, range(0, 15), range(8, 31)},
        {"--workers 16 starting at 8: pinned as the standard run", range(8, 31), {}, 16, true, range(0, 15), range(8, 31)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> pins = worker_pins(c.allowed, c.online, c.workers, c.chosen);
        EXPECT_EQ(pins, c.pins);
        // Only allowed is passed here, not online. That is why the row with offline processors
        // left out expects 2 to 5, although 5 never appears among its pins.
        EXPECT_EQ(worker_processors(c.allowed, pins), c.processors);
    }
}

// The real system: whatever it exposes, the readers must agree with the process's affinity.
TEST(MeasuringConditions, RealSystemAgreesWithTheAffinity) {
    const MeasuringConditions conditions = read_measuring_conditions("/", read_cpuid_hypervisor());
    cpu_set_t mask;
    CPU_ZERO(&mask);
    // The pid 0 asks for the calling thread, and the mask it fills is the reference for the two
    // checks below.
    ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
    // Equal counts and, in the next check, each id set in the mask: together they show that the
    // list is the affinity and not just a part of it.
    EXPECT_EQ(static_cast<int>(conditions.allowed.size()), CPU_COUNT(&mask));
    for (const int id : conditions.allowed) EXPECT_TRUE(CPU_ISSET(id, &mask)) << id;
    EXPECT_FALSE(conditions.online.empty());
    EXPECT_TRUE(conditions.load.has_value());
    EXPECT_FALSE(read_processor_times("/").empty());
}

}  // namespace
