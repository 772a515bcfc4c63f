#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/kernel_table.h"
#include "platform/wall_clock.h"
#include "run/drive/run_platform.h"
#include "run/drive/stability_outcome.h"
#include "run/drive/stability_plan.h"

// What the stability driver asks of the system beyond the run's thread layer and clock.
struct StabilityPlatform {
    RunPlatform run;
    int (*current_processor)();
    int (*stop_signal)();
    void (*sleep_ms)(std::uint32_t ms);
    std::string sensor_root;  // "/" for the real system
    // True once an allocation has failed; the run ends at the next view's boundary. None: never.
    bool (*memory_short)() = nullptr;
    // Told of each events line as it is written, and whether it was synced to the disk. None: nobody.
    void (*event_written)(const std::string& line, bool synced) = nullptr;
    // Told once the folder of a new events file was synced, so that a crash keeps the file. None: nobody.
    void (*events_folder_synced)(const std::string& path) = nullptr;
    std::int64_t (*utc_ms)() = utc_milliseconds;
    // The file whose lock shows runs that overlap on this machine; empty: none (a fake's runs).
    std::string run_lock_path = {};
};

// Everything the driver has to tell while it runs; each is called on the thread that saw it
// (a miscount on its worker's, under the run's lock), and prints or writes nothing itself here.
class StabilityReporter {
public:
    virtual ~StabilityReporter() = default;
    virtual void interval(const StabilityProgress& progress, const std::vector<ProcessorReading>& readings) = 0;
    virtual void turn_begins(double seconds, int processor) = 0;
    virtual void turn_ends(double seconds, int processor, double m_iterations_per_s) = 0;
    // Just before turn_ends: the processor's tally so far and the run's complete passes and
    // iterations, for a journal that a resumed run reads back.
    virtual void turn_tally(const ProcessorTally& /*tally*/, std::uint64_t /*passes*/, std::uint64_t /*iterations*/) {}
    virtual void gap(double seconds, std::uint32_t gap_ms) = 0;
    virtual void miscount(const RowMiscount& miscount, const ProcessorPlace& place) = 0;
    // A view meant for `processor` ran elsewhere: its pin failed (the processor offline, say),
    // or under --per-core the worker was moved off it. Once per turn (per run without
    // --per-core), at the first such view.
    virtual void processor_lost(double seconds, int processor, bool pin_failed) = 0;
    // --per-core: the turns from here on are of `cycle` (from 1), before its first turn begins.
    virtual void cycle_begins(std::uint64_t /*cycle*/) {}
    // bench-stability: the mix's `kernel` takes its turn (each turn's first kernel included).
    virtual void kernel_begins(double /*seconds*/, const char* /*kernel*/) {}
    // The watchdog gave up on a worker whose rows stopped advancing for --hang-after.
    virtual void processor_stopped(const HungTurn& /*stopped*/) {}
};

// Renders passes over the eight views (7 to 0) with plan.workers fresh workers for every view
// (under --per-core all pinned to the processor of the turn; otherwise worker j to its pin
// where that is one of the plan's processors), every row checked, until the plan's time is up,
// a stop signal came, or --stop-on-error saw a miscount; checks each complete pass's total as the standard
// run does. A turn's rate and its processor's test take only the views that ran on it. Reads
// the processors' clocks, temperatures and machine checks between views. Memory that runs out (the
// platform says so, or an allocation throws) ends the run as a stop does. Returns what it
// measured.
// The driver's wait on each view's workers is the watchdog: a view whose rows stop advancing for
// --hang-after gives up on the workers stuck in the kernel (they are left running where they
// are pinned and touch nothing shared when they come back). Under --per-core the turn ends there,
// its processor sits out the later turns and the run goes on with the next; an all-core run ends.
StabilityOutcome run_stability(const KernelEntry& kernel, const StabilityPlatform& platform, const StabilityPlan& plan,
                               StabilityReporter& reporter);
