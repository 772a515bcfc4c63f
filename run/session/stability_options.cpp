#include "run/session/stability_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>

namespace {

constexpr std::uint64_t kLongestDurationMs = 1000ull * 3600 * 24 * 366;

std::optional<std::uint64_t> digits_value(std::string_view text, std::size_t most_digits) {
    std::uint64_t value = 0;
    if (text.empty() || text.size() > most_digits || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{}) return std::nullopt;
    return value;
}

std::string list_text(const std::vector<int>& ids) {
    std::string text;
    for (const int id : ids) text += (text.empty() ? "" : ", ") + std::to_string(id);
    return text;
}

}  // namespace

std::optional<std::uint64_t> parse_duration(const std::string& text) {
    if (text == "0") return 0;
    if (text.size() < 2) return std::nullopt;
    const char unit = text.back();
    const std::uint64_t unit_ms = unit == 's' ? 1000 : unit == 'm' ? 60'000 : unit == 'h' ? 3'600'000 : 0;
    const std::optional<std::uint64_t> count = digits_value(std::string_view(text).substr(0, text.size() - 1), 9);
    if (unit_ms == 0 || !count || *count * unit_ms > kLongestDurationMs) return std::nullopt;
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
        const auto first = digits_value(item.substr(0, dash), 7);
        const auto last = dash == std::string_view::npos ? first : digits_value(item.substr(dash + 1), 7);
        if (!first || !last || *last < *first) return std::nullopt;
        for (std::uint64_t id = *first; id <= *last; ++id) {
            if (std::find(ids.begin(), ids.end(), static_cast<int>(id)) != ids.end()) return std::nullopt;
            ids.push_back(static_cast<int>(id));
        }
        if (comma == std::string_view::npos) return ids;
        rest = rest.substr(comma + 1);
    }
}

void StabilityCommandLine::add_to(CLI::App& app) {
    duration_option_ = app.add_option("--duration", duration_);
    per_core_option_ = app.add_option("--per-core", per_core_)->expected(0, 1);
    core_time_option_ = app.add_option("--core-time", core_time_);
    load_option_ = app.add_option("--load", load_);
    seed_option_ = app.add_option("--seed", seed_);
    events_option_ = app.add_option("--events", events_);
    for (CLI::Option* option :
         {duration_option_, per_core_option_, core_time_option_, load_option_, seed_option_, events_option_})
        option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    inject_option_ = app.add_option("--inject-fault", inject_);
    app.add_flag("--stop-on-error", stop_on_error_);
}

std::optional<std::string> StabilityCommandLine::read(StabilityOptions& options, bool runs_given,
                                                      bool workers_given) const {
    StabilityOptions read;
    if (duration_option_->count() > 0) {
        read.duration_ms = parse_duration(duration_);
        if (!read.duration_ms) return "--duration: '" + duration_ + "' is not a time like 90s, 10m or 2h (0: until interrupted)";
    }
    if (per_core_option_->count() > 0) {
        read.per_core = true;
        if (!per_core_.empty()) {
            const auto list = parse_visit_list(per_core_);
            if (!list) return "--per-core: '" + per_core_ + "' is not a list of processors like 0-3,8 (each once)";
            read.per_core_list = *list;
        }
    }
    if (core_time_option_->count() > 0) {
        read.core_time_ms = parse_duration(core_time_);
        if (!read.core_time_ms || *read.core_time_ms == 0) return "--core-time: '" + core_time_ + "' is not a time like 90s, 10m or 2h";
    }
    if (load_option_->count() > 0) {
        if (load_ != "steady" && load_ != "bursty") return "--load: '" + load_ + "' is neither steady nor bursty";
        read.load = load_ == "bursty" ? LoadShape::Bursty : LoadShape::Steady;
    }
    if (seed_option_->count() > 0) {
        read.seed = digits_value(seed_, 20);
        if (!read.seed) return "--seed: '" + seed_ + "' is not a whole number from 0 to 2^64 - 1";
    }
    if (events_option_->count() > 0) {
        if (events_.empty()) return "--events needs a file name";
        read.events_path = events_;
    }
    for (const std::string& text : inject_) {
        const auto list = parse_visit_list(text);
        if (!list) return "--inject-fault: '" + text + "' is not a processor number";
        for (const int id : *list) {
            if (std::find(read.inject_fault.begin(), read.inject_fault.end(), id) == read.inject_fault.end())
                read.inject_fault.push_back(id);
        }
    }
    read.stop_on_error = stop_on_error_;

    if (!read.active()) {
        for (const auto& [option, name] : {std::pair{core_time_option_, "--core-time"}, {load_option_, "--load"},
                                           {seed_option_, "--seed"}, {events_option_, "--events"},
                                           {inject_option_, "--inject-fault"}}) {
            if (option->count() > 0) return std::string(name) + " needs --duration or --per-core";
        }
        if (read.stop_on_error) return "--stop-on-error needs --duration or --per-core";
        options = read;
        return std::nullopt;
    }
    if (read.core_time_ms && !read.per_core) return "--core-time needs --per-core";
    if (read.seed && read.load != LoadShape::Bursty) return "--seed needs --load bursty";
    if (runs_given) return "--runs does not go with --duration or --per-core";
    if (workers_given && read.per_core) return "--workers does not go with --per-core (one worker at a time)";
    if (read.per_core && !read.core_time_ms) read.core_time_ms = kDefaultCoreTimeMs;
    options = read;
    return std::nullopt;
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
               list_text(outside) + " (it may use " + list_text(allowed) + ")";
    }
    if (options.per_core && options.per_core_list.empty()) options.per_core_list = allowed;
    const std::vector<int> used = stability_processors(options, worker_processors);
    for (const int id : options.inject_fault) {
        if (std::find(used.begin(), used.end(), id) == used.end())
            return "--inject-fault: processor " + std::to_string(id) + " is not one this run uses (" + list_text(used) + ")";
    }
    return std::nullopt;
}

const char* stability_help_text() {
    return "Stability test (not the standard score; every row is checked):\n"
           "  --duration TIME   passes over the views again and again for TIME (90s,\n"
           "                    10m, 2h; 0: until interrupted)\n"
           "  --per-core [LIST] one worker at a time on each listed processor in turn\n"
           "                    (default: every one this process may use); one cycle\n"
           "                    unless --duration is longer\n"
           "  --core-time TIME  each processor's turn with --per-core (default 60s)\n"
           "  --load steady|bursty  bursty: idle gaps of random length between bursts\n"
           "  --seed N          the bursts' seed (default: a fresh one, recorded)\n"
           "  --stop-on-error   end at the first miscount\n"
           "  --events FILE     JSON Lines as the run goes, synced after a miscount\n"
           "  --inject-fault P  add one to the first row processor P renders in each\n"
           "                    pass, to prove the check (P may be a list)\n"
           "  A table per processor and a verdict follow on stderr; exit code 3 for any\n"
           "  miscount, also after a signal.\n";
}
