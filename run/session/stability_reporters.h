#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/event_file.h"
#include "run/drive/stability_driver.h"
#include "run/record/stability_json.h"
#include "run/texts/stability_text.h"

// stderr as the run goes: a progress line each interval (redrawn in place on a terminal, one
// line each otherwise) and one line per miscount, the first few of them.
class StderrReporter : public StabilityReporter {
public:
    StderrReporter(const char* program, bool terminal) : program_(program), terminal_(terminal) {}
    void interval(const StabilityProgress& progress, const std::vector<ProcessorReading>& readings) override;
    void turn_begins(double, int) override {}
    void turn_ends(double, int, double) override {}
    void gap(double, std::uint32_t) override {}
    void miscount(const RowMiscount& miscount, const ProcessorPlace& place) override;
    void processor_lost(double seconds, int processor, bool pin_failed) override;
    void processor_stopped(const HungTurn& stopped) override;
    // Ends a progress line left open on a terminal, before the table.
    void close();

private:
    void end_open_line();
    const char* program_;
    bool terminal_;
    bool line_open_ = false;
    int miscounts_said_ = 0;
};

// The events file's lines: the run's journal. The start, each turn's begin and end, and a
// miscount are synced to the disk before the run goes on, so that a crash leaves which processor
// was under test; the intervals are not (every 5 s, they would only cost). The first
// `miscount_details` miscounts each a line, the rest summed up by finish(). A write that fails
// is said on stderr at once, in one line, and the run goes on without events.
class EventsReporter : public StabilityReporter {
public:
    EventsReporter(std::unique_ptr<EventFile> file, const char* program, std::string path,
                   std::size_t miscount_details = kMiscountDetails)
        : file_(std::move(file)), program_(program), path_(std::move(path)), miscount_details_(miscount_details) {}
    void interval(const StabilityProgress& progress, const std::vector<ProcessorReading>& readings) override;
    void turn_begins(double seconds, int processor) override;
    void turn_ends(double seconds, int processor, double m_iterations_per_s) override;
    void gap(double seconds, std::uint32_t gap_ms) override;
    void miscount(const RowMiscount& miscount, const ProcessorPlace& place) override;
    void processor_lost(double seconds, int processor, bool pin_failed) override;
    void kernel_begins(double seconds, const char* kernel) override;
    void turn_tally(const ProcessorTally& tally, std::uint64_t passes, std::uint64_t iterations) override {
        tally_ = TurnTally{tally.rows_checked, tally.miscounts, passes, iterations, tally};
    }
    void cycle_begins(std::uint64_t cycle) override { cycle_ = cycle; }
    void processor_stopped(const HungTurn& stopped) override;
    void write(const std::string& line, bool sync);
    // `call` is told of every line written and whether it was synced.
    void on_written(void (*call)(const std::string& line, bool synced)) { on_written_ = call; }
    // Every line from here on carries "utc": this start plus its "time_s".
    void start_at(std::int64_t utc_ms) { start_utc_ms_ = utc_ms; }
    // A resumed part: its times go on from the run's start, `offset_s` before this part's.
    void resume_at(double offset_s) { offset_s_ = offset_s; }
    // Called before a failed write is said: a progress line left open on a terminal is ended.
    void before_saying(std::function<void()> call) { before_saying_ = std::move(call); }
    // The summaries of the miscounts beyond the details, at `seconds`, synced.
    void finish(double seconds);
    // The first write that failed, as the record's reason gives it, or "".
    const std::string& error() const { return error_; }

private:
    std::unique_ptr<EventFile> file_;
    const char* program_;
    std::string path_;
    std::size_t miscount_details_;
    std::size_t miscounts_ = 0;
    MiscountSummaries further_;
    std::function<void()> before_saying_;
    void (*on_written_)(const std::string&, bool) = nullptr;
    std::optional<std::int64_t> start_utc_ms_;
    double offset_s_ = 0;
    std::optional<TurnTally> tally_;
    std::uint64_t cycle_ = 0;  // --per-core's, said in each turn's lines
    std::string error_;
};

// Hands every report to each of its reporters in turn.
class ReporterList : public StabilityReporter {
public:
    explicit ReporterList(std::vector<StabilityReporter*> reporters) : reporters_(std::move(reporters)) {}
    void interval(const StabilityProgress& progress, const std::vector<ProcessorReading>& readings) override {
        for (StabilityReporter* reporter : reporters_) reporter->interval(progress, readings);
    }
    void turn_begins(double seconds, int processor) override {
        for (StabilityReporter* reporter : reporters_) reporter->turn_begins(seconds, processor);
    }
    void turn_ends(double seconds, int processor, double rate) override {
        for (StabilityReporter* reporter : reporters_) reporter->turn_ends(seconds, processor, rate);
    }
    void gap(double seconds, std::uint32_t gap_ms) override {
        for (StabilityReporter* reporter : reporters_) reporter->gap(seconds, gap_ms);
    }
    void miscount(const RowMiscount& miscount, const ProcessorPlace& place) override {
        for (StabilityReporter* reporter : reporters_) reporter->miscount(miscount, place);
    }
    void processor_lost(double seconds, int processor, bool pin_failed) override {
        for (StabilityReporter* reporter : reporters_) reporter->processor_lost(seconds, processor, pin_failed);
    }
    void processor_stopped(const HungTurn& stopped) override {
        for (StabilityReporter* reporter : reporters_) reporter->processor_stopped(stopped);
    }
    void kernel_begins(double seconds, const char* kernel) override {
        for (StabilityReporter* reporter : reporters_) reporter->kernel_begins(seconds, kernel);
    }
    void cycle_begins(std::uint64_t cycle) override {
        for (StabilityReporter* reporter : reporters_) reporter->cycle_begins(cycle);
    }
    void turn_tally(const ProcessorTally& tally, std::uint64_t passes, std::uint64_t iterations) override {
        for (StabilityReporter* reporter : reporters_) reporter->turn_tally(tally, passes, iterations);
    }

private:
    std::vector<StabilityReporter*> reporters_;
};
