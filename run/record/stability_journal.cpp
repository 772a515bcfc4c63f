#include "run/record/stability_journal.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

std::optional<std::uint64_t> milliseconds(const Json& seconds) {
    if (!seconds.is_number()) return std::nullopt;
    return static_cast<std::uint64_t>(seconds.get<double>() * 1000 + 0.5);
}

StabilityOptions options_of(const Json& json) {
    StabilityOptions options;
    options.duration_ms = milliseconds(json.value("duration_s", Json()));
    const Json& per_core = json.value("per_core", Json());
    options.per_core = per_core.is_array();
    if (options.per_core) options.per_core_list = per_core.get<std::vector<int>>();
    options.core_time_ms = milliseconds(json.value("core_time_s", Json()));
    const std::string load = json.value("load", "steady");
    options.load = load == "bursty" ? LoadShape::Bursty : load == "light" ? LoadShape::Light : LoadShape::Steady;
    options.stop_on_error = json.value("stop_on_error", false);
    options.skip_failed = json.value("skip_failed", false);
    options.inject_fault = json.value("inject_fault", std::vector<int>{});
    if (json.contains("kernels")) options.kernels = json["kernels"].get<std::vector<std::string>>();
    return options;
}

// "2026-12-25T16:01:05.211Z" as milliseconds since 1970, as utc_text() writes it.
std::optional<std::int64_t> utc_ms(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    char end = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c", &year, &month, &day, &hour, &minute, &second, &ms,
                    &end) != 8 || end != 'Z' || month < 1 || month > 12)
        return std::nullopt;
    // Days since 1970-01-01 of a proleptic Gregorian date.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int year_of_era = y - era * 400;
    const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + day_of_era - 719468;
    return ((days * 24 + hour) * 60 + minute) * 60'000 + second * 1000 + ms;
}

}  // namespace

std::variant<StabilityJournal, std::string> read_journal(const std::string& text) {
    StabilityJournal journal;
    std::optional<StoppedTurn> open;  // the turn begun and not ended in the part being read
    double part_start_s = 0;
    std::uint64_t part_passes = 0, part_iterations = 0;
    bool started = false;
    const auto close_part = [&] {
        if (open) journal.stopped.push_back(*open);
        open.reset();
        journal.passes += part_passes;
        journal.iterations += part_iterations;
        journal.worked_s += journal.last_s - part_start_s;
        part_passes = part_iterations = 0;
    };
    std::size_t at = 0;
    int line_number = 0;
    while (at < text.size()) {
        const std::size_t newline = text.find('\n', at);
        const bool last = newline == std::string::npos || newline + 1 == text.size();
        const std::string line = text.substr(at, newline == std::string::npos ? std::string::npos : newline - at);
        ++line_number;
        Json event = Json::parse(line, nullptr, false);
        if (event.is_discarded() || !event.is_object()) {
            // A crash in the middle of a write leaves the last line cut; anything else is not a journal.
            if (last) break;
            return "line " + std::to_string(line_number) + " is not a JSON object: not an events file";
        }
        at = newline == std::string::npos ? text.size() : newline + 1;
        journal.whole_bytes = newline == std::string::npos ? journal.whole_bytes : at;
        if (newline == std::string::npos) break;  // whole JSON but cut before its newline: taken as cut
        const std::string name = event.value("event", "");
        const double seconds = event.value("time_s", 0.0);
        if (!started) {
            if (name != "start") return "its first line is not the run's start: not an events file";
            started = true;
            journal.program = event.value("program", "");
            journal.kernel = event.value("kernel", "");
            journal.options = options_of(event.value("options", Json::object()));
            if (event.contains("seed") && event["seed"].is_number_unsigned()) journal.seed = event["seed"].get<std::uint64_t>();
            if (event.contains("utc") && event["utc"].is_string()) {
                const std::optional<std::int64_t> utc = utc_ms(event["utc"].get<std::string>());
                if (!utc) return "its start's \"utc\" is not a time like 2026-12-25T16:01:05.211Z";
                journal.start_utc_ms = *utc;
            }
            continue;
        }
        if (name == "end") return "the run ended; nothing to resume";
        // A part's time runs from its start to its last line: the time to the resume is the stop's.
        if (name == "resume") {
            close_part();
            part_start_s = seconds;
        }
        journal.last_s = std::max(journal.last_s, seconds);
        if (name == "core" && event.value("turn", "") == "begin") {
            open = StoppedTurn{event.value("processor", -1), seconds, std::nullopt, -1, 0};
            journal.turns.push_back({open->processor, journal.kernel, seconds, std::nullopt, std::nullopt});
        } else if (name == "core") {
            StabilityJournal::Turn turn;
            turn.processor = event.value("processor", -1);
            turn.rows_checked = event.value("rows_checked", std::uint64_t{0});
            turn.miscounts = event.value("miscounts", std::uint64_t{0});
            if (event.contains("m_iterations_per_s") && event["m_iterations_per_s"].get<double>() > 0)
                turn.m_iterations_per_s = event["m_iterations_per_s"].get<double>();
            journal.ended.push_back(turn);
            if (!journal.turns.empty() && journal.turns.back().processor == turn.processor && !journal.turns.back().end_s) {
                journal.turns.back().end_s = seconds;
                journal.turns.back().m_iterations_per_s = turn.m_iterations_per_s;
            }
            part_passes = event.value("run_passes", part_passes);
            part_iterations = event.value("run_iterations", part_iterations);
            open.reset();
        } else if (name == "interval") {
            StabilityInterval& interval = journal.intervals.emplace_back();
            interval.time_s = seconds;
            interval.m_iterations_per_s = event.value("m_iterations_per_s", 0.0);
            interval.passes = event.value("passes", std::uint64_t{0});
            interval.miscounts = event.value("miscounts", std::uint64_t{0});
            if (event.contains("processor") && event["processor"].is_number()) interval.processor = event["processor"].get<int>();
            interval.kernel = journal.kernel;
            for (const Json& reading : event.value("processors", Json::array())) {
                ProcessorReading& read = interval.processors.emplace_back();
                read.processor = reading.value("processor", -1);
                if (reading.contains("khz") && reading["khz"].is_number()) read.khz = reading["khz"].get<std::uint64_t>();
                if (reading.contains("celsius") && reading["celsius"].is_number()) read.celsius = reading["celsius"].get<double>();
            }
            if (open) {
                open->interval_s = seconds;
                open->view = event.value("view", -1);
                open->pass = event.value("pass", std::uint64_t{0});
            }
        } else if (name == "miscount") {
            RowMiscount miscount;
            miscount.processor = event.value("processor", -1);
            const Json& moved = event.value("moved_to", Json());
            miscount.processor_after = moved.is_number() ? moved.get<int>() : miscount.processor;
            miscount.view = event.value("view", 0);
            miscount.row = event.value("row", 0);
            miscount.pass = event.value("pass", std::uint64_t{0});
            miscount.expected = event.value("expected", std::uint32_t{0});
            miscount.counted = event.value("counted", std::uint32_t{0});
            miscount.seconds = seconds;
            miscount.injected = event.value("injected", false);
            journal.miscounts.push_back(miscount);
        }
    }
    if (!started) return "it holds no whole line: not an events file";
    close_part();
    const StabilityOptions& options = journal.options;
    if (!options.per_core) return "its run is all-core: only a --per-core run has turns to resume";
    if (options.duration_ms) return "its run has --duration: only a run of one --per-core cycle can be resumed";
    if (!options.kernels.empty()) return "its run is a mix of kernels: only a one-kernel program's run can be resumed";
    for (const int processor : options.per_core_list) {
        const auto is = [processor](const auto& turn) { return turn.processor == processor; };
        if (std::none_of(journal.ended.begin(), journal.ended.end(), is) &&
            std::none_of(journal.stopped.begin(), journal.stopped.end(), is))
            journal.remaining.push_back(processor);
    }
    return journal;
}

void add_earlier_parts(StabilityOutcome& outcome, const StabilityJournal& journal, double offset_s,
                       const std::function<ProcessorPlace(int)>& place_of) {
    for (RowMiscount& miscount : outcome.miscounts) {
        miscount.seconds += offset_s;
        miscount.pass += journal.passes;
    }
    outcome.miscounts.insert(outcome.miscounts.begin(), journal.miscounts.begin(), journal.miscounts.end());
    std::vector<ProcessorTally> earlier;
    const auto add = [&](int processor) -> ProcessorTally& {
        for (ProcessorTally& tally : earlier)
            if (tally.processor == processor) return tally;
        ProcessorTally& tally = earlier.emplace_back();
        tally.processor = processor;
        tally.place = place_of(processor);
        return tally;
    };
    for (const StabilityJournal::Turn& turn : journal.ended) {
        ProcessorTally& tally = add(turn.processor);
        tally.rows_checked = turn.rows_checked;
        tally.miscounts = turn.miscounts;
        tally.m_iterations_per_s = turn.m_iterations_per_s;
    }
    for (const StoppedTurn& turn : journal.stopped) add(turn.processor);
    outcome.processors.insert(outcome.processors.begin(), earlier.begin(), earlier.end());
    outcome.passes += journal.passes;
    outcome.iterations += journal.iterations;
    outcome.elapsed_us += static_cast<std::uint64_t>(journal.worked_s * 1e6 + 0.5);
    outcome.listed = journal.options.per_core_list.size();
    outcome.start_utc_ms = journal.start_utc_ms;
    outcome.stopped = journal.stopped;
}
