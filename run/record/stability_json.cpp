/*
 * Writes a stability run as JSON in two forms: single-line events, returned as text for the caller
 * to write, and sections of the final record. Both are built from the same helpers for options,
 * miscounts, kernels and readings, so a field has one name and one meaning in either. Keys stand
 * in the order they are set. The events are also input: read_journal() rebuilds a stopped run from
 * them, so a change to a key, a unit or the meaning of null has to be made there too.
 */
#include "run/record/stability_json.h"

#include "platform/wall_clock.h"
#include "run/record/json_values.h"

namespace {

using Json = nlohmann::ordered_json;

// The common head of every event. with_utc() looks for "time_s" to shift the time and to place the
// UTC time after it.
Json event(const char* name, double seconds) {
    Json json;
    json["event"] = name;
    json["time_s"] = seconds;
    return json;
}

// Limits are held in milliseconds and written in seconds: 1500 becomes 1.5, and an unset limit
// becomes null. options_of() in stability_journal.cpp converts them back.
Json options_json(const StabilityOptions& options, int workers) {
    Json json;
    json["duration_s"] = options.duration_ms ? Json(static_cast<double>(*options.duration_ms) / 1000.0) : Json(nullptr);
    // The list also serves as the flag: null stands for an all-core run, an array for a per-core
    // one.
    json["per_core"] = options.per_core ? Json(options.per_core_list) : Json(nullptr);
    json["core_time_s"] = options.core_time_ms ? Json(static_cast<double>(*options.core_time_ms) / 1000.0) : Json(nullptr);
    json["load"] = options.load == LoadShape::Bursty ? "bursty" : options.load == LoadShape::Light ? "light" : "steady";
    json["stop_on_error"] = options.stop_on_error;
    json["skip_failed"] = options.skip_failed;
    json["inject_fault"] = options.inject_fault;
    json["workers"] = workers;
    json["hang_after_s"] = static_cast<double>(options.hang_after_ms) / 1000.0;
    // A run of one kernel has none of these three keys, and the reader then leaves its kernel list
    // empty.
    if (!options.kernels.empty()) {
        json["kernels"] = options.kernels;
        json["kernel_time_s"] = options.kernel_time_ms ? Json(static_cast<double>(*options.kernel_time_ms) / 1000.0) : Json(nullptr);
        json["inject_kernel"] = options.inject_kernel ? Json(*options.inject_kernel) : Json(nullptr);
    }
    return json;
}

// Every field of a miscount but its time, which an event carries in its own place.
void add_miscount_fields(Json& json, const RowMiscount& miscount, const ProcessorPlace& place) {
    json["processor"] = miscount.processor;
    json["core"] = optional_json(place.core);
    json["package"] = optional_json(place.package);
    // Null when the thread stayed where it was; the reader then sets the processor after to the
    // processor before.
    json["moved_to"] = miscount.moved() ? Json(miscount.processor_after) : Json(nullptr);
    json["view"] = miscount.view;
    json["row"] = miscount.row;
    json["pass"] = miscount.pass;
    json["expected"] = miscount.expected;
    json["counted"] = miscount.counted;
    json["injected"] = miscount.injected;
    // Left out for a run without a mix, which the reader takes as an empty name.
    if (miscount.kernel != nullptr) json["kernel"] = miscount.kernel;
}

Json kernels_json(const std::vector<KernelTally>& tallies) {
    Json kernels = Json::array();
    for (const KernelTally& kernel : tallies)
        kernels.push_back({{"kernel", kernel.kernel}, {"rows_checked", kernel.rows_checked}, {"miscounts", kernel.miscounts}});
    return kernels;
}

Json tally_json(const ProcessorTally& tally) {
    Json json;
    json["processor"] = tally.processor;
    json["core"] = optional_json(tally.place.core);
    json["package"] = optional_json(tally.place.package);
    json["passes"] = tally.passes;
    json["rows_checked"] = tally.rows_checked;
    json["miscounts"] = tally.miscounts;
    json["m_iterations_per_s"] = optional_json(tally.m_iterations_per_s);
    json["highest_khz"] = optional_json(tally.highest_khz);
    json["highest_celsius"] = optional_json(tally.highest_celsius);
    json["machine_checks"] = optional_json(tally.machine_checks);
    // Present only for a mix, like the kernel keys of the options.
    if (!tally.kernels.empty()) json["kernels"] = kernels_json(tally.kernels);
    return json;
}

// Each processor's clock and temperature, null where the system does not say.
Json readings_json(const std::vector<ProcessorReading>& readings) {
    Json processors = Json::array();
    for (const ProcessorReading& reading : readings) {
        processors.push_back({{"processor", reading.processor}, {"khz", optional_json(reading.khz)},
                              {"celsius", optional_json(reading.celsius)}});
    }
    return processors;
}

// The fallback is static because a reference to it is returned. A place that is found belongs to
// the outcome's rows, so it holds only as long as they are unchanged.
const ProcessorPlace& place_of(const StabilityOutcome& outcome, int processor) {
    static const ProcessorPlace unknown;
    for (const ProcessorTally& tally : outcome.processors)
        if (tally.processor == processor) return tally.place;
    return unknown;
}

Json stopped_json(const StoppedTurn& turn) {
    Json json;
    json["processor"] = turn.processor;
    json["begin_s"] = turn.begin_s;
    json["interval_s"] = optional_json(turn.interval_s);
    // View and pass mean something only once an interval was seen. With an interval at 30 s, view
    // -1 and pass 4, the view is null and the pass is 4.
    json["view"] = turn.interval_s && turn.view >= 0 ? Json(turn.view) : Json(nullptr);
    json["pass"] = turn.interval_s ? Json(turn.pass) : Json(nullptr);
    if (!turn.kernel.empty()) json["kernel"] = turn.kernel;
    return json;
}

const char* end_name(StabilityEnd end) {
    // The switch has no default, so that a compiler can warn of an end added without its text.
    switch (end) {
        case StabilityEnd::TimeUp: return "time up";
        case StabilityEnd::Interrupted: return "interrupted";
        case StabilityEnd::StoppedAtError: return "stopped at the first miscount";
        case StabilityEnd::WorkerNotCreated: return "a worker thread could not be created";
        case StabilityEnd::OutOfMemory: return "out of memory";
        case StabilityEnd::Hung: return "a view stopped making progress";
    }
    return "";
}

// The key's order is processor, view, row and kernel, as MiscountSummaries::add() builds it.
Json summary_json(const std::tuple<int, int, int, std::string>& key, std::uint64_t miscounts, std::uint64_t injected,
                  double first_s, double last_s) {
    Json json;
    json["processor"] = std::get<0>(key);
    json["view"] = std::get<1>(key);
    json["row"] = std::get<2>(key);
    if (!std::get<3>(key).empty()) json["kernel"] = std::get<3>(key);
    json["miscounts"] = miscounts;
    json["injected"] = injected;
    json["first_time_s"] = first_s;
    json["last_time_s"] = last_s;
    return json;
}

}  // namespace

void MiscountSummaries::add(const RowMiscount& miscount) {
    // Miscounts share a summary when processor, view, row and kernel all agree. A null kernel
    // becomes "", since a std::string cannot be made from a null pointer.
    Summary& summary = summaries_[{miscount.processor, miscount.view, miscount.row,
                                   miscount.kernel != nullptr ? miscount.kernel : ""}];
    // The count is tested before it goes up, so only the first miscount sets the first time. The
    // last time is overwritten by each call, so miscounts must be added in time order: 5, 9 and 12
    // s give 3 miscounts, first 5 and last 12.
    if (summary.miscounts++ == 0) summary.first_s = miscount.seconds;
    summary.last_s = miscount.seconds;
    if (miscount.injected) ++summary.injected;
}

Json MiscountSummaries::record() const {
    Json json = Json::array();
    for (const auto& [key, s] : summaries_) json.push_back(summary_json(key, s.miscounts, s.injected, s.first_s, s.last_s));
    return json;
}

std::vector<std::string> MiscountSummaries::events(double seconds) const {
    std::vector<std::string> lines;
    for (const auto& [key, s] : summaries_) {
        // Every line bears the time passed in, while the miscounts' own times stand in the
        // summary's first and last.
        Json json = event("further_miscounts", seconds);
        // No key of the summary is named like one of the event's head, so update() appends them
        // all and overwrites nothing.
        json.update(summary_json(key, s.miscounts, s.injected, s.first_s, s.last_s));
        lines.push_back(json.dump());
    }
    return lines;
}

// Has to be the first line of an events file, as read_journal() refuses a file that begins
// otherwise. The time is 0, the origin of the run's later times.
std::string start_event(const char* program, const char* kernel, const StabilityOptions& options, int workers,
                        std::optional<std::uint64_t> seed, const std::vector<int>& processors) {
    Json json = event("start", 0.0);
    json["program"] = program;
    json["kernel"] = kernel;
    json["options"] = options_json(options, workers);
    json["seed"] = optional_json(seed);
    json["processors"] = processors;
    return json.dump();
}

// The last of these before a stop is what tells a resumed run how far the open turn had come.
std::string interval_event(const StabilityProgress& progress, const std::vector<ProcessorReading>& readings) {
    Json json = event("interval", progress.seconds);
    json["passes"] = progress.passes;
    json["miscounts"] = progress.miscounts;
    json["m_iterations_per_s"] = progress.m_iterations_per_s;
    json["processor"] = optional_json(progress.processor);
    // None yet after a kernel switch, before the first view of the next began.
    json["view"] = progress.view < 0 ? Json() : Json(progress.view);
    json["pass"] = progress.pass;
    if (progress.kernel != nullptr) json["kernel"] = progress.kernel;
    json["processors"] = readings_json(readings);
    return json.dump();
}

// The rate decides which event this is: with one it is a turn's end, without one its beginning. An
// end must therefore be given a rate even when it is 0, and a tally passed with a beginning is
// ignored.
std::string core_event(double seconds, int processor, std::optional<double> m_iterations_per_s,
                       const std::optional<TurnTally>& tally, std::uint64_t cycle) {
    Json json = event("core", seconds);
    json["processor"] = processor;
    json["turn"] = m_iterations_per_s ? "end" : "begin";
    // 0 stands for no cycle and is not written; the reader then takes a turn to be in cycle 1.
    if (cycle != 0) json["cycle"] = cycle;
    if (m_iterations_per_s) json["m_iterations_per_s"] = *m_iterations_per_s;
    if (m_iterations_per_s && tally) {
        json["rows_checked"] = tally->rows_checked;
        json["miscounts"] = tally->miscounts;
        // The two run totals are the part's so far, not this turn's: the reader keeps the last
        // ones and adds them up between parts.
        json["run_passes"] = tally->run_passes;
        json["run_iterations"] = tally->run_iterations;
        // Without these figures the reader counts them as zero or absent and falls back on the
        // turn's own rate.
        if (const std::optional<ProcessorTally>& rest = tally->rest) {
            json["passes"] = rest->passes;
            json["views_elsewhere"] = rest->views_elsewhere;
            json["work_us"] = rest->work_us;
            json["work_iterations"] = rest->work_iterations;
            json["highest_khz"] = optional_json(rest->highest_khz);
            json["highest_celsius"] = optional_json(rest->highest_celsius);
            json["machine_checks"] = optional_json(rest->machine_checks);
            if (!rest->kernels.empty()) json["kernels"] = kernels_json(rest->kernels);
        }
    }
    return json.dump();
}

// The time is when the new part starts. On reading, this line closes the part before it, so it
// must come before any turn of the new part.
std::string resume_event(double seconds, const std::vector<StoppedTurn>& stopped, const std::vector<int>& processors,
                         std::uint64_t cycle, std::optional<std::uint64_t> load_seed) {
    Json json = event("resume", seconds);
    Json turns = Json::array();
    for (const StoppedTurn& turn : stopped) turns.push_back(stopped_json(turn));
    json["stopped"] = turns;
    json["processors"] = processors;
    if (cycle != 0) json["cycle"] = cycle;
    if (load_seed) json["load_seed"] = *load_seed;
    return json.dump();
}

std::string kernel_event(double seconds, const char* kernel) {
    Json json = event("kernel", seconds);
    json["kernel"] = kernel;
    return json.dump();
}

std::string gap_event(double seconds, std::uint32_t gap_ms) {
    Json json = event("gap", seconds);
    json["gap_ms"] = gap_ms;
    return json.dump();
}

std::string processor_lost_event(double seconds, int processor, bool pin_failed) {
    Json json = event("processor_lost", seconds);
    json["processor"] = processor;
    json["cause"] = pin_failed ? "pin failed" : "moved off";
    return json.dump();
}

// Names the turn as hung but does not end it: the reader keeps the turn open until a "core" line
// ends it.
std::string processor_stopped_event(const HungTurn& stopped) {
    Json json = event("stopped", stopped.seconds);
    json["processor"] = stopped.processor;
    json["view"] = stopped.view;
    json["pass"] = stopped.pass;
    json["what"] = "stopped making progress during its turn";
    return json.dump();
}

std::string miscount_event(const RowMiscount& miscount, const ProcessorPlace& place) {
    Json json = event("miscount", miscount.seconds);
    add_miscount_fields(json, miscount, place);
    return json.dump();
}

std::string with_utc(const std::string& line, std::int64_t start_utc_ms, double offset_s) {
    const Json parsed = Json::parse(line);
    Json json;
    for (const auto& [key, value] : parsed.items()) {
        json[key] = value;
        if (key != "time_s") continue;
        const double seconds = value.get<double>() + offset_s;
        if (offset_s != 0) json[key] = seconds;
        // Uses the shifted time, rounded to the nearest millisecond.
        json["utc"] = utc_text(start_utc_ms + static_cast<std::int64_t>(seconds * 1000 + 0.5));
    }
    return json.dump();
}

// Marks the run as finished: read_journal() refuses to resume a file that holds this event.
std::string end_event(double seconds, const StabilityOutcome& outcome, const StabilityVerdict& verdict, int exit_code) {
    Json json = event("end", seconds);
    json["ended"] = end_name(outcome.end);
    // A signal of 0 means that none came, and is written as null.
    json["signal"] = outcome.signal != 0 ? Json(outcome.signal) : Json(nullptr);
    json["passes"] = outcome.passes;
    json["miscounts"] = outcome.miscounts.size();
    json["verdict"] = verdict.text;
    json["exit_code"] = exit_code;
    return json.dump();
}

// Miscounts are written in full up to miscount_details, and the rest are summarised by place. With
// a limit of 2 and 5 miscounts there are 2 entries, and the other 3 are counted under
// "further_miscounts"; a limit of 0 summarises them all.
Json stability_record(const StabilityOptions& options, std::optional<std::uint64_t> seed,
                      const StabilityOutcome& outcome, const StabilityVerdict& verdict, std::size_t miscount_details) {
    Json json;
    json["options"] = options_json(options, outcome.workers);
    json["seed"] = optional_json(seed);
    json["ended"] = end_name(outcome.end);
    json["signal"] = outcome.signal != 0 ? Json(outcome.signal) : Json(nullptr);
    json["passes"] = outcome.passes;
    json["iterations"] = outcome.iterations;
    json["elapsed_us"] = outcome.elapsed_us;
    json["pass_mismatches"] = outcome.pass_mismatches;
    Json processors = Json::array();
    for (const ProcessorTally& tally : outcome.processors) processors.push_back(tally_json(tally));
    json["processors"] = processors;
    Json miscounts = Json::array();
    MiscountSummaries further;
    for (const RowMiscount& miscount : outcome.miscounts) {
        // The array stops growing at the limit, so the test holds for every later miscount too.
        if (miscounts.size() == miscount_details) {
            further.add(miscount);
            continue;
        }
        Json entry;
        // The core and package come from the processor's row in the outcome; without a row they
        // are null.
        add_miscount_fields(entry, miscount, place_of(outcome, miscount.processor));
        entry["time_s"] = miscount.seconds;
        miscounts.push_back(entry);
    }
    json["miscounts"] = miscounts;
    json["further_miscounts"] = further.record();
    json["gaps_ms"] = outcome.gaps_ms;
    // Written as null for the other loads, so that no gaps under a light load differs from gaps
    // not being part of the load.
    json["light_gaps"] = options.load == LoadShape::Light
                             ? Json{{"gaps", outcome.light_gaps}, {"idle_s", static_cast<double>(outcome.idle_us) / 1e6}}
                             : Json(nullptr);
    json["verdict"] = verdict.text;
    json["faulty_processors"] = verdict.processors;
    json["injected_processors"] = verdict.injected;
    json["untested_processors"] = verdict.untested;
    // The key is there only if a turn was cut short, so its absence means none was.
    if (!outcome.stopped.empty()) {
        Json stopped = Json::array();
        for (const StoppedTurn& turn : outcome.stopped) stopped.push_back(stopped_json(turn));
        json["stopped_processors"] = stopped;
    }
    return json;
}

// Intervals keep the order given, and the earlier parts' ones come from the journal in the same
// type.
Json intervals_record(const std::vector<StabilityInterval>& intervals) {
    Json json = Json::array();
    for (const StabilityInterval& interval : intervals) {
        json.push_back({{"time_s", interval.time_s},
                        {"m_iterations_per_s", interval.m_iterations_per_s},
                        {"processors", readings_json(interval.processors)},
                        {"passes", interval.passes},
                        {"miscounts", interval.miscounts},
                        {"processor", optional_json(interval.processor)},
                        {"kernel", interval.kernel}});
    }
    return json;
}

// A turn cut short by a stop has no end and no rate, and both are null here.
Json turns_record(const std::vector<StabilityTurn>& turns) {
    Json json = Json::array();
    for (const StabilityTurn& turn : turns) {
        json.push_back({{"processor", turn.processor},
                        {"kernel", turn.kernel},
                        {"begin_s", turn.begin_s},
                        {"end_s", optional_json(turn.end_s)},
                        {"m_iterations_per_s", optional_json(turn.m_iterations_per_s)}});
    }
    return json;
}
