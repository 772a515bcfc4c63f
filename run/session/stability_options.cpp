/*
 * Reads the times and processor lists typed for a stability run, and checks the chosen processors
 * against those allowed, online and in use. The parsers return nullopt without a reason; two
 * companion predicates tell a value that is merely too large from one that is malformed. The check
 * returns the first refusal it meets as text, and on the way fills in the default per-core list,
 * so it has to run before the run's processors are asked for. Membership is tested by binary
 * search, which needs ascending lists.
 */
#include "run/session/stability_options.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "run/texts/processor_list.h"
#include "run/texts/stability_verdict.h"

namespace {

// 31,622,400,000 ms, too large for 32 bits, hence the ull that starts the product.
constexpr std::uint64_t kLongestDurationMs = 1000ull * 3600 * 24 * 366;

}  // namespace

std::optional<std::uint64_t> whole_decimal(std::string_view text) {
    std::uint64_t value = 0;
    // from_chars stops at the first character that is no digit and still succeeds, so without this
    // test "12x" would read as 12.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // With only digits left, the one possible error is a number past 64 bits, such as
    // 18446744073709551616.
    if (error != std::errc{}) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> parse_duration(const std::string& text) {
    // The only time accepted without a unit: "90" ends in '0', which is no unit, and is turned
    // down below.
    if (text == "0") return 0;
    if (text.size() < 2) return std::nullopt;
    const char unit = text.back();
    const std::uint64_t unit_ms = unit == 's' ? 1000 : unit == 'm' ? 60'000 : unit == 'h' ? 3'600'000 : 0;
    const std::optional<std::uint64_t> count = whole_decimal(std::string_view(text).substr(0, text.size() - 1));
    // The unit is tested first, so the division never has a zero divisor. Dividing the bound
    // instead of multiplying the count keeps a huge count from wrapping: for hours the bound is
    // 8784, so "8784h" passes and "8785h" does not.
    if (unit_ms == 0 || !count || *count > kLongestDurationMs / unit_ms) return std::nullopt;
    return *count * unit_ms;
}

// Whatever parse_duration() accepts is ruled out first; if the rest is still digits and a known
// unit, only its size can have been the trouble. Digits past 64 bits count as too long as well.
bool longer_than_longest(const std::string& text) {
    if (text.size() < 2 || parse_duration(text)) return false;
    const char unit = text.back();
    const std::string_view digits = std::string_view(text).substr(0, text.size() - 1);
    return (unit == 's' || unit == 'm' || unit == 'h') && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

bool past_last_processor(const std::string& text) {
    // Of the list's form (numbers and ranges between commas), one number past the bound.
    bool past = false;
    std::string_view rest = text;
    while (true) {
        const auto comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        const auto dash = item.find('-');
        // A single number stands as both ends, so numbers and ranges share the test below. In
        // "1-2-3" the second end is "2-3", which fails as no number.
        const std::array<std::string_view, 2> ends{item.substr(0, dash),
                                                   dash == std::string_view::npos ? item : item.substr(dash + 1)};
        for (const std::string_view number : ends) {
            if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) return false;
            const std::optional<std::uint64_t> value = whole_decimal(number);  // none: past 2^64
            // Remembered, not returned at once, because a later item may still break the form:
            // "10000000,x" must give false.
            past = past || !value || *value > kLastProcessorNumber;
        }
        if (comma == std::string_view::npos) return past;
        rest = rest.substr(comma + 1);
    }
}

// Expands the list in two passes, so that nothing is allocated per processor until every item has
// been read and bounded. "3,1,4-6" becomes 3, 1, 4, 5, 6; "3,1-4" is refused when the range
// reaches 3 again.
std::optional<std::vector<int>> parse_visit_list(const std::string& text) {
    // The ranges first, then the numbers, each once: linear in the text and the numbers named.
    std::vector<std::pair<int, int>> ranges;
    int highest = -1;
    std::string_view rest = text;
    if (rest.empty()) return std::nullopt;
    while (true) {
        const auto comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        const auto dash = item.find('-');
        const auto first = whole_decimal(item.substr(0, dash));
        const auto last = dash == std::string_view::npos ? first : whole_decimal(item.substr(dash + 1));
        // Testing the upper end alone is enough, as the lower one is no greater; both then fit an
        // int.
        if (!first || !last || *last < *first || *last > kLastProcessorNumber) return std::nullopt;
        ranges.emplace_back(static_cast<int>(*first), static_cast<int>(*last));
        highest = std::max(highest, static_cast<int>(*last));
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    // One flag per number up to the highest named. The loop above stored at least one range, so
    // `highest` is 0 or more here.
    std::vector<bool> named(static_cast<std::size_t>(highest) + 1);
    std::vector<int> ids;
    for (const auto& [first, last] : ranges) {
        for (int id = first; id <= last; ++id) {
            // Stopping at the first repeat also keeps `ids` within highest + 1 entries, however
            // often the text repeats a wide range.
            if (named[static_cast<std::size_t>(id)]) return std::nullopt;
            named[static_cast<std::size_t>(id)] = true;
            ids.push_back(id);
        }
    }
    return ids;
}

namespace {

bool holds(const std::vector<int>& ascending, int id) { return std::binary_search(ascending.begin(), ascending.end(), id); }

// Works on its own copy and keeps the order of `ids`; only `online` has to be ascending.
std::vector<int> online_only(std::vector<int> ids, const std::vector<int>& online) {
    std::erase_if(ids, [&](int id) { return !holds(online, id); });
    return ids;
}

std::string processor_runs(const std::vector<int>& ids) { return processor_list(ids, ", "); }

std::string processors_word(const std::vector<int>& ids) { return ids.size() > 1 ? "processors " : "processor "; }

// A named processor the process may use but the system has offline (its affinity mask keeps
// it): the refusal, else nullopt.
std::optional<std::string> check_online(const char* option, std::vector<int> ids, const std::vector<int>& allowed,
                                        const std::vector<int>& online) {
    // An empty list means the system did not say, so nothing can be called offline.
    if (online.empty()) return std::nullopt;
    std::sort(ids.begin(), ids.end());
    std::vector<int> offline;
    for (const int id : ids) {
        // A processor that is not allowed is passed over here; the caller's other checks refuse it
        // with their own reason.
        if (holds(allowed, id) && !holds(online, id)) offline.push_back(id);
    }
    if (offline.empty()) return std::nullopt;
    return std::string(option) + ": " + processors_word(offline) + processor_runs(offline) +
           (offline.size() > 1 ? " are" : " is") + " offline (online: " + processor_runs(online) + ")";
}

// Whole seconds as "90s", anything else in milliseconds: 1500 gives "1500 ms".
std::string seconds_text(std::uint64_t ms) {
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + "s" : std::to_string(ms) + " ms";
}

}  // namespace

std::vector<int> stability_processors(const StabilityOptions& options, const std::vector<int>& worker_processors,
                                      const std::vector<int>& online) {
    if (options.per_core) return options.per_core_list;
    return online.empty() ? worker_processors : online_only(worker_processors, online);
}

std::optional<std::string> check_stability_processors(StabilityOptions& options, const std::vector<int>& allowed,
                                                      const std::vector<int>& online,
                                                      const std::vector<int>& worker_processors) {
    if (!options.active()) return std::nullopt;
    // Gathers every processor outside the mask, so that one refusal names them all. A list left to
    // its default is still empty here and passes.
    std::vector<int> outside;
    for (const int id : options.per_core_list) {
        if (!holds(allowed, id)) outside.push_back(id);
    }
    if (!outside.empty()) {
        std::sort(outside.begin(), outside.end());
        return "--per-core: this process may not use " + processors_word(outside) + processor_runs(outside) +
               " (it may use " + processor_runs(allowed) + ")";
    }
    if (std::optional<std::string> refusal = check_online("--per-core", options.per_core_list, allowed, online))
        return refusal;
    // Filled only after the typed list has been checked; the steps below, and the run itself, read
    // the list from `options`.
    if (options.per_core && options.per_core_list.empty())
        options.per_core_list = online.empty() ? allowed : online_only(allowed, online);
    if (std::optional<std::string> refusal = check_online("--inject-fault", options.inject_fault, allowed, online))
        return refusal;
    const std::vector<int> used = stability_processors(options, worker_processors, online);
    // A sorted copy for the search; `used` keeps the visiting order for the message.
    const std::vector<int> used_ascending = [&] {
        std::vector<int> ids = used;
        std::sort(ids.begin(), ids.end());
        return ids;
    }();
    for (const int id : options.inject_fault) {
        if (!holds(used_ascending, id))
            return "--inject-fault: processor " + std::to_string(id) + " is not one this run uses (" + processor_runs(used) + ")";
    }
    // A --duration shorter than one cycle would leave the last processors untested.
    const std::optional<std::uint64_t>& duration = options.duration_ms;
    // A duration of 0 is exempt, and without a core time there is no cycle length to compare.
    // Eight processors at 10m make a cycle of 4,800,000 ms, so --duration 1h is refused and the
    // message asks for at least 4800s.
    if (options.per_core && duration && *duration > 0 && options.core_time_ms) {
        const std::uint64_t cycle_ms = *options.core_time_ms * options.per_core_list.size();
        if (*duration < cycle_ms) {
            return "--duration " + seconds_text(*duration) + " is shorter than one cycle of --per-core, " +
                   std::to_string(options.per_core_list.size()) + " processors of --core-time " +
                   seconds_text(*options.core_time_ms) + ": give at least --duration " + seconds_text(cycle_ms) +
                   ", or leave it out for one cycle";
        }
    }
    return std::nullopt;
}
