#include "run/drive/stability_driver.h"

#include <algorithm>
#include <map>
#include <new>
#include <optional>
#include <set>

#include "core/row_counts.h"
#include "core/tables.h"
#include "run/drive/load_gaps.h"
#include "run/drive/pass_cursor.h"
#include "run/drive/run_state.h"
#include "run/drive/stability_worker.h"
#include "run/drive/fan_out.h"

namespace {

// The driver's course through one run: the clock, the view sequence, the tallies and the
// readings between views.
class StabilityCourse : MiscountListener {
public:
    StabilityCourse(const KernelEntry& kernel, const StabilityPlatform& platform, const StabilityPlan& plan,
                    StabilityReporter& reporter)
        : platform_(platform), plan_(plan), reporter_(reporter), gaps_(plan.seed),
          passes_(kernel.pass_iterations) {
        if (plan.kernels.empty()) kernels_.push_back(&kernel);
        else kernels_ = plan.kernels;
    }

    StabilityOutcome run() {
        RunState::Stability& state = run_state.stability;
        build_colour_lut();
        run_state.worker_count = plan_.workers;
        run_state.worker_pins = plan_.options.per_core ? std::vector<int>{} : plan_.pins;
        use_kernel(0, false);
        state.pass = passes_.pass();
        state.microseconds = platform_.run.microseconds;
        state.current_processor = platform_.current_processor;
        state.stop_signal = platform_.stop_signal;
        state.end_by_us = plan_.end_by_us;
        state.stop_on_error = plan_.options.stop_on_error;
        state.inject = plan_.options.inject_fault;
        state.injected_pass = std::make_unique<std::atomic<std::uint64_t>[]>(state.inject.size());
        state.iterations.store(0);
        run_state.pass_total.store(0);
        state.stop.store(false);
        state.out_of_memory.store(false);
        state.miscounts.clear();
        state.rows.reserve(kImageSize);
        state.on_miscount = this;
        state.inject_kernel = nullptr;
        for (const KernelEntry* entry : kernels_)
            if (mix() && plan_.options.inject_kernel == entry->name) state.inject_kernel = entry->name;
        if (mix())
            for (const KernelEntry* entry : kernels_) outcome_.kernels.push_back(entry->name);
        state.sleep_ms = platform_.sleep_ms;
        state.light.clear();
        state.light_gaps.store(0);
        state.idle_us.store(0);
        if (plan_.options.load == LoadShape::Light) {
            for (int j = 0; j < plan_.workers; ++j) {
                LoadGaps gaps = LoadGaps::of_worker(plan_.seed, j);
                const std::uint32_t rows = gaps.next_light_rows();
                state.light.push_back({gaps, rows});
            }
        }

        outcome_.per_core = plan_.options.per_core;
        outcome_.workers = plan_.workers;
        outcome_.listed = plan_.processors.size();
        outcome_.start_utc_ms = plan_.start_utc_ms;
        for (const int processor : plan_.processors) tally(processor);
        machine_checks_before_ = read_machine_checks(platform_.sensor_root);
        start_us_ = state.start_us = now_us();
        last_interval_us_ = start_us_;
        burst_end_us_ = start_us_ + 1000ull * gaps_.next_burst_ms();
        read_sensors();

        try {
            if (plan_.options.per_core) {
                run_turns();
            } else {
                // The mix's kernels take turns for the whole run; a run whose time is up before each
                // kernel has had a view gives the rest one view each, so that none goes untested.
                slot_start_us_ = start_us_;
                if (mix()) reporter_.kernel_begins(seconds(), kernels_[0]->name);
                std::size_t kernels_begun = 1;
                while (!stopped()) {
                    const bool up = time_up();
                    if (up && kernels_begun >= kernels_.size()) break;
                    if (mix() && (up || now_us() - slot_start_us_ >= kernel_us(0))) {
                        next_kernel();
                        ++kernels_begun;
                    }
                    render_view(-1);
                }
            }
        } catch (const std::bad_alloc&) {
            // Between views (the workers are joined): what was measured so far stands.
            out_of_memory_ = true;
        }
        // The run's last stretch, shorter than an interval, is drawn too where it lasted a second.
        if (!out_of_memory_ && now_us() - last_interval_us_ >= 1'000'000) report_interval();
        return finish();
    }

private:
    std::uint64_t now_us() const { return platform_.run.microseconds(); }
    double seconds() const { return static_cast<double>(now_us() - start_us_) / 1e6; }

    // The end of --duration on this part's clock: a resumed part has the earlier parts' time the less.
    std::uint64_t run_end_us() const {
        const std::uint64_t worked_us = plan_.resumed ? plan_.resumed->worked_ms * 1000 : 0;
        const std::uint64_t duration_us = *plan_.options.duration_ms * 1000;
        return start_us_ + (duration_us > worked_us ? duration_us - worked_us : 0);
    }
    bool time_up() const {
        const auto& duration = plan_.options.duration_ms;
        return duration && *duration > 0 && now_us() >= run_end_us();
    }
    bool memory_short() const {
        return out_of_memory_ || run_state.stability.out_of_memory.load() ||
               (platform_.memory_short != nullptr && platform_.memory_short());
    }
    bool stopped() const {
        return platform_.stop_signal() != 0 || run_state.stability.stop.load() || workers_failed_ || hung_ ||
               memory_short() || past_end_by();
    }
    bool over() const { return stopped() || time_up(); }
    bool past_end_by() const { return plan_.end_by_us != 0 && now_us() >= plan_.end_by_us; }

    ProcessorTally& tally(int processor) {
        for (ProcessorTally& entry : outcome_.processors)
            if (entry.processor == processor) return entry;
        ProcessorTally& entry = outcome_.processors.emplace_back();
        entry.processor = processor;
        entry.place = read_processor_place(platform_.sensor_root, processor);
        if (mix())
            for (const KernelEntry* kernel : kernels_) entry.kernels.push_back({kernel->name, 0, 0});
        return entry;
    }

    bool mix() const { return !plan_.kernels.empty(); }

    // The kernel the next views render with, its rule's counts for their rows. Only between views.
    void use_kernel(std::size_t index, bool say = true) {
        RunState::Stability& state = run_state.stability;
        kernel_index_ = index;
        const KernelEntry& kernel = *kernels_[index];
        run_state.row_kernel = kernel.kernel;
        state.row_counts = &row_counts(kernel.reference_rule);
        state.kernel_name = mix() ? kernel.name : nullptr;
        if (mix() && say) reporter_.kernel_begins(seconds(), kernel.name);
    }
    void next_kernel() {
        use_kernel((kernel_index_ + 1) % kernels_.size());
        slot_start_us_ = now_us();
    }
    // How long each kernel of the mix runs before the next; `whole` with one kernel.
    std::uint64_t kernel_us(std::uint64_t whole) const {
        return mix() && plan_.options.kernel_time_ms ? *plan_.options.kernel_time_ms * 1000 : whole;
    }

    // One processor at a time, each for its core time, cycling while --duration lasts (one
    // cycle without it); with --skip-failed, a processor that miscounted sits out later cycles. A turn whose pin fails ends there: its worker would run wherever the
    // system put it, loading the processors that are to stay idle.
    // A resumed part goes on in the earlier parts' cycle, at its next turn.
    void run_turns() {
        const std::uint64_t turn_us = *plan_.options.core_time_ms * 1000;
        std::size_t first = 0;
        if (plan_.resumed) {
            cycle_ = plan_.resumed->cycle - 1;
            first = plan_.resumed->next;
        }
        do {
            bool turn_taken = false;
            ++cycle_;
            reporter_.cycle_begins(cycle_);
            for (std::size_t index = first; index < plan_.processors.size(); ++index) {
                const int processor = plan_.processors[index];
                turn_ = static_cast<int>(index) + 1;
                if (over()) return;
                if (plan_.options.skip_failed && (tally(processor).miscounts > 0 || failed_before(processor))) continue;
                // Its stuck worker still holds it; one stuck in an earlier part is as good as stuck.
                if (stopped_on(processor) || hung_before(processor)) continue;
                turn_taken = true;
                last_turn_processor_ = processor;
                const double begun_s = seconds();
                reporter_.turn_begins(begun_s, processor);
                const std::uint64_t turn_start = turn_start_us_ = now_us();
                std::uint64_t work_us = 0;
                std::uint64_t turn_iterations = 0;
                bool lost = false;
                // Each turn starts at the mix's first kernel and ends once its time is up and every
                // kernel has had its slot; one kernel's slot is the whole turn.
                use_kernel(0);
                slot_start_us_ = turn_start;
                std::size_t slots_done = 0;
                while (!over()) {
                    const std::uint64_t now = now_us();
                    const bool turn_up = now - turn_start >= turn_us;
                    if (now - slot_start_us_ >= kernel_us(turn_us)) {
                        if (++slots_done >= kernels_.size() && turn_up) break;
                        next_kernel();
                    } else if (turn_up && slots_done >= kernels_.size()) {
                        break;
                    }
                    const ViewTaken view = render_view(processor);
                    if (view.stuck) break;
                    if (view.elsewhere) {
                        ++tally(processor).views_elsewhere;
                        if (!lost) reporter_.processor_lost(seconds(), processor, view.pin_failed);
                        lost = true;
                        if (view.pin_failed) break;
                        continue;
                    }
                    work_us += view.took_us;
                    turn_iterations += view.iterations;
                }
                ProcessorTally& entry = tally(processor);
                entry.work_us += work_us;
                entry.work_iterations += turn_iterations;
                if (entry.work_us > 0)
                    entry.m_iterations_per_s = static_cast<double>(entry.work_iterations) / static_cast<double>(entry.work_us);
                read_sensors();
                add_machine_checks(read_machine_checks(platform_.sensor_root));
                reporter_.turn_tally(entry, outcome_.passes, run_state.stability.iterations.load());
                const double ended_s = seconds();
                // A turn ends at the first view boundary after its time: the time left to come allows for it.
                overrun_s_ += std::max(0.0, ended_s - begun_s - static_cast<double>(turn_us) / 1e6);
                ++turns_ended_;
                reporter_.turn_ends(ended_s, processor,
                                    work_us > 0 ? static_cast<double>(turn_iterations) / static_cast<double>(work_us) : 0.0);
            }
            // --skip-failed with every processor failed: nothing is left to test. A resumed part's
            // first cycle may have had no turn left in it.
            if (!turn_taken && first == 0) return;
            first = 0;
        } while (plan_.options.duration_ms && !over());
    }

    // What one view was to the processor it was meant for.
    struct ViewTaken {
        std::uint64_t took_us = 0;
        std::uint64_t iterations = 0;
        bool elsewhere = false;   // --per-core: not all of its rows ran on the turn's processor
        bool pin_failed = false;  // --per-core: and because its pin did not hold
        bool stuck = false;       // the watchdog gave up on a worker of it
    };

    static bool among(const std::vector<int>& processors, int processor) {
        return std::find(processors.begin(), processors.end(), processor) != processors.end();
    }
    bool failed_before(int processor) const { return plan_.resumed && among(plan_.resumed->failed, processor); }
    bool hung_before(int processor) const { return plan_.resumed && among(plan_.resumed->hung, processor); }

    // Each processor's machine checks since the run began, from `after`, a reading of them now.
    void add_machine_checks(const std::map<int, std::uint64_t>& after) {
        for (ProcessorTally& entry : outcome_.processors) {
            const auto before = machine_checks_before_.find(entry.processor);
            const auto now = after.find(entry.processor);
            if (before != machine_checks_before_.end() && now != after.end())
                entry.machine_checks = now->second - before->second;
        }
    }

    bool stopped_on(int processor) const {
        return std::any_of(outcome_.hung.begin(), outcome_.hung.end(),
                           [&](const HungTurn& stopped) { return stopped.processor == processor; });
    }

    // One view's workers created, pinned, started and waited for. The wait is the watchdog: rows
    // that stop advancing for --hang-after give up on the workers then in the kernel, which are
    // left where they run; the others are joined. Returns whether all were created; `stuck`
    // receives the indices given up on.
    template <class ProcessorOf>
    bool run_watched_view(ProcessorOf processor_of, int& pinned, bool* held, std::vector<int>& stuck) {
        RunState::Stability& state = run_state.stability;
        ThreadHandle* handles = run_state.worker_handles;
        const int workers = run_state.worker_count;
        const std::uint64_t serial = static_cast<std::uint64_t>(++state.view_serial) << 32;
        for (int j = 0; j < workers; ++j) state.watch[static_cast<std::size_t>(j)].store(serial, std::memory_order_relaxed);
        const int created = create_and_pin(platform_.run, handles, workers, stability_worker, processor_of, pinned, held);
        run_state.next_row.store(workers - 1, std::memory_order_relaxed);
        for (int j = 0; j < created; ++j) platform_.run.resume(handles[j]);

        const std::uint64_t hang_ms = std::max<std::uint64_t>(1, plan_.options.hang_after_ms);
        // A run with an end to keep looks often enough to keep it.
        const std::uint64_t slice_most = plan_.end_by_us != 0 ? 20 : 250;
        const auto slice_ms = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(hang_ms / 4, 1, slice_most));
        std::vector<std::uint64_t> seen(static_cast<std::size_t>(created), serial);
        std::uint64_t still_ms = 0;
        while (!platform_.run.wait_all_for(handles, created, slice_ms)) {
            // Past the end, a worker still in the kernel is left as a hang's is, but not said to
            // hang: it is one that real-time work on its processor kept from its next row, and
            // the end holds. Its view's rows are not counted.
            if (plan_.end_by_us != 0 && now_us() >= plan_.end_by_us + 1000ull * slice_ms) {
                for (int j = 0; j < created; ++j) {
                    std::uint64_t word = state.watch[static_cast<std::size_t>(j)].load(std::memory_order_acquire);
                    if (!handles[j].exists || (word & 1) == 0 || (word & ~0xffff'ffffull) != serial) continue;
                    if (state.watch[static_cast<std::size_t>(j)].compare_exchange_strong(word, RunState::Stability::kGivenUp,
                                                                                         std::memory_order_acq_rel))
                        platform_.run.leave(handles[j]);
                }
                continue;
            }
            bool advanced = false;
            for (int j = 0; j < created; ++j) {
                const std::uint64_t word = state.watch[static_cast<std::size_t>(j)].load(std::memory_order_acquire);
                advanced = advanced || word != seen[static_cast<std::size_t>(j)];
                seen[static_cast<std::size_t>(j)] = word;
            }
            still_ms = advanced ? 0 : still_ms + slice_ms;
            if (still_ms < hang_ms) continue;
            still_ms = 0;
            for (int j = 0; j < created; ++j) {
                std::uint64_t word = seen[static_cast<std::size_t>(j)];
                if (!handles[j].exists || (word & 1) == 0 || (word & ~0xffff'ffffull) != serial) continue;
                if (!state.watch[static_cast<std::size_t>(j)].compare_exchange_strong(word, RunState::Stability::kGivenUp,
                                                                                     std::memory_order_acq_rel))
                    continue;
                stuck.push_back(j);
                platform_.run.leave(handles[j]);
            }
        }
        for (int j = 0; j < created; ++j) platform_.run.release(handles[j]);
        return created == workers;
    }

    bool planned(int processor) const {
        return std::find(plan_.processors.begin(), plan_.processors.end(), processor) != plan_.processors.end();
    }

    // One view with the plan's fresh workers: all pinned to `processor` (a turn of --per-core),
    // or worker j to its pin, where that is one of the plan's, as in the standard run. Then the
    // pass's check, the readings and the bursts' gaps, as they fall due.
    ViewTaken render_view(int processor) {
        passes_.begin_view();
        run_state.stability.pass = passes_.pass();
        run_state.stability.rows.clear();
        const std::uint64_t iterations_before = run_state.stability.iterations.load();
        const std::uint64_t idle_before = run_state.stability.idle_us.load();
        const std::uint64_t begin = now_us();
        int pinned = 0;
        bool* held = run_state.worker_pinned;
        const auto processor_of = [&](int j) {
            return processor >= 0 ? processor : planned(run_state.pin_of(j)) ? run_state.pin_of(j) : -1;
        };
        std::vector<int> stuck;
        const bool all_created = run_watched_view(processor_of, pinned, held, stuck);
        ViewTaken view;
        view.stuck = !stuck.empty();
        for (const int j : stuck) {
            // Several workers of a turn stuck on its processor: it stopped once.
            if (processor >= 0 && stopped_on(processor)) continue;
            const HungTurn& stopped = outcome_.hung.emplace_back(
                HungTurn{processor_of(j), seconds(), run_state.view_index, run_state.stability.pass});
            reporter_.processor_stopped(stopped);
        }
        // All-core: the stuck workers' processors are busy for good, and every view pins worker j
        // to the same one: no later view could run as planned.
        if (view.stuck && processor < 0) hung_ = true;
        view.took_us = now_us() - begin;
        // A turn's one worker: its light gaps do not count in the core's rate.
        if (processor >= 0) view.took_us -= std::min(view.took_us, run_state.stability.idle_us.load() - idle_before);
        view.iterations = run_state.stability.iterations.load() - iterations_before;
        if (!all_created) workers_failed_ = true;
        if (processor >= 0) {
            view.pin_failed = all_created && pinned < plan_.workers;
            view.elsewhere = view.pin_failed || std::any_of(run_state.stability.rows.begin(), run_state.stability.rows.end(),
                                                            [&](const RowsOnProcessor& rows) {
                                                                return rows.processor >= 0 && rows.processor != processor;
                                                            });
        } else if (all_created) {
            for (int j = 0; j < plan_.workers; ++j) {
                const int pin = run_state.pin_of(j);
                if (held[j] || !planned(pin)) continue;
                ++tally(pin).views_elsewhere;
                if (lost_said_.insert(pin).second) reporter_.processor_lost(seconds(), pin, true);
            }
        }

        // A view cut short by a stop leaves its pass incomplete: no total to check.
        if (add_rows(processor >= 0 && !view.elsewhere ? processor : -1) == kImageSize) {
            // A pass of a mix is the sum of its views' counts under the kernels that rendered them.
            if (run_state.view_index == kViewCount - 1) pass_expected_ = 0;
            for (const std::uint32_t count : (*run_state.stability.row_counts)[static_cast<std::size_t>(run_state.view_index)])
                pass_expected_ += count;
            if (mix()) passes_.expect(pass_expected_);
            if (const std::optional<ClosedPass> pass = passes_.end_view()) {
                if (!pass->mismatches.empty()) ++outcome_.pass_mismatches;
                ++outcome_.passes;
            }
        }
        if (now_us() - last_interval_us_ >= 1000ull * plan_.interval_ms) report_interval();
        if (plan_.options.load == LoadShape::Bursty && now_us() >= burst_end_us_ && !over()) idle_gap();
        return view;
    }

    // Adds the view's rows to their processors' tallies; returns how many were rendered. Rows
    // count as a processor's own test where they ran on it: all of them without --per-core,
    // those of a view wholly on `turn_processor` under it (-1: none).
    std::uint64_t add_rows(int turn_processor) {
        const RunState::Stability& state = run_state.stability;
        std::uint64_t rendered = 0;
        for (const RowsOnProcessor& rows : state.rows) {
            rendered += rows.rows;
            ProcessorTally& entry = tally(rows.processor);
            entry.rows_checked += rows.rows;
            if (mix()) entry.kernels[kernel_index_].rows_checked += rows.rows;
            if (!plan_.options.per_core || rows.processor == turn_processor) own_rows_[rows.processor] += rows.rows;
            if (last_pass_[rows.processor] != state.pass) {
                last_pass_[rows.processor] = state.pass;
                ++entry.passes;
            }
        }
        for (std::size_t i = miscounts_seen_; i < state.miscounts.size(); ++i) {
            ProcessorTally& entry = tally(state.miscounts[i].processor);
            ++entry.miscounts;
            if (mix()) ++entry.kernels[kernel_index_].miscounts;
        }
        miscounts_seen_ = state.miscounts.size();
        return rendered;
    }

    void idle_gap() {
        const std::uint32_t gap_ms = gaps_.next_gap_ms();
        outcome_.gaps_ms.push_back(gap_ms);
        reporter_.gap(seconds(), gap_ms);
        const std::uint64_t gap_end = now_us() + 1000ull * gap_ms;
        // In slices, so that a signal or the end of the run cuts the gap short.
        while (!over() && now_us() < gap_end)
            platform_.sleep_ms(static_cast<std::uint32_t>(std::min<std::uint64_t>(50, (gap_end - now_us()) / 1000 + 1)));
        burst_end_us_ = now_us() + 1000ull * gaps_.next_burst_ms();
    }

    std::vector<ProcessorReading> read_sensors() {
        const std::vector<TemperatureSensor> sensors = read_temperatures(platform_.sensor_root);
        std::vector<ProcessorReading> readings;
        for (const int processor : plan_.processors) {
            ProcessorTally& entry = tally(processor);
            ProcessorReading reading{processor, read_processor_khz(platform_.sensor_root, processor),
                                     processor_temperature(sensors, entry.place)};
            if (reading.khz) entry.highest_khz = std::max(entry.highest_khz.value_or(0), *reading.khz);
            if (reading.celsius) entry.highest_celsius = std::max(entry.highest_celsius.value_or(-273.0), *reading.celsius);
            readings.push_back(reading);
        }
        return readings;
    }

    void report_interval() {
        const std::uint64_t now = now_us();
        const std::uint64_t iterations = run_state.stability.iterations.load();
        StabilityProgress progress;
        progress.seconds = static_cast<double>(now - start_us_) / 1e6;
        progress.passes = outcome_.passes;
        progress.view = run_state.view_index;
        progress.pass = run_state.stability.pass;
        {
            const std::lock_guard lock(run_state.stability.mutex);
            progress.miscounts = run_state.stability.miscounts.size();
        }
        progress.m_iterations_per_s =
            static_cast<double>(iterations - interval_iterations_) / static_cast<double>(std::max<std::uint64_t>(1, now - last_interval_us_));
        progress.processor = last_turn_processor_;
        progress.kernel = run_state.stability.kernel_name;
        if (plan_.options.per_core) add_turn(progress, now);
        reporter_.interval(progress, read_sensors());
        last_interval_us_ = now;
        interval_iterations_ = iterations;
    }

    // Where the run is in its cycle of turns, and the time left of the turn and of the run. A
    // turn can last a view longer than its time: its time left is then 0.
    void add_turn(StabilityProgress& progress, std::uint64_t now) const {
        const std::uint64_t turn_us = *plan_.options.core_time_ms * 1000;
        const auto left_s = [](std::uint64_t end, std::uint64_t at) { return end > at ? static_cast<double>(end - at) / 1e6 : 0.0; };
        const auto turns = static_cast<std::uint64_t>(plan_.processors.size());
        progress.turn = turn_;
        progress.turns = static_cast<int>(turns);
        progress.cycle = cycle_;
        progress.turn_left_s = left_s(turn_start_us_ + turn_us, now);
        const std::optional<std::uint64_t>& duration = plan_.options.duration_ms;
        if (!duration) {
            progress.cycles = 1;
            // Each turn to come as long as the ended ones were on average: its time and a part of a view.
            const double overrun_s = turns_ended_ > 0 ? overrun_s_ / static_cast<double>(turns_ended_) : 0.0;
            progress.run_left_s = progress.turn_left_s + static_cast<double>(turns - static_cast<std::uint64_t>(turn_)) *
                                                             (static_cast<double>(turn_us) / 1e6 + overrun_s);
        } else if (*duration > 0) {
            // --skip-failed shortens the cycles once a processor sits out: their count is not known.
            const std::uint64_t cycle_ms = turns * *plan_.options.core_time_ms;
            if (!plan_.options.skip_failed) progress.cycles = (*duration + cycle_ms - 1) / cycle_ms;
            progress.run_left_s = left_s(run_end_us(), now);
        }
    }

    StabilityOutcome finish() {
        RunState::Stability& state = run_state.stability;
        outcome_.elapsed_us = now_us() - start_us_;
        outcome_.iterations = state.iterations.load();
        outcome_.miscounts = state.miscounts;
        outcome_.light_gaps = state.light_gaps.load();
        outcome_.idle_us = state.idle_us.load();
        read_sensors();
        add_machine_checks(read_machine_checks(platform_.sensor_root));
        // A turn with a view run elsewhere was cut short: that processor did not get its test. In an
        // all-core run a pin lost for a while is said, but the rows the processor checked stand.
        for (const int processor : plan_.processors) {
            if (stopped_on(processor) || hung_before(processor)) continue;  // named as stopped, not as untested
            const bool turn_cut = plan_.options.per_core && tally(processor).views_elsewhere > 0;
            if (own_rows_[processor] == 0 || turn_cut) outcome_.untested.push_back(processor);
        }
        outcome_.signal = platform_.stop_signal();
        // Memory that ran short is the cause also where a worker then could not be created.
        if (memory_short()) outcome_.end = StabilityEnd::OutOfMemory;
        else if (hung_) outcome_.end = StabilityEnd::Hung;
        else if (workers_failed_) outcome_.end = StabilityEnd::WorkerNotCreated;
        else if (outcome_.signal != 0) outcome_.end = StabilityEnd::Interrupted;
        else if (state.stop.load()) outcome_.end = StabilityEnd::StoppedAtError;
        state.on_miscount = nullptr;
        return outcome_;
    }

    // On the worker's thread, under the run's lock.
    void miscount(const RowMiscount& miscount) override { reporter_.miscount(miscount, tally(miscount.processor).place); }

    const StabilityPlatform& platform_;
    const StabilityPlan& plan_;
    StabilityReporter& reporter_;
    LoadGaps gaps_;
    PassCursor passes_;
    StabilityOutcome outcome_;
    std::uint64_t start_us_ = 0;
    std::uint64_t last_interval_us_ = 0;
    std::uint64_t interval_iterations_ = 0;
    std::uint64_t burst_end_us_ = 0;
    std::size_t miscounts_seen_ = 0;
    std::vector<const KernelEntry*> kernels_;
    std::size_t kernel_index_ = 0;
    std::uint64_t slot_start_us_ = 0;
    std::uint32_t pass_expected_ = 0;
    bool workers_failed_ = false;
    bool out_of_memory_ = false;
    bool hung_ = false;  // an all-core view stopped making progress
    std::optional<int> last_turn_processor_;
    int turn_ = 0;  // in the cycle, from 1
    std::uint64_t cycle_ = 0;
    std::uint64_t turn_start_us_ = 0;
    std::map<int, std::uint64_t> machine_checks_before_;
    std::map<int, std::uint64_t> last_pass_;
    std::map<int, std::uint64_t> own_rows_;
    std::set<int> lost_said_;
    double overrun_s_ = 0;  // of the turns ended, past their --core-time
    std::uint64_t turns_ended_ = 0;
};

}  // namespace

StabilityOutcome run_stability(const KernelEntry& kernel, const StabilityPlatform& platform, const StabilityPlan& plan,
                               StabilityReporter& reporter) {
    return StabilityCourse(kernel, platform, plan, reporter).run();
}
