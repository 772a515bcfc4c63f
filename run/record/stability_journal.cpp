/*
 * Reads the event lines of a stopped run back into a journal, and later merges that journal into
 * the outcome of the part that resumed it. Reading goes line by line with the state of the current
 * part in local variables; a "resume" line or the end of the text adds that state to the journal's
 * totals. Within a part a later turn's end replaces the earlier figures, while between parts
 * figures are summed. The merge adds to the outcome in place, so it must run once for an outcome.
 */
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

// The inverse of options_json() in stability_json.cpp: key names, units and the words for the load
// must stay in step between the two. A missing key takes the fallback given here.
StabilityOptions options_of(const Json& json) {
    StabilityOptions options;
    options.duration_ms = milliseconds(json.value("duration_s", Json()));
    const Json& per_core = json.value("per_core", Json());
    // An array, even an empty one, marks a per-core run; null or a missing key marks an all-core
    // one, which read_journal() refuses in the end.
    options.per_core = per_core.is_array();
    if (options.per_core) options.per_core_list = per_core.get<std::vector<int>>();
    options.core_time_ms = milliseconds(json.value("core_time_s", Json()));
    const std::string load = json.value("load", "steady");
    // A word other than "bursty" or "light" is read as steady.
    options.load = load == "bursty" ? LoadShape::Bursty : load == "light" ? LoadShape::Light : LoadShape::Steady;
    options.stop_on_error = json.value("stop_on_error", false);
    options.skip_failed = json.value("skip_failed", false);
    options.inject_fault = json.value("inject_fault", std::vector<int>{});
    if (json.contains("kernels")) options.kernels = json["kernels"].get<std::vector<std::string>>();
    options.kernel_time_ms = milliseconds(json.value("kernel_time_s", Json()));
    options.hang_after_ms = milliseconds(json.value("hang_after_s", Json())).value_or(kDefaultHangAfterMs);
    const Json& inject_kernel = json.value("inject_kernel", Json());
    if (inject_kernel.is_string()) options.inject_kernel = inject_kernel.get<std::string>();
    return options;
}

// Missing and null both mean that there is no figure. The contains() test has to come first,
// because operator[] on a const object requires the key to exist.
template <class T>
std::optional<T> optional_of(const Json& json, const char* key) {
    if (!json.contains(key) || json[key].is_null()) return std::nullopt;
    return json[key].get<T>();
}

// A turn's end as its processor's table row in its part, so far.
StabilityJournal::Tally tally_of(const Json& event) {
    // When the event has work time, the rate is left unset here: add_row() works it out from the
    // summed times and iterations.
    StabilityJournal::Tally tally;
    ProcessorTally& row = tally.row;
    row.processor = event.value("processor", -1);
    row.rows_checked = event.value("rows_checked", std::uint64_t{0});
    row.miscounts = event.value("miscounts", std::uint64_t{0});
    row.passes = event.value("passes", std::uint64_t{0});
    row.views_elsewhere = event.value("views_elsewhere", std::uint64_t{0});
    row.work_us = event.value("work_us", std::uint64_t{0});
    row.work_iterations = event.value("work_iterations", std::uint64_t{0});
    row.highest_khz = optional_of<std::uint64_t>(event, "highest_khz");
    row.highest_celsius = optional_of<double>(event, "highest_celsius");
    row.machine_checks = optional_of<std::uint64_t>(event, "machine_checks");
    // A journal without the turns' times and iterations: the turn's own rate.
    if (row.work_us == 0 && event.contains("m_iterations_per_s") && event["m_iterations_per_s"].get<double>() > 0)
        row.m_iterations_per_s = event["m_iterations_per_s"].get<double>();
    for (const Json& kernel : event.value("kernels", Json::array()))
        tally.kernels.push_back({kernel.value("kernel", ""), kernel.value("rows_checked", std::uint64_t{0}),
                                 kernel.value("miscounts", std::uint64_t{0})});
    return tally;
}

// No value is kept apart from zero: none and 3 give 3, 2 and 3 give 5, and none with none stays
// none.
template <class T>
void add_optional(std::optional<T>& into, const std::optional<T>& more) {
    if (more) into = into.value_or(T{}) + *more;
}
// The first reading is taken as it is rather than compared with zero, so a lone reading of -5
// stays -5.
template <class T>
void keep_highest(std::optional<T>& into, const std::optional<T>& more) {
    if (more) into = into ? std::max(*into, *more) : *more;
}

// Two parts' rows of one processor as one: counts and times add up, the highest stays; the
// mix's kernels apart.
void add_row(ProcessorTally& row, const ProcessorTally& more) {
    row.rows_checked += more.rows_checked;
    row.miscounts += more.miscounts;
    row.passes += more.passes;
    row.views_elsewhere += more.views_elsewhere;
    row.work_us += more.work_us;
    row.work_iterations += more.work_iterations;
    // The rate comes from the sums, not from averaging the two rates. Iterations per microsecond
    // equal millions per second: 300 million in 2 s and 100 million in 1 s give 400 / 3 = 133.3,
    // where the average of 150 and 100 would be 125. Without any work time, the later part's own
    // rate stands.
    if (row.work_us > 0) row.m_iterations_per_s = static_cast<double>(row.work_iterations) / static_cast<double>(row.work_us);
    else if (more.m_iterations_per_s) row.m_iterations_per_s = more.m_iterations_per_s;
    keep_highest(row.highest_khz, more.highest_khz);
    keep_highest(row.highest_celsius, more.highest_celsius);
    add_optional(row.machine_checks, more.machine_checks);
}

// Kernels are matched by name, not by position, and one not yet in the sum is appended.
void add_tally(StabilityJournal::Tally& into, const StabilityJournal::Tally& more) {
    add_row(into.row, more.row);
    for (const StabilityJournal::KernelCount& kernel : more.kernels) {
        auto found = std::find_if(into.kernels.begin(), into.kernels.end(),
                                  [&](const StabilityJournal::KernelCount& k) { return k.kernel == kernel.kernel; });
        if (found == into.kernels.end()) {
            into.kernels.push_back(kernel);
        } else {
            found->rows_checked += kernel.rows_checked;
            found->miscounts += kernel.miscounts;
        }
    }
}

// Finds the processor's tally or appends an empty one, which keeps the order first used. The
// reference holds only until the next append to the same vector.
StabilityJournal::Tally& tally_in(std::vector<StabilityJournal::Tally>& tallies, int processor) {
    for (StabilityJournal::Tally& tally : tallies)
        if (tally.row.processor == processor) return tally;
    StabilityJournal::Tally& tally = tallies.emplace_back();
    tally.row.processor = processor;
    return tally;
}

// "2026-12-25T16:01:05.211Z" as milliseconds since 1970, as utc_text() writes it.
std::optional<std::int64_t> utc_ms(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    char end = 0;
    // All eight conversions must succeed, the last being the character after the milliseconds: a
    // text that breaks off before its Z yields seven and is refused.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c", &year, &month, &day, &hour, &minute, &second, &ms,
                    &end) != 8 || end != 'Z' || month < 1 || month > 12)
        return std::nullopt;
    // Days since 1970-01-01 of a proleptic Gregorian date.
    const int y = year - (month <= 2 ? 1 : 0);
    // Rounds down for negative years too, which keeps year_of_era between 0 and 399.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int year_of_era = y - era * 400;
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: April gives
    // 155 / 5 = 31, December 1379 / 5 = 275. So 25 December is day 275 + 24 = 299.
    const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01 itself: era 4 gives 584388, day_of_era is 135080, and the sum less 719468 is 0.
    const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + day_of_era - 719468;
    return ((days * 24 + hour) * 60 + minute) * 60'000 + second * 1000 + ms;
}

}  // namespace

std::variant<StabilityJournal, std::string> read_journal(const std::string& text) {
    StabilityJournal journal;
    std::optional<StoppedTurn> open;  // the turn begun and not ended in the part being read
    double part_start_s = 0;
    // Running totals of the part, overwritten by each turn's end and added to the journal only
    // when the part closes.
    std::uint64_t part_passes = 0, part_iterations = 0;
    // Each processor's row in the part being read, as its last turn's end gave it.
    std::vector<StabilityJournal::Tally> part_tallies;
    std::string kernel_now;  // the mix's kernel rendering
    // The cycle and the place in the --per-core list of the last turn begun.
    std::uint64_t cycle = 1;
    // Empty until a turn of a listed processor begins; the resume point is then the start of the
    // list.
    std::optional<std::size_t> last_place;
    bool started = false;
    // Adds the current part to the journal and clears it for the next one. A turn still open here
    // had no end line, so it goes to the stopped ones. Times: a part from 0 to 100 s, then one
    // resumed at 500 whose last line is at 560, give 100 + 60 = 160 s worked.
    const auto close_part = [&] {
        if (open) journal.stopped.push_back(*open);
        open.reset();
        journal.passes += part_passes;
        journal.iterations += part_iterations;
        journal.worked_s += journal.last_s - part_start_s;
        part_passes = part_iterations = 0;
        for (const StabilityJournal::Tally& tally : part_tallies) add_tally(tally_in(journal.tallies, tally.row.processor), tally);
        part_tallies.clear();
    };
    std::size_t at = 0;
    int line_number = 0;
    while (at < text.size()) {
        const std::size_t newline = text.find('\n', at);
        // A line is the last when no newline follows it or when its newline is the text's final
        // byte.
        const bool last = newline == std::string::npos || newline + 1 == text.size();
        const std::string line = text.substr(at, newline == std::string::npos ? std::string::npos : newline - at);
        ++line_number;
        // With false as its third argument parse() returns a discarded value for bad input instead
        // of throwing.
        Json event = Json::parse(line, nullptr, false);
        if (event.is_discarded() || !event.is_object()) {
            // A crash in the middle of a write leaves the last line cut; anything else is not a journal.
            if (last) break;
            return "line " + std::to_string(line_number) + " is not a JSON object: not an events file";
        }
        at = newline == std::string::npos ? text.size() : newline + 1;
        // Moves on only past lines that have their newline: two lines of 50 bytes each and a cut
        // one of 20 leave it at 100.
        journal.whole_bytes = newline == std::string::npos ? journal.whole_bytes : at;
        if (newline == std::string::npos) break;  // whole JSON but cut before its newline: taken as cut
        const std::string name = event.value("event", "");
        const double seconds = event.value("time_s", 0.0);
        // The lines after the start rely on what it gives: turns look up the --per-core list, and
        // intervals fall back on the run's kernel.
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
            // Has to come before part_start_s and last_s take the resume's time, since the closing
            // part's duration is their difference.
            close_part();
            part_start_s = seconds;
            ++journal.parts;
        }
        // A line stamped earlier than one before it does not shorten the part.
        journal.last_s = std::max(journal.last_s, seconds);
        if (name == "core" && event.value("turn", "") == "begin") {
            // Held as a possible stopped turn: intervals fill in how far it came, and the turn's
            // end line discards it. A view of -1 means none is known yet.
            open = StoppedTurn{event.value("processor", -1), seconds, std::nullopt, -1, 0, {}};
            journal.turns.push_back({open->processor, journal.kernel, seconds, std::nullopt, std::nullopt});
            cycle = event.value("cycle", std::uint64_t{1});
            const std::vector<int>& list = journal.options.per_core_list;
            const auto place = std::find(list.begin(), list.end(), open->processor);
            // The place in the list, not the processor's number, is what the resume point is built
            // from. An unlisted processor leaves the earlier place standing.
            if (place != list.end()) last_place = static_cast<std::size_t>(place - list.begin());
        } else if (name == "kernel") {
            kernel_now = event.value("kernel", "");
            journal.kernel_turns.push_back({kernel_now, seconds});
            if (open) open->kernel = kernel_now;
        } else if (name == "stopped") {
            // The turn stays open: unless its end line follows, it is listed among the stopped
            // turns as well as here.
            journal.hung.push_back(
                {event.value("processor", -1), seconds, event.value("view", 0), event.value("pass", std::uint64_t{0})});
        } else if (name == "gap") {
            journal.gaps_ms.push_back(event.value("gap_ms", std::uint32_t{0}));
        } else if (name == "core") {
            // A "core" line whose turn is not "begin" is taken as a turn's end.
            StabilityJournal::Turn turn;
            turn.processor = event.value("processor", -1);
            turn.rows_checked = event.value("rows_checked", std::uint64_t{0});
            turn.miscounts = event.value("miscounts", std::uint64_t{0});
            if (event.contains("m_iterations_per_s") && event["m_iterations_per_s"].get<double>() > 0)
                turn.m_iterations_per_s = event["m_iterations_per_s"].get<double>();
            journal.ended.push_back(turn);
            if (event.contains("rows_checked")) {
                StabilityJournal::Tally& tally = tally_in(part_tallies, turn.processor);
                // Replaced, not added to: with 100 rows checked at a processor's first end and 250
                // at its second, the part's count is 250.
                tally = tally_of(event);
            }
            // Only the turn begun last is completed, and only if it is this processor's and has no
            // end yet.
            if (!journal.turns.empty() && journal.turns.back().processor == turn.processor && !journal.turns.back().end_s) {
                journal.turns.back().end_s = seconds;
                journal.turns.back().m_iterations_per_s = turn.m_iterations_per_s;
            }
            // A line without these keys leaves the totals of the turn before in place.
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
            interval.kernel = event.value("kernel", journal.kernel);
            for (const Json& reading : event.value("processors", Json::array())) {
                ProcessorReading& read = interval.processors.emplace_back();
                read.processor = reading.value("processor", -1);
                if (reading.contains("khz") && reading["khz"].is_number()) read.khz = reading["khz"].get<std::uint64_t>();
                if (reading.contains("celsius") && reading["celsius"].is_number()) read.celsius = reading["celsius"].get<double>();
            }
            // Each interval overwrites the one before, so a stopped turn keeps the last sign of
            // how far it came.
            if (open) {
                open->interval_s = seconds;
                open->view = event.contains("view") && event["view"].is_number() ? event["view"].get<int>() : -1;
                open->pass = event.value("pass", std::uint64_t{0});
            }
        } else if (name == "miscount") {
            RowMiscount miscount;
            miscount.processor = event.value("processor", -1);
            const Json& moved = event.value("moved_to", Json());
            // A null "moved_to" means that the thread stayed, which a miscount expresses by the
            // same processor before and after.
            miscount.processor_after = moved.is_number() ? moved.get<int>() : miscount.processor;
            miscount.view = event.value("view", 0);
            miscount.row = event.value("row", 0);
            miscount.pass = event.value("pass", std::uint64_t{0});
            miscount.expected = event.value("expected", std::uint32_t{0});
            miscount.counted = event.value("counted", std::uint32_t{0});
            miscount.seconds = seconds;
            miscount.injected = event.value("injected", false);
            journal.miscounts.push_back(miscount);
            // Pushed for every miscount, even as "", because add_earlier_parts() pairs the two
            // vectors by index.
            journal.miscount_kernels.push_back(event.value("kernel", ""));
        }
    }
    // Reached for an empty text and for one whose only line was cut.
    if (!started) return "it holds no whole line: not an events file";
    // No "resume" line follows the last part, so it is closed here, before its tallies, stopped
    // turns and time are used below.
    close_part();
    const StabilityOptions& options = journal.options;
    if (!options.per_core) return "its run is all-core: only a --per-core run has turns to resume";
    // The next part goes on after the last turn begun, in its cycle: the turns keep their order.
    StabilityResumePoint& point = journal.resume_point;
    point.cycle = cycle;
    // The processor the run stopped in is passed over: with the list 0, 2, 4 and a stop in 2, next
    // is 2 and 4 remains. After a stop in the last one, next equals the list's size and nothing
    // remains.
    point.next = last_place ? *last_place + 1 : 0;
    const std::vector<int>& list = options.per_core_list;
    journal.remaining.assign(list.begin() + static_cast<std::ptrdiff_t>(std::min(point.next, list.size())), list.end());
    for (const HungTurn& turn : journal.hung) point.hung.push_back(turn.processor);
    for (const StabilityJournal::Tally& tally : journal.tallies)
        if (tally.row.miscounts > 0) point.failed.push_back(tally.row.processor);
    // A processor that stopped a turn counts as failed like one with miscounts, and is named twice
    // if it did both.
    for (const StoppedTurn& turn : journal.stopped) point.failed.push_back(turn.processor);
    point.worked_ms = static_cast<std::uint64_t>(journal.worked_s * 1000 + 0.5);
    return journal;
}

// The order of the steps matters. This part's own rows and untested list are read before they are
// replaced, and the new untested list is made last, from the merged rows, stopped turns and hung
// turns.
void add_earlier_parts(StabilityOutcome& outcome, const StabilityJournal& journal, double offset_s,
                       const std::function<ProcessorPlace(int)>& place_of) {
    // The mix's own names for the kernels the journal names.
    const auto kernel_named = [&outcome](const std::string& name) -> const char* {
        for (const char* kernel : outcome.kernels)
            if (name == kernel) return kernel;
        return nullptr;
    };
    // Shifted before the earlier miscounts are put in front, so that those keep their times and
    // passes. With an offset of 500 s and 40 earlier passes, a miscount at 12 s in pass 3 becomes
    // 512 s and pass 43.
    for (RowMiscount& miscount : outcome.miscounts) {
        miscount.seconds += offset_s;
        miscount.pass += journal.passes;
    }
    std::vector<RowMiscount> earlier_miscounts = journal.miscounts;
    for (std::size_t i = 0; i < earlier_miscounts.size() && i < journal.miscount_kernels.size(); ++i)
        earlier_miscounts[i].kernel = kernel_named(journal.miscount_kernels[i]);
    outcome.miscounts.insert(outcome.miscounts.begin(), earlier_miscounts.begin(), earlier_miscounts.end());

    // Whether each processor was tested by this part alone, before its row takes the earlier ones'.
    const auto part_untested = [&outcome](int processor) {
        return std::find(outcome.untested.begin(), outcome.untested.end(), processor) != outcome.untested.end();
    };
    std::map<int, bool> own_rows;  // a view of its own in some part
    std::map<int, std::uint64_t> elsewhere;
    for (const ProcessorTally& tally : outcome.processors) {
        // An untested processor with views run elsewhere did have a turn, so it is not counted as
        // one without views.
        own_rows[tally.processor] = !part_untested(tally.processor) || tally.views_elsewhere > 0;
        elsewhere[tally.processor] = tally.views_elsewhere;
    }
    // The earlier parts' rows first, in the order first used, each with this part's added.
    std::vector<ProcessorTally> rows;
    // Finds the processor's row or appends one with its place and a zero count for each kernel, in
    // the outcome's order. The reference holds only until the next append.
    const auto earlier_row = [&](int processor) -> ProcessorTally& {
        for (ProcessorTally& row : rows)
            if (row.processor == processor) return row;
        ProcessorTally& row = rows.emplace_back();
        row.processor = processor;
        row.place = place_of(processor);
        for (const char* kernel : outcome.kernels) row.kernels.push_back({kernel, 0, 0});
        return row;
    };
    for (const StabilityJournal::Tally& tally : journal.tallies) {
        ProcessorTally& row = earlier_row(tally.row.processor);
        const ProcessorPlace place = row.place;
        std::vector<KernelTally> kernels = row.kernels;
        // Overwrites the whole row; the journal's row has neither a place nor kernels, which is
        // why both are saved before and put back after.
        row = tally.row;
        row.place = place;
        for (const StabilityJournal::KernelCount& count : tally.kernels)
            for (KernelTally& kernel : kernels)
                if (count.kernel == kernel.kernel) kernel = {kernel.kernel, count.rows_checked, count.miscounts};
        row.kernels = kernels;
        // A rate from an earlier part is taken as the sign that the processor ran views of its own
        // there.
        own_rows[row.processor] = own_rows[row.processor] || row.m_iterations_per_s.has_value();
        elsewhere[row.processor] += row.views_elsewhere;
    }
    // Gives a processor a row, with zero counts, even if none of its turns ever ended.
    for (const StoppedTurn& turn : journal.stopped) earlier_row(turn.processor);
    for (const ProcessorTally& part : outcome.processors) {
        // Asked before earlier_row(), which would append the missing row and make the answer
        // always yes.
        const bool earlier = std::any_of(rows.begin(), rows.end(), [&](const ProcessorTally& row) { return row.processor == part.processor; });
        ProcessorTally& row = earlier_row(part.processor);
        if (!earlier) {
            row = part;
            continue;
        }
        add_row(row, part);
        // Added by position, so this part's tallies must list the kernels in the order of
        // outcome.kernels.
        for (std::size_t k = 0; k < row.kernels.size() && k < part.kernels.size(); ++k) {
            row.kernels[k].rows_checked += part.kernels[k].rows_checked;
            row.kernels[k].miscounts += part.kernels[k].miscounts;
        }
    }
    outcome.processors = rows;
    outcome.passes += journal.passes;
    outcome.iterations += journal.iterations;
    // Only time worked is added; the time between a stop and its resume is not in worked_s.
    outcome.elapsed_us += static_cast<std::uint64_t>(journal.worked_s * 1e6 + 0.5);
    outcome.listed = journal.options.per_core_list.size();
    outcome.start_utc_ms = journal.start_utc_ms;
    outcome.stopped = journal.stopped;
    // The untested list below reads the merged hung and stopped turns, so both must be set by now.
    outcome.hung.insert(outcome.hung.begin(), journal.hung.begin(), journal.hung.end());

    // Untested over the whole run: no view of its own in any part, or one of its views run
    // elsewhere in any; a processor the machine stopped in, or that stopped making progress, is
    // named as that instead.
    const auto stopped = [&outcome](int processor) {
        return std::any_of(outcome.stopped.begin(), outcome.stopped.end(), [&](const StoppedTurn& t) { return t.processor == processor; }) ||
               std::any_of(outcome.hung.begin(), outcome.hung.end(), [&](const HungTurn& t) { return t.processor == processor; });
    };
    std::vector<int> untested;
    // Goes through the run's full list: a processor whose turn never came has no map entry,
    // operator[] gives it false and 0, and it is named as untested.
    for (const int processor : journal.options.per_core_list) {
        if (stopped(processor)) continue;
        if (!own_rows[processor] || elsewhere[processor] > 0) untested.push_back(processor);
    }
    outcome.untested = untested;
}
