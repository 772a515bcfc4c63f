#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What the system tells of each processor while a stability run loads it, read under `root`
// ("/" for the real system, a fixture tree in tests). Each reader only reads; a fact the
// system does not expose (most virtual machines expose no clock or temperature) stays empty.

// The core and package a processor belongs to (sysfs topology).
struct ProcessorPlace {
    std::optional<int> core;
    std::optional<int> package;
};
ProcessorPlace read_processor_place(const std::string& root, int processor);

// The clock cpufreq last set for the processor (scaling_cur_freq), in kHz.
std::optional<std::uint64_t> read_processor_khz(const std::string& root, int processor);

// One temperature sensor of the processor's package: coretemp has one per core ("Core N", N
// the topology core id) and one per package ("Package id P"); k10temp has one per package (its
// control temperature, Tctl), numbered in the order of the hwmon devices.
struct TemperatureSensor {
    std::optional<int> package;
    std::optional<int> core;  // empty for a package's sensor
    double celsius = 0;
};
std::vector<TemperatureSensor> read_temperatures(const std::string& root);

// The sensor closest to the processor: its core's, else its package's, else the only package
// sensor there is.
std::optional<double> processor_temperature(const std::vector<TemperatureSensor>& sensors, const ProcessorPlace& place);

// Machine-check exceptions per processor so far (the "MCE:" row of /proc/interrupts); empty
// where the system has no such row.
std::map<int, std::uint64_t> read_machine_checks(const std::string& root);

// The processor the calling thread runs on at this moment; -1 when the system does not say.
int current_processor();
