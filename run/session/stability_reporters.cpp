/*
 * Turns the reports of a stability run into progress and miscount lines on stderr, and into the
 * journal lines of the events file. On a terminal the progress line stays open between intervals,
 * so whatever else goes to stderr has to end it first. Every journal line passes through one write
 * function, which adds the time stamp, asks for a sync where the caller wants one and reports a
 * failure.
 */
#include "run/session/stability_reporters.h"

#include <cstdio>

namespace {

// Beyond these, miscounts are only counted (the table and the events have them all).
constexpr int kMiscountLines = 20;

}  // namespace

// Clearing the flag makes a second call harmless: no blank line appears.
void StderrReporter::end_open_line() {
    if (line_open_) std::fputs("\n", stderr);
    line_open_ = false;
}

void StderrReporter::interval(const StabilityProgress& progress, const std::vector<ProcessorReading>&) {
    const std::string text = std::string(program_) + ": " + progress_text(progress);
    if (terminal_) {
        // Back to the line's start, then the new text, then an erase to the end, so that a shorter
        // text leaves no tail of the longer one before it.
        std::fprintf(stderr, "\r%s\033[K", text.c_str());
        line_open_ = true;
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    std::fflush(stderr);
}

void StderrReporter::miscount(const RowMiscount& miscount, const ProcessorPlace& place) {
    if (miscounts_said_ > kMiscountLines) return;
    end_open_line();
    // The count goes from 0 to 21: the first 20 miscounts get a line, the 21st gets this note, and
    // later ones return above without disturbing the progress line.
    if (miscounts_said_++ == kMiscountLines) {
        std::fprintf(stderr, "%s: further miscounts are counted, not shown (see the table)\n", program_);
        return;
    }
    std::fprintf(stderr, "%s\n", miscount_line(program_, miscount, place).c_str());
}

void StderrReporter::processor_lost(double seconds, int processor, bool pin_failed) {
    end_open_line();
    std::fprintf(stderr, "%s\n", processor_lost_line(program_, seconds, processor, pin_failed).c_str());
}

void StderrReporter::processor_stopped(const HungTurn& stopped) {
    end_open_line();
    std::fprintf(stderr, "%s\n", processor_stopped_line(program_, stopped).c_str());
}

void StderrReporter::close() { end_open_line(); }

void EventsReporter::write(const std::string& event, bool sync) {
    const std::string line = start_utc_ms_ ? with_utc(event, *start_utc_ms_, offset_s_) : event;
    std::string error;
    const bool written = file_->append(line, sync, error);
    if (written && on_written_ != nullptr) on_written_(line, sync);
    // A failure with no error text is passed over silently.
    if (written || !error_.empty()) return;
    error_ = "the events could not be written to '" + path_ + "': " + error;
    if (before_saying_) before_saying_();
    std::fprintf(stderr, "%s: error: %s; the run goes on without them\n", program_, error_.c_str());
}

void EventsReporter::finish(double seconds) {
    const std::vector<std::string> lines = further_.events(seconds);
    // Only the last summary asks for a sync; with no summaries nothing is written.
    for (std::size_t i = 0; i < lines.size(); ++i) write(lines[i], i + 1 == lines.size());
}

void EventsReporter::interval(const StabilityProgress& progress, const std::vector<ProcessorReading>& readings) {
    write(interval_event(progress, readings), false);
}

void EventsReporter::turn_begins(double seconds, int processor) {
    write(core_event(seconds, processor, std::nullopt, std::nullopt, cycle_), true);
}

// Synced too: a crash just after it must not leave this turn looking unfinished.
void EventsReporter::turn_ends(double seconds, int processor, double m_iterations_per_s) {
    // The tally has to arrive through turn_tally() before this call; it is then cleared so that it
    // cannot show up in a later turn's line.
    write(core_event(seconds, processor, m_iterations_per_s, tally_, cycle_), true);
    tally_.reset();
}

void EventsReporter::processor_lost(double seconds, int processor, bool pin_failed) {
    write(processor_lost_event(seconds, processor, pin_failed), false);
}

// Synced: what a hang leaves in the journal must survive the machine's end that may follow.
void EventsReporter::processor_stopped(const HungTurn& stopped) { write(processor_stopped_event(stopped), true); }

void EventsReporter::gap(double seconds, std::uint32_t gap_ms) { write(gap_event(seconds, gap_ms), false); }

void EventsReporter::kernel_begins(double seconds, const char* kernel) { write(kernel_event(seconds, kernel), false); }

void EventsReporter::miscount(const RowMiscount& miscount, const ProcessorPlace& place) {
    // With miscount_details_ at 2, the third miscount is the first to go to the summaries, which
    // stay in memory until finish().
    if (miscounts_++ < miscount_details_) {
        write(miscount_event(miscount, place), true);
    } else {
        further_.add(miscount);
    }
}
