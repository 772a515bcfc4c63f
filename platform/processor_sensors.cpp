/*
 * Reads processor facts from sysfs and procfs text under a given root, keeping nothing between
 * calls. Most values pass through first_line and then number_in, so a missing file and a malformed
 * number both end as an empty optional. read_temperatures gathers the sensors of all supported
 * devices into one list, and processor_temperature picks from it with the place that
 * read_processor_place gives. Machine checks come from a table whose header decides which
 * processor each count belongs to.
 */
#include "platform/processor_sensors.h"

#include <dirent.h>
#include <sched.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace {

// A file that cannot be opened or holds nothing gives no value, while a blank first line gives an
// empty string, which number_in then rejects.
std::optional<std::string> first_line(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line)) return std::nullopt;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
    return line;
}

// The whole text must be one decimal number in the range of Number: "45000" passes, but "45 C",
// "+5" and, for an unsigned type, "-1" give nothing.
template <typename Number>
std::optional<Number> number_in(const std::optional<std::string>& text) {
    Number value{};
    if (!text || text->empty()) return std::nullopt;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc{} || end != text->data() + text->size()) return std::nullopt;
    return value;
}

// The names in a directory that start with `prefix`, in the order of the number after it
// ("hwmon2" before "hwmon10").
std::vector<std::string> numbered_entries(const std::string& directory, const std::string& prefix) {
    // The number comes first in the pair, so sorting compares 2 with 10 as numbers and not as
    // text.
    std::vector<std::pair<long, std::string>> found;
    if (DIR* dir = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.rfind(prefix, 0) != 0) continue;
            // Entries with no number, or with other text after it, are left out.
            if (const auto number = number_in<long>(name.substr(prefix.size()))) found.emplace_back(*number, name);
        }
        closedir(dir);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& [number, name] : found) names.push_back(std::move(name));
    return names;
}

// The file counts in thousandths of a degree: 45500 becomes 45.5.
std::optional<double> celsius_of(const std::string& input_path) {
    const auto millidegrees = number_in<long>(first_line(input_path));
    if (!millidegrees) return std::nullopt;
    return static_cast<double>(*millidegrees) / 1000.0;
}

// A coretemp device: one package, its "Package id P" sensor and a "Core N" sensor per core.
void read_coretemp(const std::string& device, std::vector<TemperatureSensor>& sensors) {
    std::optional<int> package;
    // Sensors wait here because the package label may turn up at any index, and each of them needs
    // its number.
    std::vector<TemperatureSensor> found;
    for (int index = 1; index <= 256; ++index) {
        const std::string base = device + "/temp" + std::to_string(index);
        const std::optional<std::string> label = first_line(base + "_label");
        const std::optional<double> celsius = celsius_of(base + "_input");
        // A gap in the numbering is skipped and does not end the search, so the fixed upper index
        // is what bounds the loop.
        if (!label || !celsius) continue;
        TemperatureSensor sensor;
        sensor.celsius = *celsius;
        if (label->rfind("Package id ", 0) == 0) {
            package = number_in<int>(label->substr(11));
        } else if (label->rfind("Core ", 0) == 0) {
            sensor.core = number_in<int>(label->substr(5));
            // With its core left empty, this sensor would pass for the package's own.
            if (!sensor.core) continue;
        } else {
            continue;
        }
        found.push_back(sensor);
    }
    for (TemperatureSensor& sensor : found) {
        sensor.package = package;
        sensors.push_back(sensor);
    }
}

}  // namespace

ProcessorPlace read_processor_place(const std::string& root, int processor) {
    const std::string topology = root + "/sys/devices/system/cpu/cpu" + std::to_string(processor) + "/topology/";
    return ProcessorPlace{number_in<int>(first_line(topology + "core_id")),
                          number_in<int>(first_line(topology + "physical_package_id"))};
}

std::optional<std::uint64_t> read_processor_khz(const std::string& root, int processor) {
    return number_in<std::uint64_t>(
        first_line(root + "/sys/devices/system/cpu/cpu" + std::to_string(processor) + "/cpufreq/scaling_cur_freq"));
}

std::vector<TemperatureSensor> read_temperatures(const std::string& root) {
    std::vector<TemperatureSensor> sensors;
    const std::string hwmon = root + "/sys/class/hwmon";
    int k10temp_packages = 0;
    for (const std::string& name : numbered_entries(hwmon, "hwmon")) {
        const std::string device = hwmon + "/" + name;
        const std::optional<std::string> driver = first_line(device + "/name");
        if (driver == "coretemp") {
            read_coretemp(device, sensors);
        } else if (driver == "k10temp") {
            // Counted before the temperature is read, so a device that gives none still uses up
            // its number and the next one remains package 1.
            const int package = k10temp_packages++;
            if (const std::optional<double> celsius = celsius_of(device + "/temp1_input"))
                sensors.push_back(TemperatureSensor{package, std::nullopt, *celsius});
        }
    }
    return sensors;
}

// A core match returns at once; package sensors are only noted on the way, as the matching core
// may come later in the list.
std::optional<double> processor_temperature(const std::vector<TemperatureSensor>& sensors, const ProcessorPlace& place) {
    const TemperatureSensor* package_sensor = nullptr;
    int package_sensors = 0;
    for (const TemperatureSensor& sensor : sensors) {
        if (sensor.core) {
            // Two empty optionals compare equal, so a sensor and a place that both lack a package
            // still match on the core number.
            if (sensor.core == place.core && sensor.package == place.package) return sensor.celsius;
            continue;
        }
        ++package_sensors;
        if (sensor.package == place.package) package_sensor = &sensor;
    }
    if (package_sensor != nullptr) return package_sensor->celsius;
    // Reached when no package number matched, for example when the place has no package: a lone
    // sensor numbered 0 still answers, but with two there is no telling which is meant.
    if (package_sensors == 1) {
        for (const TemperatureSensor& sensor : sensors)
            if (!sensor.core) return sensor.celsius;
    }
    return std::nullopt;
}

std::map<int, std::uint64_t> read_machine_checks(const std::string& root) {
    std::map<int, std::uint64_t> counts;
    std::ifstream file(root + "/proc/interrupts");
    std::string header;
    if (!file || !std::getline(file, header)) return counts;
    // The header names the columns' processors ("CPU0 CPU1 CPU4"): offline ones have none.
    std::vector<int> columns;
    std::istringstream names(header);
    for (std::string name; names >> name;) {
        if (const auto id = name.rfind("CPU", 0) == 0 ? number_in<int>(name.substr(3)) : std::nullopt) columns.push_back(*id);
    }
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        std::string label;
        if (!(fields >> label) || label != "MCE:") continue;
        // Counts pair with the header's columns from left to right: under "CPU0 CPU1 CPU4", the
        // row "MCE: 0 0 3" gives processor 4 the count 3.
        for (const int id : columns) {
            std::string field;
            fields >> field;
            const auto count = number_in<std::uint64_t>(field);
            // A row shorter than the header leaves the field empty and stops here, so the
            // remaining processors get no entry instead of a zero.
            if (!count) break;
            counts[id] = *count;
        }
    }
    return counts;
}

// The scheduler may move the thread right after the call, so the answer can already be out of date
// when it is used.
int current_processor() { return sched_getcpu(); }
