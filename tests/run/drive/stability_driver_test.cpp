// The stability driver over the real threads with a fake kernel that returns each row's known
// count at once (or a wrong one where a case says), and fake processor numbers, pins and stop
// signals: what it records of miscounts, moves, passes, turns and stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <variant>
#include <unistd.h>
#include <cstdio>

#include "core/row_counts.h"
#include "core/tables.h"
#include "core/view_geometry.h"
#include "platform/threads.h"
#include "platform/tick.h"
#include "run/drive/load_gaps.h"
#include "run/drive/stability_driver.h"
#include "run/result/conditions_facts.h"
#include "run/record/stability_journal.h"
#include "run/record/stability_json.h"
#include "run/session/stability_session.h"
#include "run/texts/exit_status.h"
#include "run/texts/report_text.h"
#include "run/texts/stability_verdict.h"

namespace {

// The row to count wrong on every processor (view, row, by how much); none when view is -1.
struct WrongRow {
    int view = -1;
    int row = 0;
    std::uint32_t by = 0;
};
WrongRow wrong_row;

// The view and row a kernel call is for, and the count `rule` gives it (wrong_row's where it applies).
std::uint32_t known_count(ReferenceRule rule, double ci, double x_min, double step) {
    for (int view = 0; view < kViewCount; ++view) {
        const View& v = kViewTable[static_cast<std::size_t>(view)];
        if (v.x_min != x_min || view_step(v.x_min, v.x_max) != step) continue;
        const auto guess = static_cast<int>(std::lround((ci - v.y_min) / step));
        for (int row = std::max(0, guess - 1); row <= std::min(kImageSize - 1, guess + 1); ++row) {
            if (row_ci(step, row, v.y_min) != ci) continue;
            const std::uint32_t count = row_counts(rule)[static_cast<std::size_t>(view)][static_cast<std::size_t>(row)];
            return view == wrong_row.view && row == wrong_row.row ? count + wrong_row.by : count;
        }
    }
    ADD_FAILURE() << "a row of no view";
    return 0;
}
std::uint32_t known_row_count(WorkerScratch&, std::uint32_t*, double ci, double x_min, double step, const std::uint32_t*) {
    return known_count(ReferenceRule::PerColumn, ci, x_min, step);
}
const RowKernel kKnownRowKernel{nullptr, known_row_count};
const KernelEntry kKnownKernel{"known", "bench-known", "KNOWN", kFpuKernel.pass_iterations, InstructionSet::X87,
                               ReferenceRule::PerColumn, &kKnownRowKernel};

// The processor a worker "runs on": the one it was pinned to (per-core), or 3; with `moving`,
// every second reading in a thread says 4.
std::atomic<int> pinned_processor{-1};
std::atomic<bool> moving{false};
int fake_processor() {
    thread_local unsigned readings = 0;
    if (moving && readings++ % 2 == 1) return 4;
    return pinned_processor >= 0 ? pinned_processor.load() : 3;
}
std::atomic<int> stop_after{-1};  // stop_signal calls before it says SIGTERM; -1 never
std::atomic<int> stop_calls{0};
int fake_stop_signal() {
    return stop_after >= 0 && stop_calls.fetch_add(1) >= stop_after ? 15 : 0;
}
bool fake_pin(ThreadHandle&, int processor) {
    pinned_processor = processor;
    return true;
}
void no_sleep(std::uint32_t) {}
// A clock that moves 100 us at every reading (a test of a long run may take coarser steps), so
// that the runs' lengths do not depend on the machine's load.
std::atomic<std::uint64_t> fake_now{0};
std::atomic<std::uint64_t> fake_step{100};
std::uint64_t fake_microseconds() { return fake_now.fetch_add(fake_step); }

struct Recording : StabilityReporter {
    std::mutex mutex;
    std::vector<RowMiscount> miscounts;
    std::vector<std::string> turns;
    std::map<int, std::vector<double>> turn_rates;  // of the turns that rendered
    std::vector<std::string> kernels;  // the mix's, as each took its turn
    void interval(const StabilityProgress&, const std::vector<ProcessorReading>&) override {}
    void turn_begins(double, int processor) override { turns.push_back("begin " + std::to_string(processor)); }
    void turn_ends(double, int processor, double rate) override {
        turns.push_back("end " + std::to_string(processor) + (rate > 0 ? " rated" : " unrated"));
        if (rate > 0) turn_rates[processor].push_back(rate);
    }
    void gap(double, std::uint32_t) override {}
    void kernel_begins(double, const char* kernel) override { kernels.emplace_back(kernel); }
    void processor_lost(double, int processor, bool pin_failed) override {
        turns.push_back("lost " + std::to_string(processor) + (pin_failed ? " pin" : " moved"));
    }
    void miscount(const RowMiscount& miscount, const ProcessorPlace&) override {
        const std::lock_guard lock(mutex);
        miscounts.push_back(miscount);
    }
};

class StabilityDriver : public ::testing::Test {
protected:
    void SetUp() override {
        wrong_row = {};
        pinned_processor = -1;
        moving = false;
        stop_after = -1;
        stop_calls = 0;
        fake_step = 100;
        platform_ = system_stability_platform();
        platform_.current_processor = fake_processor;
        platform_.stop_signal = fake_stop_signal;
        platform_.sleep_ms = no_sleep;
        platform_.run.microseconds = fake_microseconds;
        platform_.sensor_root = "/nonexistent";
        plan_.workers = 2;
        plan_.processors = {3};
        plan_.options.duration_ms = 100;
    }
    StabilityOutcome run() { return run_stability(kKnownKernel, platform_, plan_, reporter_); }
    // A whole session of two workers on this platform, its stdout and stderr kept.
    StabilityResult session(const KernelEntry& kernel, BenchOptions options) {
        SessionFacts facts;
        facts.kernel = &kernel;
        facts.workers = 2;
        facts.stability_workers = 2;  // as the session forms it for a stability run
        facts.conditions.allowed = plan_.processors;
        facts.worker_processors = plan_.processors;
        facts.worker_pins = plan_.pins;
        options.workers = 2;
        StabilitySession session(kernel, options, facts, platform_);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const std::optional<std::string> refusal = session.prepare();
        StabilityResult result;
        if (!refusal) result = session.run();
        out_ = testing::internal::GetCapturedStdout();
        err_ = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(refusal) << *refusal;
        return result;
    }
    StabilityPlatform platform_;
    StabilityPlan plan_;
    Recording reporter_;
    std::string out_, err_;
};

TEST_F(StabilityDriver, RightCountsEverywhereGiveNoMiscount) {
    const StabilityOutcome outcome = run();
    EXPECT_EQ(StabilityEnd::TimeUp, outcome.end);
    EXPECT_GE(outcome.passes, 1u);
    EXPECT_EQ(0u, outcome.pass_mismatches);
    EXPECT_TRUE(outcome.miscounts.empty());
    ASSERT_EQ(1u, outcome.processors.size());
    EXPECT_EQ(3, outcome.processors[0].processor);
    EXPECT_EQ(0u, outcome.processors[0].rows_checked % kImageSize) << "the time is looked at between views";
    EXPECT_GE(outcome.processors[0].rows_checked, outcome.passes * kViewCount * kImageSize);
    EXPECT_GE(outcome.elapsed_us, 100'000u);
}

TEST_F(StabilityDriver, AWrongRowIsNamedWithItsCounts) {
    wrong_row = {5, 123, 7};
    const StabilityOutcome outcome = run();
    ASSERT_FALSE(outcome.miscounts.empty());
    for (const RowMiscount& miscount : outcome.miscounts) {
        EXPECT_EQ(5, miscount.view);
        EXPECT_EQ(123, miscount.row);
        EXPECT_EQ(row_counts(ReferenceRule::PerColumn)[5][123], miscount.expected);
        EXPECT_EQ(miscount.expected + 7, miscount.counted);
        EXPECT_FALSE(miscount.injected);
        EXPECT_FALSE(miscount.moved());
    }
    EXPECT_EQ(outcome.passes, outcome.pass_mismatches) << "each complete pass has the wrong row";
    EXPECT_EQ(outcome.miscounts.size(), reporter_.miscounts.size()) << "each reported as it was seen";
    EXPECT_EQ(outcome.miscounts.size(), outcome.processors[0].miscounts);
}

TEST_F(StabilityDriver, ARowThatCountsTooFewIsAMiscountToo) {
    wrong_row = {2, 40, static_cast<std::uint32_t>(-3)};
    const StabilityOutcome outcome = run();
    ASSERT_FALSE(outcome.miscounts.empty());
    EXPECT_EQ(row_counts(ReferenceRule::PerColumn)[2][40] - 3, outcome.miscounts[0].counted);
    EXPECT_EQ(outcome.passes, outcome.pass_mismatches);
}

TEST_F(StabilityDriver, AnInjectedRowOnAWorkerThatMovedSaysBoth) {
    moving = true;
    plan_.options.inject_fault = {3};
    const StabilityOutcome outcome = run();
    ASSERT_FALSE(outcome.miscounts.empty());
    std::set<std::uint64_t> passes;
    for (const RowMiscount& miscount : outcome.miscounts) {
        EXPECT_EQ(3, miscount.processor);
        EXPECT_EQ(4, miscount.processor_after);
        EXPECT_TRUE(miscount.moved());
        EXPECT_TRUE(miscount.injected);
        EXPECT_TRUE(passes.insert(miscount.pass).second) << "one per pass";
    }
    EXPECT_GE(passes.size(), outcome.passes);
    EXPECT_LE(passes.size(), outcome.passes + 1) << "the last pass may be incomplete";
}

TEST_F(StabilityDriver, StopOnErrorEndsAtTheFirstMiscount) {
    plan_.options.inject_fault = {3};
    plan_.options.stop_on_error = true;
    plan_.options.duration_ms = 0;  // until stopped
    const StabilityOutcome outcome = run();
    EXPECT_EQ(StabilityEnd::StoppedAtError, outcome.end);
    EXPECT_EQ(1u, outcome.miscounts.size());
    EXPECT_EQ(0u, outcome.passes);
}

TEST_F(StabilityDriver, AStopSignalEndsTheRun) {
    plan_.options.duration_ms = 0;
    stop_after = 2000;
    const StabilityOutcome outcome = run();
    EXPECT_EQ(StabilityEnd::Interrupted, outcome.end);
    EXPECT_EQ(15, outcome.signal);
}

std::atomic<int> creates{0};
bool counting_create(ThreadHandle& handle, void (*routine)(int), int argument) {
    creates.fetch_add(1);
    return create_suspended_thread(handle, routine, argument);
}

// The session plans one worker for --per-core; whatever the plan's count, every worker of a
// turn's views is pinned to the turn's processor, so that no row is rendered anywhere else.
TEST_F(StabilityDriver, PerCoreTakesTheProcessorsInTurn) {
    for (const int workers : {1, 2}) {
        SCOPED_TRACE(workers);
        Recording reporter;
        creates = 0;
        platform_.run.pin = fake_pin;
        platform_.run.create_suspended = counting_create;
        plan_.workers = workers;
        plan_.options.duration_ms.reset();
        plan_.options.per_core = true;
        plan_.options.core_time_ms = 100;
        plan_.processors = {5, 2};
        const StabilityOutcome outcome = run_stability(kKnownKernel, platform_, plan_, reporter);
        EXPECT_EQ((std::vector<std::string>{"begin 5", "end 5 rated", "begin 2", "end 2 rated"}), reporter.turns);
        ASSERT_EQ(2u, outcome.processors.size());
        EXPECT_EQ(5, outcome.processors[0].processor);
        EXPECT_EQ(2, outcome.processors[1].processor);
        std::uint64_t rows = 0;
        for (const ProcessorTally& tally : outcome.processors) {
            EXPECT_GT(tally.rows_checked, 0u);
            EXPECT_TRUE(tally.m_iterations_per_s.has_value());
            rows += tally.rows_checked;
        }
        EXPECT_EQ(workers, outcome.workers);
        EXPECT_EQ(rows / kImageSize * static_cast<std::uint64_t>(workers), static_cast<std::uint64_t>(creates.load()))
            << "the plan's workers for every view";
    }
}

TEST_F(StabilityDriver, APerCoreRateIsOverAllTheProcessorsTurns) {
    platform_.run.pin = fake_pin;
    plan_.options.duration_ms = 400;  // two cycles of two turns, the last perhaps cut short
    plan_.options.per_core = true;
    plan_.options.core_time_ms = 100;
    plan_.processors = {5, 2};
    const StabilityOutcome outcome = run();
    for (const ProcessorTally& tally : outcome.processors) {
        const std::vector<double>& rates = reporter_.turn_rates[tally.processor];
        ASSERT_GE(rates.size(), 2u) << tally.processor;
        ASSERT_TRUE(tally.m_iterations_per_s.has_value());
        // The iterations of every turn over their work time: between the turns' own rates.
        EXPECT_GE(*tally.m_iterations_per_s, *std::min_element(rates.begin(), rates.end()) * (1 - 1e-9));
        EXPECT_LE(*tally.m_iterations_per_s, *std::max_element(rates.begin(), rates.end()) * (1 + 1e-9));
    }
}

// A processor that goes offline during its turn: from its `lost_from`-th pin on, pinning to it
// fails (the worker stays where the last pin put it); with `moved`, the pin holds but the system
// runs the worker on processor 8, as it does with a thread whose processor went away.
std::atomic<int> lost_processor{-1};
std::atomic<int> lost_from{0};
std::atomic<bool> moved{false};
std::atomic<int> pins_to_lost{0};
bool losing_pin(ThreadHandle&, int processor) {
    if (processor == lost_processor && pins_to_lost.fetch_add(1) >= lost_from) {
        if (!moved) return false;
        pinned_processor = 8;
        return true;
    }
    pinned_processor = processor;
    return true;
}

void lose(StabilityPlatform& platform, int processor, int from, bool moved_off) {
    lost_processor = processor;
    lost_from = from;
    moved = moved_off;
    pins_to_lost = 0;
    platform.run.pin = losing_pin;
}

void per_core_turns(StabilityPlan& plan, std::vector<int> processors) {
    plan.workers = 1;
    plan.options.duration_ms.reset();
    plan.options.per_core = true;
    plan.options.core_time_ms = 100;
    plan.processors = std::move(processors);
}

// The rows run elsewhere are said at once and do not count for the lost processor's turn: it has
// no rate of views not its own, the verdict names it and the exit code is 9. A failed pin ends
// the turn; a worker moved off goes on to the turn's end, each view counted elsewhere.
TEST_F(StabilityDriver, AProcessorLostDuringItsTurnIsNotCountedAsTested) {
    struct Case {
        const char* what;
        int lost_from;
        bool moved;
        std::vector<std::string> turns;
        bool rated;  // the views before the loss give 13 a rate
    };
    const Case cases[] = {
        {"pin fails from the first view", 0, false,
         {"begin 12", "end 12 rated", "begin 13", "lost 13 pin", "end 13 unrated", "begin 14", "end 14 rated"}, false},
        {"pin fails from the third view", 2, false,
         {"begin 12", "end 12 rated", "begin 13", "lost 13 pin", "end 13 rated", "begin 14", "end 14 rated"}, true},
        {"moved off from the first view", 0, true,
         {"begin 12", "end 12 rated", "begin 13", "lost 13 moved", "end 13 unrated", "begin 14", "end 14 rated"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lose(platform_, 13, c.lost_from, c.moved);
        per_core_turns(plan_, {12, 13, 14});
        Recording reporter;
        StabilityResult result;
        result.processors = plan_.processors;
        result.outcome = run_stability(kKnownKernel, platform_, plan_, reporter);
        result.report_written = true;
        const StabilityOutcome& outcome = result.outcome;
        EXPECT_EQ(c.turns, reporter.turns);
        EXPECT_EQ(std::vector<int>{13}, outcome.untested);
        std::map<int, ProcessorTally> by_processor;
        for (const ProcessorTally& tally : outcome.processors) by_processor[tally.processor] = tally;
        EXPECT_GE(by_processor[13].views_elsewhere, 1u);
        EXPECT_EQ(c.rated, by_processor[13].m_iterations_per_s.has_value());
        EXPECT_EQ(c.rated, by_processor[13].rows_checked > 0) << "only the views before the loss ran on it";
        if (c.moved) {
            EXPECT_GE(by_processor[8].rows_checked, kImageSize) << "the rows are checked where they ran";
            EXPECT_GE(by_processor[13].views_elsewhere, 2u) << "the turn goes on, every view counted elsewhere";
        } else {
            EXPECT_EQ(1u, by_processor[13].views_elsewhere) << "the turn ends at the failed pin";
        }
        EXPECT_EQ(kExitProcessorsNotTested, exit_code(ModeResult{result}));
        const StabilityVerdict verdict =
            stability_verdict(result.processors, outcome.miscounts, outcome.pass_mismatches, outcome.untested);
        EXPECT_EQ(StabilityFinding::NotTested, verdict.finding) << verdict.text;
        EXPECT_NE(std::string::npos, verdict.text.find("not tested: processor 13")) << verdict.text;
    }
}

// An --inject-fault on a processor whose pin fails never fires: the run does not pass for it.
TEST_F(StabilityDriver, AnInjectionOnAProcessorThatCannotBePinnedIsNotTested) {
    lose(platform_, 13, 0, false);
    per_core_turns(plan_, {13});
    plan_.options.inject_fault = {13};
    const StabilityOutcome outcome = run();
    EXPECT_EQ(std::vector<int>{13}, outcome.untested);
    for (const RowMiscount& miscount : outcome.miscounts) EXPECT_NE(13, miscount.processor);
}

// Without --per-core, a worker whose pin to one of the run's processors fails is said once, and
// that processor, which checked no rows, is not tested.
TEST_F(StabilityDriver, AllCoreAPinThatFailsLeavesItsProcessorUntested) {
    lose(platform_, 1, 0, false);
    plan_.workers = 2;
    plan_.processors = {0, 1};
    const StabilityOutcome outcome = run();
    EXPECT_EQ(std::vector<std::string>{"lost 1 pin"}, reporter_.turns);
    EXPECT_EQ(std::vector<int>{1}, outcome.untested);
    EXPECT_GT(outcome.processors[0].rows_checked, 0u);
}

// The processors the driver asked the pins for, in order; asked on its own thread only.
std::vector<int> pins_asked;
bool asking_pin(ThreadHandle& handle, int processor) {
    pins_asked.push_back(processor);
    return losing_pin(handle, processor);
}

// A session of --workers 2 in a process held to 4-7: every view pins worker j to the j-th of
// them, and a pin that fails is said, tallied and left untested as its processor's, not as the
// worker's index.
TEST_F(StabilityDriver, AllCoreWorkersArePinnedWhereTheProcessMayRun) {
    lose(platform_, 5, 0, false);
    platform_.run.pin = asking_pin;
    pins_asked.clear();
    const std::vector<int> allowed{4, 5, 6, 7};
    plan_.pins = worker_pins(allowed, {}, 2, true);
    plan_.processors = worker_processors(allowed, plan_.pins);
    BenchOptions options;
    options.stability.duration_ms = 100;
    const StabilityResult result = session(kKnownKernel, options);

    ASSERT_GE(pins_asked.size(), 2u);
    for (std::size_t i = 0; i < pins_asked.size(); ++i) EXPECT_EQ(pins_asked[i], i % 2 == 0 ? 4 : 5) << i;
    EXPECT_EQ((std::vector<int>{4, 5}), result.processors);
    EXPECT_EQ(std::vector<int>{5}, result.outcome.untested);
    for (const ProcessorTally& tally : result.outcome.processors) {
        EXPECT_TRUE(tally.processor == 4 || tally.processor == 5) << tally.processor;
        if (tally.processor == 4) {
            EXPECT_GT(tally.rows_checked, 0u);
        } else {
            EXPECT_EQ(pins_asked.size() / 2, tally.views_elsewhere) << "each view's pin failed";
        }
    }
    EXPECT_NE(err_.find("processor 5 lost at"), std::string::npos) << err_;
}

// In an all-core run a pin lost after a processor checked rows of its own is said once, but the
// processor stays tested: its rows stand, and a brief loss does not turn the run into a 9.
TEST_F(StabilityDriver, AllCoreAPinLostLaterLeavesTheRowsCheckedBeforeIt) {
    lose(platform_, 1, 2, false);
    plan_.workers = 2;
    plan_.processors = {0, 1};
    const StabilityOutcome outcome = run();
    EXPECT_EQ(std::vector<std::string>{"lost 1 pin"}, reporter_.turns);
    EXPECT_TRUE(outcome.untested.empty()) << ::testing::PrintToString(outcome.untested);
    for (const ProcessorTally& tally : outcome.processors) {
        if (tally.processor == 1) {
            EXPECT_GT(tally.rows_checked, 0u);
        }
    }
}

// The report line of a whole session is its record's iterations over its time, rounded to the
// nearest iteration per millisecond. The fake clock makes each length's figures fixed; lengths
// are tried until one has a rate that rounds up.
TEST_F(StabilityDriver, TheSessionsReportLineIsTheRoundedRateOfTheRecord) {
    bool rounded_up = false;
    for (std::uint64_t duration_ms = 20; duration_ms < 36 && !rounded_up; ++duration_ms) {
        BenchOptions options;
        options.stability.duration_ms = duration_ms;
        const StabilityResult result = session(kKnownKernel, options);
        ASSERT_EQ(0, exit_code(ModeResult{result})) << err_;
        const StabilityVerdict verdict =
            stability_verdict(result.processors, result.outcome.miscounts, result.outcome.pass_mismatches,
                              result.outcome.untested);
        const nlohmann::ordered_json record = stability_record(result.options, result.seed, result.outcome, verdict);
        const auto iterations = record["iterations"].get<std::uint64_t>();
        const auto elapsed_us = record["elapsed_us"].get<std::uint64_t>();
        ASSERT_GT(elapsed_us, 0u);
        rounded_up |= iterations * 1000 % elapsed_us * 2 >= elapsed_us;
        const auto rate = static_cast<std::uint32_t>((iterations * 1000 + elapsed_us / 2) / elapsed_us);
        EXPECT_EQ(caption_text("KNOWN") + "\n" + report_line(rate) + "\n", out_) << duration_ms << " ms";
    }
    EXPECT_TRUE(rounded_up) << "no length whose rate rounds up: the case is not shown";
}

// A pass total that differs from the kernel's while every row counted right is a finding all
// the same: exit code 3, named in the verdict.
TEST_F(StabilityDriver, ASessionWhosePassesMiscountWithEveryRowRightFails) {
    KernelEntry off_by_one = kKnownKernel;
    ++off_by_one.pass_iterations;
    BenchOptions options;
    options.stability.duration_ms = 20;
    EXPECT_EQ(3, exit_code(ModeResult{session(off_by_one, options)})) << err_;
    EXPECT_NE(std::string::npos, err_.find("pass totals miscounted while every row counted right")) << err_;
}

// --load light with one worker: what it rendered and where it slept, in order ('R' a row, a
// number a slice of sleep in ms), the fake clock moved on by each sleep.
std::mutex light_log_mutex;
std::vector<std::uint32_t> light_log;  // 0: a row; otherwise a slice's ms
std::uint32_t logging_row_count(WorkerScratch& scratch, std::uint32_t* pixels, double ci, double x_min, double step,
                                const std::uint32_t* lut) {
    {
        const std::lock_guard lock(light_log_mutex);
        light_log.push_back(0);
    }
    return known_row_count(scratch, pixels, ci, x_min, step, lut);
}
void logging_sleep(std::uint32_t ms) {
    fake_now.fetch_add(1000ull * ms);
    const std::lock_guard lock(light_log_mutex);
    light_log.push_back(ms);
}
const RowKernel kLoggingRowKernel{nullptr, logging_row_count};
const KernelEntry kLoggingKernel{"known", "bench-known", "KNOWN", kFpuKernel.pass_iterations, InstructionSet::X87,
                                 ReferenceRule::PerColumn, &kLoggingRowKernel};

// Under --load light the worker's bursts and gaps are its seed's sequence, row by row; the gaps
// are counted and timed, and a turn's rate leaves them out: the core's rate under load, not the
// share of the time it worked.
TEST_F(StabilityDriver, LightLoadIdlesBetweenBurstsOfRowsAsItsSeedSays) {
    platform_.run.pin = fake_pin;
    per_core_turns(plan_, {5});
    light_log.clear();
    platform_.sleep_ms = logging_sleep;
    plan_.options.load = LoadShape::Light;
    plan_.seed = 9001;
    Recording reporter;
    const StabilityOutcome light = run_stability(kLoggingKernel, platform_, plan_, reporter);
    ASSERT_TRUE(light.miscounts.empty());

    // Runs of rows and of sleep slices, each run of slices one gap.
    std::vector<std::uint32_t> bursts, gaps;
    for (std::size_t i = 0; i < light_log.size();) {
        const bool row = light_log[i] == 0;
        std::uint32_t sum = 0;
        for (; i < light_log.size() && (light_log[i] == 0) == row; ++i) sum += row ? 1 : light_log[i];
        (row ? bursts : gaps).push_back(sum);
    }
    ASSERT_GE(gaps.size(), 100u) << "one view of 600 rows in bursts of 1 to 4";
    ASSERT_EQ(gaps.size() + 1, bursts.size()) << "a burst first and last";
    LoadGaps expected = LoadGaps::of_worker(9001, 0);
    std::uint64_t gap_ms = 0;
    for (std::size_t i = 0; i < bursts.size(); ++i) {
        const std::uint32_t rows = expected.next_light_rows();
        // The view's last burst may end with its rows.
        if (i + 1 < bursts.size()) EXPECT_EQ(rows, bursts[i]) << "burst " << i;
        else EXPECT_LE(bursts[i], rows);
        if (i + 1 == bursts.size()) break;
        const std::uint32_t gap = expected.next_light_gap_ms();
        EXPECT_EQ(gap, gaps[i]) << "gap " << i;
        gap_ms += gap;
    }
    for (const std::uint32_t slice : light_log) EXPECT_LE(slice, 20u) << "a stop must cut a gap short";
    EXPECT_EQ(gaps.size(), light.light_gaps);
    EXPECT_GE(light.idle_us, 1000 * gap_ms);
    EXPECT_LT(light.idle_us, 1000 * gap_ms + 1000 * gaps.size());
    EXPECT_TRUE(light.gaps_ms.empty()) << "too many to list";

    // The idle time is nearly all of the turn (the fake kernel takes no time): a rate over the
    // whole turn would be the run's, iterations over elapsed time; the turn's is far above it.
    ASSERT_TRUE(light.processors[0].m_iterations_per_s.has_value());
    ASSERT_GT(light.idle_us, light.elapsed_us * 9 / 10);
    const double whole_turn = static_cast<double>(light.iterations) / static_cast<double>(light.elapsed_us);
    EXPECT_GT(*light.processors[0].m_iterations_per_s, 5 * whole_turn);
}

// Each worker has a sequence of its own, so that sixteen workers do not idle in step: an
// all-core view with two workers sleeps both workers' gaps, and a stop signal cuts every gap
// short, ending the run.
TEST_F(StabilityDriver, LightLoadGivesEachWorkerItsGapsAndAStopCutsThemShort) {
    light_log.clear();
    platform_.sleep_ms = logging_sleep;
    plan_.options.load = LoadShape::Light;
    plan_.options.duration_ms = 0;
    plan_.seed = 3;
    stop_after = 400;
    const StabilityOutcome outcome = run_stability(kLoggingKernel, platform_, plan_, reporter_);
    EXPECT_EQ(StabilityEnd::Interrupted, outcome.end);
    EXPECT_GT(outcome.light_gaps, 1u);
    std::uint64_t slept_ms = 0;
    for (const std::uint32_t entry : light_log) slept_ms += entry;
    EXPECT_GT(slept_ms, 0u);
}

// The session keeps what the record draws: every interval with its passes, miscounts, processor
// and kernel, and every turn with its times and rate, the intervals falling in the turns they
// name.
TEST_F(StabilityDriver, TheSessionKeepsTheIntervalsAndTurnsOfTheRun) {
    // Some 11 s of the clock in steps of 2 ms: a twentieth of the views (each makes its worker anew,
    // which takes long under the sanitizers) for the same turns and intervals.
    fake_step = 2000;
    platform_.run.pin = fake_pin;
    plan_.processors = {3, 5};
    BenchOptions options;
    options.stability.per_core = true;
    options.stability.per_core_list = {3, 5};
    options.stability.core_time_ms = 5'500;
    options.stability.inject_fault = {5};
    const StabilityResult result = session(kKnownKernel, options);
    ASSERT_EQ(2u, result.turns.size()) << err_;
    EXPECT_EQ(3, result.turns[0].processor);
    EXPECT_EQ(5, result.turns[1].processor);
    for (const StabilityTurn& turn : result.turns) {
        EXPECT_EQ("known", turn.kernel);
        ASSERT_TRUE(turn.end_s.has_value());
        EXPECT_GE(*turn.end_s - turn.begin_s, 5.5);
        EXPECT_TRUE(turn.m_iterations_per_s.has_value());
    }
    EXPECT_LE(*result.turns[0].end_s, result.turns[1].begin_s);
    ASSERT_GE(result.intervals.size(), 2u) << "every 5 s of some 11 s";
    std::uint64_t passes = 0;
    for (const StabilityInterval& interval : result.intervals) {
        SCOPED_TRACE(interval.time_s);
        EXPECT_EQ("known", interval.kernel);
        EXPECT_GE(interval.passes, passes);
        passes = interval.passes;
        ASSERT_TRUE(interval.processor.has_value());
        const StabilityTurn& turn = interval.time_s <= *result.turns[0].end_s ? result.turns[0] : result.turns[1];
        EXPECT_EQ(turn.processor, *interval.processor);
        // Only processor 5's rows are injected.
        EXPECT_EQ(interval.processor == 3, interval.miscounts == 0);
    }
}

}  // namespace

namespace {

// A mix of two fake kernels whose rules count differently (the six-lane kernel's passes count
// fewer than the column rule's): the six-lane one miscounts row 0 of view 3 on processor 2 alone,
// a core that fails under one kernel only.
std::uint32_t six_lane_count(WorkerScratch&, std::uint32_t*, double ci, double x_min, double step, const std::uint32_t*) {
    const std::uint32_t count = known_count(ReferenceRule::SixLane, ci, x_min, step);
    const View& v = kViewTable[3];
    const bool row_0_of_view_3 = x_min == v.x_min && step == view_step(v.x_min, v.x_max) && ci == row_ci(step, 0, v.y_min);
    return row_0_of_view_3 && pinned_processor == 2 ? count + 1 : count;
}
const RowKernel kSixLaneRowKernel{nullptr, six_lane_count};
const KernelEntry kSixLaneKernel{"six", "bench-six", "SIX", kSse2Kernel.pass_iterations, InstructionSet::Sse2,
                                 ReferenceRule::SixLane, &kSixLaneRowKernel};

class StabilityMix : public StabilityDriver {
protected:
    void SetUp() override {
        StabilityDriver::SetUp();
        platform_.run.pin = fake_pin;
        plan_.kernels = {&kKnownKernel, &kSixLaneKernel};
        plan_.options.duration_ms.reset();
        plan_.options.per_core = true;
        plan_.processors = {5, 2};
        plan_.options.core_time_ms = 200;
        plan_.options.kernel_time_ms = 100;
    }
};

// Each turn has both kernels, every row checked against its own kernel's rule and every pass
// against the sum of its views' rules; the miscounts of the one faulty core name the kernel.
TEST_F(StabilityMix, EachRowIsCheckedAgainstTheRuleOfTheKernelThatRenderedIt) {
    const StabilityOutcome outcome = run();
    EXPECT_EQ((std::vector<const char*>{"known", "six"}), outcome.kernels);
    EXPECT_EQ((std::vector<std::string>{"begin 5", "end 5 rated", "begin 2", "end 2 rated"}), reporter_.turns);
    // Each turn starts at the first kernel and, its time two kernels' times, ends with the second.
    EXPECT_EQ((std::vector<std::string>{"known", "six", "known", "six"}), reporter_.kernels);
    ASSERT_EQ(2u, outcome.processors.size());
    for (const ProcessorTally& tally : outcome.processors) {
        SCOPED_TRACE(tally.processor);
        ASSERT_EQ(2u, tally.kernels.size());
        EXPECT_GT(tally.kernels[0].rows_checked, 0u) << "the first kernel had its time";
        EXPECT_GT(tally.kernels[1].rows_checked, 0u) << "the second kernel had its time";
        EXPECT_EQ(tally.rows_checked, tally.kernels[0].rows_checked + tally.kernels[1].rows_checked);
        EXPECT_EQ(tally.miscounts, tally.kernels[1].miscounts);
        EXPECT_EQ(0u, tally.kernels[0].miscounts);
    }
    EXPECT_EQ(0u, outcome.processors[0].miscounts) << "processor 5 counts right under both";
    EXPECT_GT(outcome.processors[1].miscounts, 0u);
    for (const RowMiscount& miscount : outcome.miscounts) {
        EXPECT_EQ(2, miscount.processor);
        EXPECT_STREQ("six", miscount.kernel);
        EXPECT_EQ(3, miscount.view);
        EXPECT_EQ(0, miscount.row);
        EXPECT_EQ(row_counts(ReferenceRule::SixLane)[3][0], miscount.expected);
    }
    EXPECT_GE(outcome.passes, 2u);
    EXPECT_LE(outcome.pass_mismatches, outcome.miscounts.size()) << "only the passes with the wrong row";
    const StabilityVerdict verdict = stability_verdict(plan_.processors, outcome.miscounts, outcome.pass_mismatches,
                                                       outcome.untested, outcome.kernels.size());
    EXPECT_EQ("miscounts on processor 2 only: a fault of that core; processor 2 under six only", verdict.text);
}

// With every row right, a pass whose views ran under both kernels (or under the one the driver
// was not named for) is no mismatch.
TEST_F(StabilityMix, PassesUnderSeveralKernelsAddUpTheirViewsRules) {
    plan_.processors = {5};
    plan_.options.core_time_ms = 400;
    plan_.options.kernel_time_ms = 30;
    const StabilityOutcome outcome = run();
    EXPECT_TRUE(outcome.miscounts.empty());
    EXPECT_GE(outcome.passes, 2u);
    EXPECT_EQ(0u, outcome.pass_mismatches);
    ASSERT_EQ(1u, outcome.processors.size());
    EXPECT_NE(0u, outcome.processors[0].kernels[0].rows_checked % (kViewCount * kImageSize))
        << "a pass that ran under both kernels";
}

// --inject-kernel: the fault goes in only under the named kernel, once a pass on the named processor.
TEST_F(StabilityMix, AnInjectionUnderOneKernelNamesThatKernelAndProcessor) {
    plan_.processors = {5, 7};
    plan_.options.inject_fault = {7};
    plan_.options.inject_kernel = "known";
    const StabilityOutcome outcome = run();
    ASSERT_FALSE(outcome.miscounts.empty());
    std::set<std::uint64_t> passes;
    for (const RowMiscount& miscount : outcome.miscounts) {
        EXPECT_EQ(7, miscount.processor);
        EXPECT_STREQ("known", miscount.kernel);
        EXPECT_TRUE(miscount.injected);
        EXPECT_TRUE(passes.insert(miscount.pass).second) << "one per pass";
    }
    EXPECT_EQ(outcome.miscounts.size(), outcome.processors[1].kernels[0].miscounts);
    EXPECT_EQ(0u, outcome.processors[1].kernels[1].miscounts);
    EXPECT_GT(outcome.processors[1].kernels[1].rows_checked, 0u) << "the other kernel ran, without the fault";
}

// All-core, the kernels take turns over the --duration; one whose slot would begin only once the
// time is up still gets its view, so that a short run leaves no kernel of the mix untested.
TEST_F(StabilityMix, AllCoreNoKernelIsLeftOutWhenTheTimeRunsOut) {
    plan_.options.per_core = false;
    plan_.processors = {3};
    plan_.options.duration_ms = 100;
    plan_.options.kernel_time_ms = 100;
    const StabilityOutcome outcome = run();
    EXPECT_EQ(StabilityEnd::TimeUp, outcome.end);
    ASSERT_EQ(1u, outcome.processors.size());
    ASSERT_EQ(2u, outcome.processors[0].kernels.size());
    EXPECT_GT(outcome.processors[0].kernels[0].rows_checked, outcome.processors[0].kernels[1].rows_checked);
    EXPECT_EQ(kImageSize, outcome.processors[0].kernels[1].rows_checked) << "one view of the second kernel";
    EXPECT_EQ(0u, outcome.pass_mismatches);
}

}  // namespace

namespace {

struct WrittenLine {
    std::string event;
    std::string turn;  // of a "core" line
    bool synced = false;
    std::string utc;
};
std::mutex written_mutex;
std::vector<WrittenLine> written;
// Ten times the fake clock's pace: an interval (5 s) in a few views.
std::uint64_t fast_microseconds() { return fake_now.fetch_add(1000); }

void record_written(const std::string& line, bool synced) {
    const nlohmann::json json = nlohmann::json::parse(line);
    const std::lock_guard lock(written_mutex);
    written.push_back({json["event"].get<std::string>(), json.value("turn", ""), synced, json.value("utc", "")});
}

// The journal a crash leaves: the start, each turn's begin (before its first row) and end, and
// every miscount are on the disk before the run goes on; the intervals are not synced.
TEST_F(StabilityDriver, TheJournalSyncsWhatACrashMustLeave) {
    const std::string path = testing::TempDir() + "journal-" + std::to_string(getpid()) + ".jsonl";
    written.clear();
    platform_.run.pin = fake_pin;
    platform_.event_written = record_written;
    platform_.run.microseconds = fast_microseconds;
    platform_.utc_ms = [] { return std::int64_t{1'798'214'400'000}; };
    plan_.processors = {2, 5};  // those the process may use
    BenchOptions options;
    options.stability.per_core = true;
    options.stability.per_core_list = {5, 2};
    options.stability.core_time_ms = 3000;  // of the fake clock: an interval in the second turn
    options.stability.inject_fault = {5};
    options.stability.events_path = path;
    const StabilityResult result = session(kKnownKernel, options);
    std::remove(path.c_str());
    ASSERT_FALSE(result.outcome.miscounts.empty());

    std::map<std::string, std::set<bool>> synced;  // by event (and turn): which ways it was written
    std::vector<std::string> order;
    for (const WrittenLine& line : written) {
        const std::string name = line.event + (line.turn.empty() ? "" : " " + line.turn);
        synced[name].insert(line.synced);
        if (order.empty() || order.back() != name) order.push_back(name);
    }
    EXPECT_EQ((std::set<bool>{true}), synced["start"]);
    EXPECT_EQ((std::set<bool>{true}), synced["core begin"]);
    EXPECT_EQ((std::set<bool>{true}), synced["core end"]);
    EXPECT_EQ((std::set<bool>{true}), synced["miscount"]);
    EXPECT_EQ((std::set<bool>{false}), synced["interval"]);
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ("start", order[0]);
    EXPECT_EQ("core begin", order[1]) << "the turn's begin before anything of its rows";
    // Each line's UTC time is the run's start plus its seconds: within the fake clock's seconds.
    EXPECT_EQ("2026-12-25T16:00:00.000Z", written[0].utc);
    for (const WrittenLine& line : written) EXPECT_EQ(0u, line.utc.rfind("2026-12-25T16:00:", 0)) << line.event;
}

// The gaps --load bursty draws from `seed`, as the driver draws them: a burst, then a gap, and so on.
std::vector<std::uint32_t> bursty_gaps(std::uint64_t seed, std::size_t count) {
    LoadGaps gaps(seed);
    std::vector<std::uint32_t> drawn;
    while (drawn.size() < count) {
        gaps.next_burst_ms();
        drawn.push_back(gaps.next_gap_ms());
    }
    return drawn;
}

// A resumed part of a --load bursty run does not draw its seed's gaps again: it draws from a seed
// of its own (the resume line says it), and the record has the earlier part's gaps first.
TEST_F(StabilityDriver, AResumedLoadDoesNotRepeatTheGapsOfItsSeed) {
    const std::string path = testing::TempDir() + "bursty-" + std::to_string(getpid()) + ".jsonl";
    written.clear();
    platform_.run.pin = fake_pin;
    platform_.run.microseconds = fast_microseconds;
    platform_.event_written = record_written;
    plan_.processors = {2, 3};
    StabilityOptions options;
    options.per_core = true;
    options.per_core_list = {2, 3};
    options.core_time_ms = 20'000;  // of the fake clock: gaps in processor 3's turn
    options.load = LoadShape::Bursty;
    const std::vector<std::uint32_t> first = bursty_gaps(77, 2);
    std::string text = start_event("bench-known", "known", options, 1, 77, {2, 3}) + "\n";
    text += core_event(0.0, 2, std::nullopt, std::nullopt, 1) + "\n";
    for (const std::uint32_t gap : first) text += gap_event(1.0, gap) + "\n";
    std::ofstream(path) << text;
    auto read = read_journal(text);
    ASSERT_TRUE(std::holds_alternative<StabilityJournal>(read)) << std::get<std::string>(read);
    BenchOptions bench;
    bench.stability = std::get<StabilityJournal>(read).options;
    bench.stability.events_path = path;
    bench.stability.resume_path = path;
    bench.resumed = std::get<StabilityJournal>(read);
    const StabilityResult result = session(kKnownKernel, bench);
    std::remove(path.c_str());

    const std::vector<std::uint32_t>& gaps = result.outcome.gaps_ms;
    ASSERT_GT(gaps.size(), first.size() + 1) << err_;
    EXPECT_EQ(first, std::vector<std::uint32_t>(gaps.begin(), gaps.begin() + 2)) << "the earlier part's, from the journal";
    const std::vector<std::uint32_t> part(gaps.begin() + 2, gaps.end());
    EXPECT_NE(bursty_gaps(77, part.size()), part) << "the seed's gaps again";
    EXPECT_EQ(bursty_gaps(LoadGaps::part_seed(77, 1), part.size()), part) << "the part's own seed, as the resume line says";
    EXPECT_EQ(77u, result.seed) << "the run's seed in the record";
}

std::vector<std::string> folders_synced;
std::size_t lines_before_folder = 0;
void record_folder(const std::string& path) {
    folders_synced.push_back(path);
    const std::lock_guard lock(written_mutex);
    lines_before_folder = written.size();
}

// A new events file's folder is synced once, before its first line: a crash after the start's
// sync must not lose the file's entry, and with it the whole journal.
TEST_F(StabilityDriver, TheEventsFilesFolderIsSyncedOnceBeforeItsFirstLine) {
    const std::string path = testing::TempDir() + "folder-" + std::to_string(getpid()) + ".jsonl";
    written.clear();
    folders_synced.clear();
    lines_before_folder = 99;
    platform_.run.pin = fake_pin;
    platform_.event_written = record_written;
    platform_.events_folder_synced = record_folder;
    BenchOptions options;
    options.stability.per_core = true;
    options.stability.per_core_list = {3};
    options.stability.core_time_ms = 100;
    options.stability.events_path = path;
    session(kKnownKernel, options);
    std::remove(path.c_str());
    EXPECT_EQ(std::vector<std::string>{path}, folders_synced);
    EXPECT_EQ(0u, lines_before_folder);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ("start", written[0].event);
}

}  // namespace

namespace {

// Each call's processor, and the call (counting from 0) whose count is one too many; -1 none.
std::vector<int> call_processors;
long fail_call = -1;
std::uint32_t failing_row_count(WorkerScratch& scratch, std::uint32_t* pixels, double ci, double x_min, double step,
                                const std::uint32_t* lut) {
    const std::uint32_t count = known_row_count(scratch, pixels, ci, x_min, step, lut);
    const auto call = static_cast<long>(call_processors.size());
    call_processors.push_back(pinned_processor.load());
    return call == fail_call ? count + 1 : count;
}
const RowKernel kFailingRowKernel{nullptr, failing_row_count};
const KernelEntry kFailingKernel{"failing", "bench-failing", "FAILING", kFpuKernel.pass_iterations, InstructionSet::X87,
                                 ReferenceRule::PerColumn, &kFailingRowKernel};

// The turns in order, and each miscount where it came among them.
struct TurnsAndMiscounts : Recording {
    void miscount(const RowMiscount& miscount, const ProcessorPlace& place) override {
        Recording::miscount(miscount, place);
        turns.push_back("miscount " + std::to_string(miscount.processor));
    }
};

// A row that miscounts at the very end of a turn belongs to the processor that rendered it, and
// one at the very start of the next turn to the next processor: each is the calls' own
// processor, said inside its turn, and only that processor has the miscount.
TEST_F(StabilityDriver, AMiscountAtATurnsBoundaryBelongsToTheProcessorThatRenderedTheRow) {
    platform_.run.pin = fake_pin;
    per_core_turns(plan_, {5, 2});
    call_processors.clear();
    fail_call = -1;
    Recording sound;
    run_stability(kFailingKernel, platform_, plan_, sound);
    const auto first_of_2 = std::find(call_processors.begin(), call_processors.end(), 2);
    ASSERT_NE(call_processors.end(), first_of_2);
    ASSERT_NE(call_processors.begin(), first_of_2);
    const long boundary = first_of_2 - call_processors.begin();

    struct Case {
        long call;
        int processor;
        std::vector<std::string> turns;
    };
    const Case cases[] = {
        {boundary - 1, 5, {"begin 5", "miscount 5", "end 5 rated", "begin 2", "end 2 rated"}},
        {boundary, 2, {"begin 5", "end 5 rated", "begin 2", "miscount 2", "end 2 rated"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        call_processors.clear();
        fail_call = c.call;
        TurnsAndMiscounts reporter;
        const StabilityOutcome outcome = run_stability(kFailingKernel, platform_, plan_, reporter);
        ASSERT_GT(call_processors.size(), static_cast<std::size_t>(boundary));
        // The same course as the sound run's: the failing call is at the boundary there too.
        ASSERT_EQ(5, call_processors[static_cast<std::size_t>(boundary - 1)]);
        ASSERT_EQ(2, call_processors[static_cast<std::size_t>(boundary)]);
        ASSERT_EQ(1u, outcome.miscounts.size());
        EXPECT_EQ(c.processor, outcome.miscounts[0].processor);
        EXPECT_EQ(c.turns, reporter.turns);
        for (const ProcessorTally& tally : outcome.processors)
            EXPECT_EQ(tally.processor == c.processor ? 1u : 0u, tally.miscounts) << tally.processor;
        EXPECT_EQ(std::vector<int>{c.processor},
                  stability_verdict(plan_.processors, outcome.miscounts, outcome.pass_mismatches, outcome.untested).processors);
    }
    fail_call = -1;
}

}  // namespace

namespace {

// With --skip-failed a processor that miscounted sits out the later cycles, and once every
// processor has, the run ends rather than cycle over none; without it every cycle takes them all.
TEST_F(StabilityDriver, SkipFailedLeavesAProcessorThatMiscountedOutOfLaterCycles) {
    struct Case {
        bool skip;
        std::vector<int> inject;
        std::vector<int> later;  // the processors of the turns after the first cycle
    };
    const Case cases[] = {
        {true, {5}, {2}},
        {false, {5}, {5, 2}},
        {true, {5, 2}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.inject) + (c.skip ? " skipped" : ""));
        platform_.run.pin = fake_pin;
        per_core_turns(plan_, {5, 2});
        plan_.options.duration_ms = 600;  // of the fake clock: three cycles or so
        plan_.options.skip_failed = c.skip;
        plan_.options.inject_fault = c.inject;
        Recording reporter;
        const StabilityOutcome outcome = run_stability(kKnownKernel, platform_, plan_, reporter);
        std::vector<int> begun;
        for (const std::string& turn : reporter.turns)
            if (turn.rfind("begin ", 0) == 0) begun.push_back(std::stoi(turn.substr(6)));
        ASSERT_GE(begun.size(), 2u);
        EXPECT_EQ((std::vector<int>{5, 2}), std::vector<int>(begun.begin(), begun.begin() + 2));
        const std::set<int> later(begun.begin() + 2, begun.end());
        EXPECT_EQ(std::set<int>(c.later.begin(), c.later.end()), later);
        if (c.later.empty()) EXPECT_LT(outcome.elapsed_us, 400'000u) << "ended once nothing was left";
        else EXPECT_GE(begun.size(), 4u) << "more than one later turn";
    }
}

}  // namespace

namespace {

struct Progresses : Recording {
    std::vector<StabilityProgress> seen;
    void interval(const StabilityProgress& progress, const std::vector<ProcessorReading>&) override { seen.push_back(progress); }
};

// Each interval of a per-core run says its processor's turn in the cycle, the cycle, and the
// time left of the turn and of the run: of one cycle, the turns to come; of a --duration, its end.
// A run's last stretch, shorter than an interval, still reaches the record's picture: a run of
// 1.2 s with intervals of a minute has one, at its end.
TEST_F(StabilityDriver, TheRunsLastStretchIsAnIntervalToo) {
    platform_.run.pin = fake_pin;
    per_core_turns(plan_, {5, 2});
    plan_.options.core_time_ms = 600;
    plan_.interval_ms = 60'000;
    Progresses reporter;
    const StabilityOutcome outcome = run_stability(kKnownKernel, platform_, plan_, reporter);
    ASSERT_EQ(1u, reporter.seen.size());
    EXPECT_NEAR(static_cast<double>(outcome.elapsed_us) / 1e6, reporter.seen[0].seconds, 0.05);
    EXPECT_EQ(2, *reporter.seen[0].processor);
    EXPECT_GT(reporter.seen[0].m_iterations_per_s, 0.0);
}

TEST_F(StabilityDriver, AnIntervalSaysTheTurnAndTheTimeLeft) {
    for (const std::optional<std::uint64_t> duration : {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{400}}) {
        SCOPED_TRACE(duration ? "--duration" : "one cycle");
        platform_.run.pin = fake_pin;
        per_core_turns(plan_, {5, 2});
        plan_.options.duration_ms = duration;
        plan_.interval_ms = 20;
        Progresses reporter;
        run_stability(kKnownKernel, platform_, plan_, reporter);
        ASSERT_GE(reporter.seen.size(), 4u);
        std::set<std::uint64_t> cycles_seen;
        for (const StabilityProgress& p : reporter.seen) {
            ASSERT_TRUE(p.processor.has_value());
            EXPECT_EQ(*p.processor == 5 ? 1 : 2, p.turn);
            EXPECT_EQ(2, p.turns);
            EXPECT_EQ(duration ? 2u : 1u, p.cycles);
            cycles_seen.insert(p.cycle);
            EXPECT_GE(p.turn_left_s, 0.0);
            EXPECT_LE(p.turn_left_s, 0.1);
            ASSERT_TRUE(p.run_left_s.has_value());
            if (duration) EXPECT_NEAR(0.4 - p.seconds, *p.run_left_s, 1e-9);
            else EXPECT_NEAR(p.turn_left_s + (p.turn == 1 ? 0.1 : 0.0), *p.run_left_s, 1e-9);
        }
        EXPECT_EQ(duration ? (std::set<std::uint64_t>{1, 2}) : (std::set<std::uint64_t>{1}), cycles_seen);
    }
    // --skip-failed may shorten the later cycles: their count is not said, the run's time left is.
    plan_.options.skip_failed = true;
    Progresses skipping;
    run_stability(kKnownKernel, platform_, plan_, skipping);
    ASSERT_FALSE(skipping.seen.empty());
    for (const StabilityProgress& p : skipping.seen) {
        EXPECT_FALSE(p.cycles.has_value());
        EXPECT_TRUE(p.run_left_s.has_value());
    }
}

// The turns' times and cycles, beside the intervals.
struct TurnTimes : Progresses {
    std::vector<double> begins, ends;
    std::vector<std::uint64_t> cycles;
    std::vector<int> order;
    void turn_begins(double seconds, int processor) override {
        Progresses::turn_begins(seconds, processor);
        begins.push_back(seconds);
        order.push_back(processor);
    }
    void turn_ends(double seconds, int processor, double rate) override {
        Progresses::turn_ends(seconds, processor, rate);
        ends.push_back(seconds);
    }
    void cycle_begins(std::uint64_t cycle) override { cycles.push_back(cycle); }
};

// A turn ends at the first view boundary after its time: the time left of a one-cycle run counts
// each turn to come as its time and the overrun the ended turns had on average.
TEST_F(StabilityDriver, TheRunsTimeLeftAllowsForTheOverrunItMeasured) {
    platform_.run.pin = fake_pin;
    per_core_turns(plan_, {5, 2, 7});
    plan_.interval_ms = 20;
    TurnTimes reporter;
    run_stability(kKnownKernel, platform_, plan_, reporter);
    ASSERT_EQ(3u, reporter.ends.size());
    const double overrun_1 = reporter.ends[0] - reporter.begins[0] - 0.1;
    ASSERT_GT(overrun_1, 0.0) << "the first turn's last view went past its time";
    bool seen_in_turn_2 = false;
    for (const StabilityProgress& p : reporter.seen) {
        if (p.turn != 2) continue;
        seen_in_turn_2 = true;
        EXPECT_NEAR(p.turn_left_s + 0.1 + overrun_1, *p.run_left_s, 1e-9) << "turn 3 to come, as long as turn 1 was";
    }
    EXPECT_TRUE(seen_in_turn_2);
}

// A resumed part takes up the earlier parts' cycle at its next turn, in the run's order; a
// processor that stopped making progress earlier takes no more turns, one that failed sits out
// under --skip-failed; --duration's time is what the earlier parts left of it.
TEST_F(StabilityDriver, AResumedPartGoesOnInItsCycleInTheSameOrder) {
    struct Case {
        const char* what;
        std::vector<int> hung, failed;
        bool skip_failed;
        std::vector<int> first_turns;
    };
    const Case cases[] = {
        {"as it was", {}, {}, false, {2, 7, 5, 2}},
        {"processor 7 hung earlier", {7}, {}, false, {2, 5, 2, 5}},
        {"processor 5 failed earlier, --skip-failed", {}, {5}, true, {2, 7, 2, 7}},
        {"processor 5 failed earlier, without --skip-failed", {}, {5}, false, {2, 7, 5, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform_.run.pin = fake_pin;
        per_core_turns(plan_, {5, 2, 7});
        plan_.options.core_time_ms = 30;
        plan_.options.duration_ms = 2000;
        plan_.options.skip_failed = c.skip_failed;
        plan_.interval_ms = 20;
        plan_.resumed = StabilityResumePoint{2, 1, c.hung, c.failed, 1850};
        TurnTimes reporter;
        const StabilityOutcome outcome = run_stability(kKnownKernel, platform_, plan_, reporter);
        ASSERT_GE(reporter.order.size(), c.first_turns.size());
        EXPECT_EQ(c.first_turns, std::vector<int>(reporter.order.begin(), reporter.order.begin() + 4));
        ASSERT_FALSE(reporter.cycles.empty());
        EXPECT_EQ(2u, reporter.cycles[0]) << "the cycle it stopped in";
        for (const int hung : c.hung)
            EXPECT_EQ(outcome.untested.end(), std::find(outcome.untested.begin(), outcome.untested.end(), hung));
        // 150 ms of the 2 s left, then the first view boundary.
        const double elapsed_s = static_cast<double>(outcome.elapsed_us) / 1e6;
        EXPECT_GE(elapsed_s, 0.15);
        EXPECT_LT(elapsed_s, 0.15 + (reporter.ends.back() - reporter.begins.back()));
        ASSERT_FALSE(reporter.seen.empty());
        for (const StabilityProgress& p : reporter.seen) EXPECT_NEAR(0.15, p.seconds + *p.run_left_s, 1e-9);
    }
}

}  // namespace

namespace {

// A kernel whose rows never return on processor `hang_on`, or whose first view's row 5 (worker
// 5's first row) never returns with `hang_row_5`, until the test lets them go, so that the stuck
// workers end before the test does.
std::atomic<int> hang_on{-1};
std::atomic<bool> hang_row_5{false};
bool first_views_row_5(double ci, double x_min, double step) {
    const View& first = kViewTable[kViewCount - 1];
    return x_min == first.x_min && step == view_step(first.x_min, first.x_max) && ci == row_ci(step, 5, first.y_min);
}
std::mutex hang_mutex;
std::condition_variable hang_released;
bool hang_over = false;
std::atomic<int> hung_calls{0};
std::atomic<int> hung_returns{0};
std::uint32_t hanging_row_count(WorkerScratch& scratch, std::uint32_t* pixels, double ci, double x_min, double step,
                                const std::uint32_t* lut) {
    if (fake_processor() == hang_on.load() || (hang_row_5 && first_views_row_5(ci, x_min, step))) {
        hung_calls.fetch_add(1);
        std::unique_lock lock(hang_mutex);
        hang_released.wait(lock, [] { return hang_over; });
        hung_returns.fetch_add(1);
    }
    return known_row_count(scratch, pixels, ci, x_min, step, lut);
}
const RowKernel kHangingRowKernel{nullptr, hanging_row_count};
const KernelEntry kHangingKernel{"hanging", "bench-hanging", "HANGING", kFpuKernel.pass_iterations, InstructionSet::X87,
                                 ReferenceRule::PerColumn, &kHangingRowKernel};

struct TurnsAndStops : Recording {
    std::vector<HungTurn> stopped;
    void processor_stopped(const HungTurn& turn) override {
        stopped.push_back(turn);
        turns.push_back("stopped " + std::to_string(turn.processor));
    }
};

void release_hang() {
    {
        const std::lock_guard lock(hang_mutex);
        hang_over = true;
    }
    hang_released.notify_all();
}

// The journal's lines as record_written keeps them; the stuck kernel let go as the turn after
// the hang begins, so that the given-up worker comes back while the next processor renders.
void release_at_third_begin(const std::string& line, bool synced) {
    record_written(line, synced);
    const std::lock_guard lock(written_mutex);
    if (std::count_if(written.begin(), written.end(), [](const WrittenLine& w) { return w.event == "core" && w.turn == "begin"; }) == 3)
        release_hang();
}

class StabilityWatchdog : public StabilityDriver {
protected:
    void SetUp() override {
        StabilityDriver::SetUp();
        hang_over = false;
        hung_calls = 0;
        hung_returns = 0;
        platform_.run.pin = fake_pin;
    }
    // Lets the stuck kernel calls go and waits until they have: no worker outlives the test. A
    // worker given up on comes back to nothing and ends without touching the run.
    void TearDown() override {
        release_hang();
        while (hung_returns.load() < hung_calls.load()) usleep(1000);
        hang_on = -1;
        hang_row_5 = false;
    }
};

// A turn whose row never returns: said as stopped (at once, in the synced journal, in the
// verdict and the pasteable lines), its turn ended, and the run goes on with the next processor
// and ends with 3. The stuck workers come back during the next turn and change nothing of it:
// its views are whole.
TEST_F(StabilityWatchdog, APerCoreTurnThatStopsIsSaidAndTheNextProcessorIsTested) {
    const std::string path = testing::TempDir() + "hang-" + std::to_string(getpid()) + ".jsonl";
    written.clear();
    hang_on = 2;
    platform_.event_written = release_at_third_begin;
    plan_.processors = {2, 5, 6};
    BenchOptions options;
    options.stability.per_core = true;
    options.stability.per_core_list = {5, 2, 6};
    options.stability.core_time_ms = 50;
    options.stability.hang_after_ms = 300;  // real time: well beyond a fast row on a loaded machine
    options.stability.events_path = path;
    const StabilityResult result = session(kHangingKernel, options);
    std::remove(path.c_str());

    ASSERT_EQ(1u, result.outcome.hung.size()) << err_;
    EXPECT_EQ(2, result.outcome.hung[0].processor);
    EXPECT_EQ(result.outcome.workers, hung_calls.load()) << "each worker of the view stuck once; 2 had no later turn";
    EXPECT_EQ(3, exit_code(ModeResult{result})) << err_;
    EXPECT_EQ(StabilityFinding::Hung, result.verdict.finding);
    EXPECT_EQ(std::vector<int>{2}, result.verdict.hung);
    EXPECT_EQ(0u, result.verdict.text.rfind("processor 2 stopped making progress during its turn; no miscount", 0))
        << result.verdict.text;
    EXPECT_TRUE(result.outcome.untested.empty()) << "5 and 6 were tested; 2 is named as stopped";
    for (const ProcessorTally& tally : result.outcome.processors)
        if (tally.processor != 2) {
            EXPECT_GT(tally.rows_checked, 0u) << tally.processor;
            EXPECT_EQ(0u, tally.rows_checked % kImageSize) << tally.processor << ": no row taken from its views";
        }
    EXPECT_GT(result.outcome.passes, 0u);
    EXPECT_EQ(0u, result.outcome.pass_mismatches);
    EXPECT_TRUE(result.outcome.miscounts.empty());
    EXPECT_NE(std::string::npos, err_.find("bench-hanging: processor 2 stopped making progress during its turn, at "))
        << err_;
    EXPECT_NE(std::string::npos, err_.find("bench-hanging: processor 2, core ?, package ?, kernel hanging: stopped making "
                                           "progress, at "))
        << err_;

    std::vector<std::string> journal;
    for (const WrittenLine& line : written) {
        if (line.event == "interval") continue;
        journal.push_back(line.event + (line.turn.empty() ? "" : " " + line.turn) + (line.synced ? "" : " unsynced"));
    }
    const std::vector<std::string> expected{"start",      "core begin", "core end", "core begin", "stopped",
                                            "core end",   "core begin", "core end"};
    ASSERT_GE(journal.size(), expected.size());
    EXPECT_EQ(expected, std::vector<std::string>(journal.begin(), journal.begin() + static_cast<long>(expected.size())));
}

// Per core the stuck processor sits out the later cycles (its worker still holds it); all-core
// the view that stops names the processors of the stuck workers and ends the run. Two workers
// per view: the other's rows are joined and counted, the stuck one's are not.
TEST_F(StabilityWatchdog, AHangLeavesItsProcessorOutOrEndsAnAllCoreRun) {
    struct Case {
        const char* what;
        bool per_core;
        std::vector<std::string> turns;  // the first ones
        StabilityEnd end;
    };
    const Case cases[] = {
        {"per core, cycles", true,
         {"begin 5", "stopped 5", "end 5 unrated", "begin 2", "end 2 rated", "begin 2", "end 2 rated"},
         StabilityEnd::TimeUp},
        {"all-core", false, {"stopped 5"}, StabilityEnd::Hung},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TurnsAndStops reporter;
        plan_.options.per_core = c.per_core;
        plan_.options.core_time_ms = 50;
        plan_.options.hang_after_ms = 300;  // real time: well beyond a fast row on a loaded machine
        if (c.per_core) {
            hang_on = 5;
            plan_.workers = 2;  // both stick on 5: it is said once
            plan_.processors = {5, 2};
            plan_.options.duration_ms = 300;  // of the fake clock: cycles after the first
        } else {
            // Worker j pinned to processor j: worker 5 of six sticks, the others end their rows.
            hang_row_5 = true;
            plan_.workers = 6;
            plan_.processors = {0, 1, 2, 3, 4, 5};
            plan_.options.duration_ms = 0;  // until stopped: only the hang ends it
        }
        const int calls_before = hung_calls.load();
        const StabilityOutcome outcome = run_stability(kHangingKernel, platform_, plan_, reporter);
        EXPECT_EQ(c.end, outcome.end);
        ASSERT_GE(reporter.turns.size(), c.turns.size());
        EXPECT_EQ(c.turns, std::vector<std::string>(reporter.turns.begin(), reporter.turns.begin() + static_cast<long>(c.turns.size())));
        ASSERT_EQ(1u, reporter.stopped.size());
        EXPECT_EQ(5, reporter.stopped[0].processor);
        EXPECT_EQ(c.per_core ? 2 : 1, hung_calls.load() - calls_before);
        if (c.per_core) {
            EXPECT_EQ(1, std::count(reporter.turns.begin(), reporter.turns.end(), "begin 5")) << "5 sits out later cycles";
        }
        const std::string verdict = stability_verdict(plan_.processors, outcome.miscounts, outcome.pass_mismatches,
                                                      outcome.untested, 1, {}, {5})
                                        .text;
        EXPECT_EQ(0u, verdict.rfind("processor 5 stopped making progress during its turn; ", 0)) << verdict;
        hang_on = -1;
        hang_row_5 = false;
    }
}

}  // namespace
