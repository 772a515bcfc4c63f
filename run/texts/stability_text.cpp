/*
 * Turns the progress and the outcome of a stability run into text: single lines for events while
 * it runs, then a table, a summary and a line for each failure. The closing texts draw on one
 * StabilityOutcome: the tallies give counts and places by processor, the lists of miscounts,
 * stopped turns and hung turns give the single events. Values that may be absent show as "-" in
 * the table and as "?" where a core or package is named. Nothing is kept between calls.
 */
#include "run/texts/stability_text.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "platform/wall_clock.h"
#include "run/texts/stability_verdict.h"

namespace {

// Formats twice: the first snprintf has no buffer and only returns the length, the second writes.
// size() + 1 lets snprintf put its zero on the string's own terminator; with size() alone the last
// character would be lost.
std::string printed(const char* format, auto... values) {
    const int size = std::snprintf(nullptr, 0, format, values...);
    std::string text(static_cast<std::size_t>(size), '\0');
    std::snprintf(text.data(), text.size() + 1, format, values...);
    return text;
}

// With neither number known the brackets are left out; with one known the other shows as "?", as
// in " (core 3, package ?)".
std::string place_text(const ProcessorPlace& place) {
    if (!place.core && !place.package) return "";
    return " (core " + (place.core ? std::to_string(*place.core) : "?") + ", package " +
           (place.package ? std::to_string(*place.package) : "?") + ")";
}

// text is called only when value holds something, so the callers' lambdas can dereference the same
// optional without a check.
std::string optional_text(const auto& value, const std::function<std::string()>& text) {
    return value ? text() : "-";
}

std::string clock_text(double seconds) {
    // The cast drops the fraction, and hours are not folded into days: 3725.9 becomes 3725, hence
    // 1, 62 % 60 = 2 and 5, printed "1:02:05".
    const auto whole = static_cast<unsigned long long>(seconds);
    return printed("%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60, whole % 60);
}

}  // namespace

std::string progress_text(const StabilityProgress& progress) {
    const auto whole = static_cast<std::uint64_t>(progress.seconds);
    std::string text = clock_text(static_cast<double>(whole)) +
                       printed(" elapsed, %llu passes, %llu miscounts, %.1f M iterations/s",
                               static_cast<unsigned long long>(progress.passes),
                               static_cast<unsigned long long>(progress.miscounts), progress.m_iterations_per_s);
    if (progress.processor) text += ", processor " + std::to_string(*progress.processor);
    if (progress.kernel != nullptr) text += ", " + std::string(progress.kernel);
    // Without a turn (0) neither the cycle nor the times left are given, even if run_left_s is
    // set.
    if (progress.turn > 0) {
        text += printed(", turn %d of %d", progress.turn, progress.turns);
        // An empty cycles also differs from 1, so a run without a set number prints "cycle 3" and
        // one of five "cycle 3 of 5"; a single cycle is not mentioned.
        if (progress.cycles != 1)
            text += ", cycle " + std::to_string(progress.cycle) + (progress.cycles ? " of " + std::to_string(*progress.cycles) : "");
        text += ", " + clock_text(progress.turn_left_s) + " left of the turn";
        if (progress.run_left_s) text += ", " + clock_text(*progress.run_left_s) + " of the run";
    }
    return text;
}

std::string miscount_line(const char* program, const RowMiscount& miscount, const ProcessorPlace& place) {
    const std::string under = miscount.kernel != nullptr ? std::string(" under ") + miscount.kernel : "";
    std::string text = printed("%s: miscount on processor %d%s%s: view %d, row %d, pass %llu: counted %u, expected %u, "
                               "at %.3f s",
                               program, miscount.processor, place_text(place).c_str(), under.c_str(), miscount.view, miscount.row,
                               static_cast<unsigned long long>(miscount.pass), miscount.counted, miscount.expected,
                               miscount.seconds);
    // The line counts the row against miscount.processor; after a move the second processor is
    // named too, because the row was not tied to one processor.
    if (miscount.moved()) text += " (the worker moved to processor " + std::to_string(miscount.processor_after) + " during the row)";
    if (miscount.injected) text += " (injected)";
    return text;
}

std::string processor_lost_line(const char* program, double seconds, int processor, bool pin_failed) {
    return printed("%s: processor %d lost at %.3f s: %s; the rows meant for it ran elsewhere and do not count for it",
                   program, processor, seconds,
                   pin_failed ? "its worker could not be pinned to it (offline?)" : "its worker was moved off it");
}

std::string processor_stopped_line(const char* program, const HungTurn& stopped) {
    // A negative processor stands for a worker that was not pinned, so no number is printed.
    const std::string who = stopped.processor >= 0 ? printed("processor %d", stopped.processor) : std::string("an unpinned worker");
    return printed("%s: %s stopped making progress during its turn, at %.3f s (view %d, pass %llu); its worker is left "
                   "running there",
                   program, who.c_str(), stopped.seconds, stopped.view, static_cast<unsigned long long>(stopped.pass));
}

std::string processor_table(const StabilityOutcome& outcome) {
    struct Column {
        const char* heading;
        std::function<std::string(const ProcessorTally&)> cell;
        bool shown;
    };
    // Must be settled before the columns are built, since each Column copies its flag. One
    // processor with a value is enough to show the column; the others then get "-".
    bool rates = false, clocks = false, temperatures = false, checks = false;
    for (const ProcessorTally& tally : outcome.processors) {
        rates |= tally.m_iterations_per_s.has_value();
        clocks |= tally.highest_khz.has_value();
        temperatures |= tally.highest_celsius.has_value();
        checks |= tally.machine_checks.has_value();
    }
    const auto number = [](std::uint64_t value) { return std::to_string(value); };
    // The insertion further down counts on "miscounts" staying the fifth column. The clock is
    // divided as an integer, so 4699999 kHz shows as 4699 MHz.
    std::vector<Column> columns = {
        {"processor", [](const ProcessorTally& t) { return std::to_string(t.processor); }, true},
        {"core", [](const ProcessorTally& t) { return optional_text(t.place.core, [&] { return std::to_string(*t.place.core); }); }, true},
        {"package", [](const ProcessorTally& t) { return optional_text(t.place.package, [&] { return std::to_string(*t.place.package); }); }, true},
        {"rows checked", [&](const ProcessorTally& t) { return number(t.rows_checked); }, true},
        {"miscounts", [&](const ProcessorTally& t) { return number(t.miscounts); }, true},
        {"M iterations/s", [](const ProcessorTally& t) { return optional_text(t.m_iterations_per_s, [&] { return printed("%.1f", *t.m_iterations_per_s); }); }, rates},
        {"highest MHz", [](const ProcessorTally& t) { return optional_text(t.highest_khz, [&] { return std::to_string(*t.highest_khz / 1000); }); }, clocks},
        {"highest C", [](const ProcessorTally& t) { return optional_text(t.highest_celsius, [&] { return printed("%.1f", *t.highest_celsius); }); }, temperatures},
        {"machine checks", [](const ProcessorTally& t) { return optional_text(t.machine_checks, [&] { return std::to_string(*t.machine_checks); }); }, checks},
    };
    // The mix: each kernel's miscounts beside the row's total, in the mix's order.
    std::vector<std::string> kernel_headings;
    // Filled completely before any c_str() is taken: a Column keeps only the pointer, and a later
    // push_back could move the strings and leave it dangling. The vector must also live until the
    // headings are copied into cells.
    for (const char* kernel : outcome.kernels) kernel_headings.push_back(std::string(kernel) + " miscounts");
    for (std::size_t k = 0; k < outcome.kernels.size(); ++k) {
        // Five columns come before the mix, so kernel k lands at 5 + k: the first right after
        // "miscounts", the second at 6.
        columns.insert(columns.begin() + 5 + static_cast<std::ptrdiff_t>(k),
                       {kernel_headings[k].c_str(),
                        [k](const ProcessorTally& t) {
                            // A tally with fewer kernels than the outcome shows "-" instead of
                            // being read past its end.
                            return k < t.kernels.size() ? std::to_string(t.kernels[k].miscounts) : std::string("-");
                        },
                        true});
    }
    // Per-core: the fastest first, those without a rate after them in the order used.
    std::vector<ProcessorTally> rows = outcome.processors;
    if (outcome.per_core) {
        // A missing rate compares as -1, below a rate of 0, and the stable sort keeps equal keys
        // in their order: 880, none, 910 becomes 910, 880, none.
        std::stable_sort(rows.begin(), rows.end(), [](const ProcessorTally& a, const ProcessorTally& b) {
            return a.m_iterations_per_s.value_or(-1.0) > b.m_iterations_per_s.value_or(-1.0);
        });
    }
    // Row 0 holds the headings and row i + 1 the processor rows[i]. Text is built only afterwards,
    // because a column's width is not known until its last cell is.
    std::vector<std::vector<std::string>> cells(rows.size() + 1);
    std::vector<std::size_t> widths;
    for (const Column& column : columns) {
        if (!column.shown) continue;
        std::size_t width = std::string(column.heading).size();
        cells[0].push_back(column.heading);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            cells[i + 1].push_back(column.cell(rows[i]));
            width = std::max(width, cells[i + 1].back().size());
        }
        // Pushed for shown columns only, like the cells, so index c means the same column in both.
        // Each width is the largest in its column, so the unsigned widths[c] - size() below cannot
        // wrap round.
        widths.push_back(width);
    }
    std::string text;
    // Blanks go on the left, so that numbers line up at the right: under "processor", 9 wide, the
    // cell "12" gets seven.
    for (const auto& line : cells) {
        std::string out;
        for (std::size_t c = 0; c < line.size(); ++c)
            out += (c == 0 ? "" : "  ") + std::string(widths[c] - line[c].size(), ' ') + line[c];
        text += out + "\n";
    }
    return text;
}

std::string stability_summary(const char* program, const StabilityOutcome& outcome) {
    std::uint64_t rows = 0;
    for (const ProcessorTally& tally : outcome.processors) rows += tally.rows_checked;
    std::string text = printed("%s: %.1f s, %llu passes, %llu rows checked, %zu miscounts", program,
                               static_cast<double>(outcome.elapsed_us) / 1e6,
                               static_cast<unsigned long long>(outcome.passes), static_cast<unsigned long long>(rows),
                               outcome.miscounts.size());
    if (outcome.pass_mismatches > 0)
        text += printed(", %llu pass totals miscounted", static_cast<unsigned long long>(outcome.pass_mismatches));
    if (outcome.end == StabilityEnd::Interrupted) {
        text += ", interrupted by signal " + std::to_string(outcome.signal);
        // Held to listed because the sizes are unsigned and a longer untested list would make the
        // subtraction wrap round; 16 listed with 4 untested gives "with 12 of the 16".
        const std::size_t untested = std::min(outcome.untested.size(), outcome.listed);
        text += printed(" with %zu of the %zu listed processors tested", outcome.listed - untested, outcome.listed);
    }
    if (outcome.end == StabilityEnd::StoppedAtError) text += ", stopped at the first miscount (--stop-on-error)";
    if (outcome.end == StabilityEnd::WorkerNotCreated) text += ", ended: a worker thread could not be created";
    if (outcome.end == StabilityEnd::OutOfMemory) text += ", ended: out of memory";
    if (outcome.end == StabilityEnd::Hung) text += ", ended: a view stopped making progress";
    return text;
}

namespace {

std::string place_part(const std::optional<int>& value) { return value ? std::to_string(*value) : std::string("?"); }

}  // namespace

// The lines come in three groups: processors with miscounts, turns under way when the machine
// stopped, then hung turns. A processor can have a line in more than one group; with no failure
// the result is empty.
std::vector<std::string> failure_lines(const char* program, const char* kernel, const StabilityOutcome& outcome) {
    std::vector<std::string> lines;
    for (const ProcessorTally& tally : outcome.processors) {
        if (tally.miscounts == 0) continue;
        // Takes the first entry in the list's order, so "the first at" holds only while
        // outcome.miscounts is kept in the order of time.
        const auto first = std::find_if(outcome.miscounts.begin(), outcome.miscounts.end(),
                                        [&](const RowMiscount& m) { return m.processor == tally.processor; });
        const bool all_injected = std::none_of(outcome.miscounts.begin(), outcome.miscounts.end(), [&](const RowMiscount& m) {
            return m.processor == tally.processor && !m.injected;
        });
        // Under the mix, the kernels it miscounted under, not the program's "mix".
        std::string kernels;
        for (const KernelTally& each : tally.kernels)
            if (each.miscounts > 0) kernels.append(kernels.empty() ? "" : ", ").append(each.kernel);
        // Without a tallied kernel that miscounted, the name the caller gave stands in.
        if (kernels.empty()) kernels = kernel;
        std::string line = printed("%s: processor %d, core %s, package %s, kernel %s: %llu miscount%s%s", program,
                                   tally.processor, place_part(tally.place.core).c_str(), place_part(tally.place.package).c_str(),
                                   kernels.c_str(), static_cast<unsigned long long>(tally.miscounts), tally.miscounts == 1 ? "" : "s",
                                   all_injected ? " (injected)" : "");
        if (first != outcome.miscounts.end()) {
            // seconds counts from the run's start. Adding 0.5 before the cast rounds to the
            // nearest millisecond: 12.3456 s gives 12346.1, so 12346 ms are added to the start.
            const auto at_ms = outcome.start_utc_ms + static_cast<std::int64_t>(first->seconds * 1000 + 0.5);
            line += printed(", the first at %.3f s (%s), view %d, row %d, pass %llu", first->seconds,
                            utc_text(at_ms).c_str(), first->view, first->row, static_cast<unsigned long long>(first->pass));
        }
        lines.push_back(line);
    }
    for (const StoppedTurn& turn : outcome.stopped) {
        // The place is looked up among the tallies by processor number; a turn whose processor has
        // no tally still gets its line, with "?" for core and package.
        const ProcessorPlace place = [&] {
            for (const ProcessorTally& tally : outcome.processors)
                if (tally.processor == turn.processor) return tally.place;
            return ProcessorPlace{};
        }();
        // A turn that recorded no interval is dated by its beginning.
        const double at_s = turn.interval_s.value_or(turn.begin_s);
        lines.push_back(printed("%s: processor %d, core %s, package %s, kernel %s: %s, at %s", program, turn.processor,
                                place_part(place.core).c_str(), place_part(place.package).c_str(),
                                turn.kernel.empty() ? kernel : turn.kernel.c_str(), stopped_text(turn).c_str(),
                                utc_text(outcome.start_utc_ms + static_cast<std::int64_t>(at_s * 1000 + 0.5)).c_str()));
    }
    for (const HungTurn& stopped : outcome.hung) {
        // As for a stopped turn, a missing tally costs only the place, not the line.
        const auto found = std::find_if(outcome.processors.begin(), outcome.processors.end(),
                                        [&](const ProcessorTally& t) { return t.processor == stopped.processor; });
        const ProcessorPlace place = found != outcome.processors.end() ? found->place : ProcessorPlace{};
        const auto at_ms = outcome.start_utc_ms + static_cast<std::int64_t>(stopped.seconds * 1000 + 0.5);
        lines.push_back(printed("%s: processor %d, core %s, package %s, kernel %s: stopped making progress, at %.3f s (%s), "
                                "view %d, pass %llu",
                                program, stopped.processor, place_part(place.core).c_str(), place_part(place.package).c_str(),
                                kernel, stopped.seconds, utc_text(at_ms).c_str(), stopped.view,
                                static_cast<unsigned long long>(stopped.pass)));
    }
    return lines;
}
