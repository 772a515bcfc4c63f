#include "run/session/stability_options.h"

#include <algorithm>
#include <charconv>

#include "run/texts/stability_verdict.h"

namespace {

constexpr std::uint64_t kLongestDurationMs = 1000ull * 3600 * 24 * 366;

// Processor numbers past this are no machine's; the bound keeps a typed range from filling memory.
constexpr std::uint64_t kLastProcessorNumber = 9'999'999;

}  // namespace

std::optional<std::uint64_t> whole_decimal(std::string_view text) {
    std::uint64_t value = 0;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{}) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> parse_duration(const std::string& text) {
    if (text == "0") return 0;
    if (text.size() < 2) return std::nullopt;
    const char unit = text.back();
    const std::uint64_t unit_ms = unit == 's' ? 1000 : unit == 'm' ? 60'000 : unit == 'h' ? 3'600'000 : 0;
    const std::optional<std::uint64_t> count = whole_decimal(std::string_view(text).substr(0, text.size() - 1));
    if (unit_ms == 0 || !count || *count > kLongestDurationMs / unit_ms) return std::nullopt;
    return *count * unit_ms;
}

std::optional<std::vector<int>> parse_visit_list(const std::string& text) {
    std::vector<int> ids;
    std::string_view rest = text;
    if (rest.empty()) return std::nullopt;
    while (true) {
        const auto comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        const auto dash = item.find('-');
        const auto first = whole_decimal(item.substr(0, dash));
        const auto last = dash == std::string_view::npos ? first : whole_decimal(item.substr(dash + 1));
        if (!first || !last || *last < *first || *last > kLastProcessorNumber) return std::nullopt;
        for (std::uint64_t id = *first; id <= *last; ++id) ids.push_back(static_cast<int>(id));
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    std::vector<int> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return std::nullopt;
    return ids;
}

std::vector<int> stability_processors(const StabilityOptions& options, const std::vector<int>& worker_processors) {
    return options.per_core ? options.per_core_list : worker_processors;
}

std::optional<std::string> check_stability_processors(StabilityOptions& options, const std::vector<int>& allowed,
                                                      const std::vector<int>& worker_processors) {
    if (!options.active()) return std::nullopt;
    std::vector<int> outside;
    for (const int id : options.per_core_list) {
        if (!std::binary_search(allowed.begin(), allowed.end(), id)) outside.push_back(id);
    }
    if (!outside.empty()) {
        return "--per-core: this process may not use processor" + std::string(outside.size() > 1 ? "s " : " ") +
               processor_numbers(outside) + " (it may use " + processor_numbers(allowed) + ")";
    }
    if (options.per_core && options.per_core_list.empty()) options.per_core_list = allowed;
    const std::vector<int> used = stability_processors(options, worker_processors);
    for (const int id : options.inject_fault) {
        if (std::find(used.begin(), used.end(), id) == used.end())
            return "--inject-fault: processor " + std::to_string(id) + " is not one this run uses (" + processor_numbers(used) + ")";
    }
    return std::nullopt;
}
