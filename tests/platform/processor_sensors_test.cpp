// The readers of a processor's place, clock, temperature and machine checks against small
// fixture trees of the files real systems have.
#include <gtest/gtest.h>

#include "platform/processor_sensors.h"
#include "tests/support/fixture_tree.h"

namespace {

// Processors 0 and 1 are threads of core 0, processor 2 is core 1, all on package 0; processor
// 3 is core 0 of package 1.
Files topology() {
    Files files;
    // Both arrays are indexed by processor id. Id 3 gets core 0 like ids 0 and 1 but in package 1,
    // so a lookup that matched on the core number alone would give it the wrong sensor.
    const int cores[] = {0, 0, 1, 0}, packages[] = {0, 0, 0, 1};
    for (int id = 0; id < 4; ++id) {
        const std::string base = "sys/devices/system/cpu/cpu" + std::to_string(id);
        files[base + "/topology/core_id"] = std::to_string(cores[id]) + "\n";
        files[base + "/topology/physical_package_id"] = std::to_string(packages[id]) + "\n";
    }
    return files;
}

// Processor 9 has no files in the tree, so its core must come back unset and not as 0, which is a
// real core number.
TEST(ProcessorSensors, PlaceAndClockFromSysfs) {
    Files files = topology();
    // The clock is passed on in kHz as the file gives it, 4650123 in and 4650123 out. Processors
    // 2, 1 and 0 cover a number, text that is no number, and a missing file.
    files["sys/devices/system/cpu/cpu2/cpufreq/scaling_cur_freq"] = "4650123\n";
    files["sys/devices/system/cpu/cpu1/cpufreq/scaling_cur_freq"] = "fast\n";
    const FixtureTree tree(files);
    const ProcessorPlace place = read_processor_place(tree.root(), 3);
    EXPECT_EQ(0, place.core);
    EXPECT_EQ(1, place.package);
    EXPECT_EQ(1, read_processor_place(tree.root(), 2).core);
    EXPECT_FALSE(read_processor_place(tree.root(), 9).core);
    EXPECT_EQ(4650123u, read_processor_khz(tree.root(), 2));
    EXPECT_FALSE(read_processor_khz(tree.root(), 1)) << "not a number";
    EXPECT_FALSE(read_processor_khz(tree.root(), 0)) << "no cpufreq";
}

// The sensors are read once and each processor's place is then matched against that list: first
// its core within its package, then the package's own sensor. Processor 2 (core 1, package 0)
// takes the second way and gets 61.0.
TEST(ProcessorSensors, CoretempGivesEachCoreItsOwnAndFallsBackToThePackage) {
    Files files = topology();
    // Package 0's device lists core 0 only; hwmon10 sorts after hwmon2.
    files["sys/class/hwmon/hwmon2/name"] = "coretemp\n";
    // The label with the same temp number says what an input measures, and inputs are in
    // thousandths of a degree: temp2 is "Core 0" and 58500 becomes 58.5.
    files["sys/class/hwmon/hwmon2/temp1_label"] = "Package id 0\n";
    files["sys/class/hwmon/hwmon2/temp1_input"] = "61000\n";
    files["sys/class/hwmon/hwmon2/temp2_label"] = "Core 0\n";
    files["sys/class/hwmon/hwmon2/temp2_input"] = "58500\n";
    files["sys/class/hwmon/hwmon10/name"] = "coretemp\n";
    files["sys/class/hwmon/hwmon10/temp1_label"] = "Package id 1\n";
    files["sys/class/hwmon/hwmon10/temp1_input"] = "70000\n";
    files["sys/class/hwmon/hwmon10/temp2_label"] = "Core 0\n";
    files["sys/class/hwmon/hwmon10/temp2_input"] = "72250\n";
    // A device that is not a processor's must be left out. The tree holds five inputs and four
    // sensors are expected, so this 99000 may not appear.
    files["sys/class/hwmon/hwmon3/name"] = "nvme\n";
    files["sys/class/hwmon/hwmon3/temp1_input"] = "99000\n";
    const FixtureTree tree(files);
    const std::vector<TemperatureSensor> sensors = read_temperatures(tree.root());
    ASSERT_EQ(4u, sensors.size());
    const auto at = [&](int processor) { return processor_temperature(sensors, read_processor_place(tree.root(), processor)); };
    // These values are exact binary fractions, which lets the comparison go without a tolerance.
    EXPECT_EQ(58.5, at(0));
    EXPECT_EQ(58.5, at(1)) << "the other thread of core 0";
    EXPECT_EQ(61.0, at(2)) << "core 1 has no sensor: its package's";
    EXPECT_EQ(72.25, at(3)) << "core 0 of package 1, not of package 0";
}

// There are no core labels here, so processor 2 is served by the single Tctl reading: 67125
// becomes 67.125.
TEST(ProcessorSensors, K10tempIsOnePerPackage) {
    Files files = topology();
    files["sys/class/hwmon/hwmon0/name"] = "k10temp\n";
    files["sys/class/hwmon/hwmon0/temp1_label"] = "Tctl\n";
    files["sys/class/hwmon/hwmon0/temp1_input"] = "67125\n";
    const FixtureTree tree(files);
    const std::vector<TemperatureSensor> sensors = read_temperatures(tree.root());
    EXPECT_EQ(67.125, processor_temperature(sensors, read_processor_place(tree.root(), 2)));
    EXPECT_EQ(67.125, processor_temperature(sensors, ProcessorPlace{}))
        << "the only package sensor serves a processor whose place is unknown";
    EXPECT_FALSE(processor_temperature({}, read_processor_place(tree.root(), 0))) << "no sensor at all";
}

// Without labels, only the order of the devices tells the packages apart: hwmon0 serves package 0
// (processor 2) and hwmon1 package 1 (processor 3).
TEST(ProcessorSensors, K10tempDevicesArePackagesInTheirOrder) {
    Files files = topology();
    files["sys/class/hwmon/hwmon0/name"] = "k10temp\n";
    files["sys/class/hwmon/hwmon0/temp1_input"] = "50000\n";
    files["sys/class/hwmon/hwmon1/name"] = "k10temp\n";
    files["sys/class/hwmon/hwmon1/temp1_input"] = "60500\n";
    const FixtureTree tree(files);
    const std::vector<TemperatureSensor> sensors = read_temperatures(tree.root());
    EXPECT_EQ(50.0, processor_temperature(sensors, read_processor_place(tree.root(), 2)));
    EXPECT_EQ(60.5, processor_temperature(sensors, read_processor_place(tree.root(), 3)));
    EXPECT_FALSE(processor_temperature(sensors, ProcessorPlace{})) << "of two packages, neither is an unknown place's";
}

// The third column is headed CPU3, so its count of 1 belongs under key 3 and not 2. The MCP row
// differs from MCE by one letter and must not be counted: its 12s would show in the result.
TEST(ProcessorSensors, MachineChecksPerProcessorColumn) {
    // Processor 2 is offline: the columns are those of the header.
    const FixtureTree tree(Files{{"proc/interrupts",
                             "           CPU0       CPU1       CPU3\n"
                             "  0:         40          0          0   IO-APIC   2-edge      timer\n"
                             "MCE:          0          7          1   Machine check exceptions\n"
                             "MCP:         12         12         12   Machine check polls\n"}});
    // Processor 0 stays in the map with a count of 0, which keeps "no machine checks" apart from
    // "not known".
    const std::map<int, std::uint64_t> expected{{0, 0}, {1, 7}, {3, 1}};
    EXPECT_EQ(expected, read_machine_checks(tree.root()));

    // A missing row and a missing file both give an empty map, not zeros for the processors in the
    // header.
    const FixtureTree no_row(Files{{"proc/interrupts", "      CPU0\nNMI:   0   Non-maskable interrupts\n"}});
    EXPECT_TRUE(read_machine_checks(no_row.root()).empty());
    const FixtureTree empty(Files{});
    EXPECT_TRUE(read_machine_checks(empty.root()).empty());
}

// The thread may move to another processor between the two calls. The test still holds, since it
// asks only whether the number is in the affinity mask, not whether the thread is still there.
TEST(ProcessorSensors, CurrentProcessorIsOneThisThreadMayUse) {
    const int processor = current_processor();
    // A negative number must stop the test here, because CPU_ISSET below needs a valid index.
    ASSERT_GE(processor, 0);
    cpu_set_t allowed;
    ASSERT_EQ(0, sched_getaffinity(0, sizeof allowed, &allowed));
    EXPECT_TRUE(CPU_ISSET(processor, &allowed));
}

}  // namespace
