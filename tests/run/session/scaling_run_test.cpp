// The scaling curve's whole course against a fake display, a fake microsecond clock and a fake
// kernel on real threads: the series at each count, the standard one through the session's
// series, and the table and exit code they give.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>

#include "core/tables.h"
#include "platform/frame_target.h"
#include "run/drive/run_state.h"
#include "run/session/scaling_run.h"
#include "run/texts/exit_status.h"
#include "run/texts/scaling_text.h"

namespace {

constexpr std::uint32_t kRowCount = 1000;
constexpr std::uint32_t kPassIterations = kViewCount * kImageSize * kRowCount;

alignas(64) std::uint32_t fake_surface[kScreenHeight * kScreenWidth];
int displays_opened = 0;
int frames_locked = 0;
// The worker count whose first row counts one iteration too many; 0 for none.
std::atomic<int> miscount_at{0};
std::atomic<bool> miscounted{false};

FrameTarget fake_lock() {
    ++frames_locked;
    return FrameTarget{reinterpret_cast<std::byte*>(fake_surface), kScreenWidth * 4};
}
void fake_nothing() {}
void fake_show(const char*, const char*) {}
bool fake_display_lost() { return false; }
const DisplayBackend kFakeDisplay{"fake", fake_lock, fake_nothing, fake_nothing, fake_show, fake_display_lost};
const DisplayBackend& fake_open(const char*) {
    ++displays_opened;
    return kFakeDisplay;
}
// Pins hold whatever the machine has, so that the curve is the same on 2 processors as on 15.
// Each is noted under its series' worker count (they are asked on the driver's thread).
std::map<int, std::vector<int>> pins_by_count;
bool fake_pin(ThreadHandle&, int processor) {
    pins_by_count[run_state.worker_count].push_back(processor);
    return true;
}
std::uint32_t fake_tick() { return 0; }
bool fake_raise() { return true; }

// Each run's elapsed time by worker count; the second run of every count takes twice as long,
// so that only a median gives the table's figures.
const std::map<int, std::uint64_t> kElapsedUs = {{1, 24000}, {2, 12500}, {4, 10000}, {16, 6000}};
int clock_reads = 0;
std::map<int, int> runs_timed;
std::uint64_t fake_microseconds() {
    if (clock_reads++ % 2 == 0) return 0;
    const int workers = run_state.worker_count;
    const int run = ++runs_timed[workers];
    return kElapsedUs.at(workers) * (run == 2 ? 2 : 1);
}

std::uint32_t fake_render_row(WorkerScratch&, std::uint32_t*, double, double, double, const std::uint32_t*) {
    const bool miscount = run_state.worker_count == miscount_at.load() && !miscounted.exchange(true);
    return kRowCount + (miscount ? 1 : 0);
}
const RowKernel kFakeKernel{nullptr, fake_render_row};
constexpr KernelEntry kFakeWideProgram{"fake", "fake-bench", "FAKE", kPassIterations, InstructionSet::X87,
                                       ReferenceRule::PerColumn, &kFakeKernel, RunDesign::WorkersPerRun};

RunPlatform fake_platform() {
    RunPlatform platform{};
    platform.open_display = fake_open;
    platform.create_suspended = [](ThreadHandle& handle, void (*routine)(int), int argument) {
        return create_suspended_thread(handle, routine, argument);
    };
    platform.pin = fake_pin;
    platform.resume = resume_thread;
    platform.wait_all = wait_for_threads;
    platform.release = release_thread;
    platform.tick = fake_tick;
    platform.raise_priority = fake_raise;
    platform.microseconds = fake_microseconds;
    return platform;
}

class ScalingRun : public ::testing::Test {
protected:
    void SetUp() override {
        displays_opened = frames_locked = clock_reads = 0;
        runs_timed.clear();
        pins_by_count.clear();
        miscount_at = 0;
        miscounted = false;
    }

    // The curve at 1, 2, 4 and 16 workers, three runs each, the standard count's through a
    // series of the session's kind that notes its runs.
    ScalingCurve curve(SeriesOutcome& standard) {
        ScalingPlan plan;
        plan.counts = {1, 2, 4, 16};
        plan.runs = 3;
        plan.all_core = 4;
        for (int id = 0; id < 16; ++id) plan.allowed.push_back(id);
        return run_scaling_curve(
            kFakeWideProgram, fake_platform(), plan,
            [this](const RunPlatform& shared) {
                RunSeries series;
                series.runs = 3;
                series.workers = 16;
                series.after_run = [this](int, const RunOutcome& run) { standard_runs_.push_back(run.workers); };
                return run_series(kFakeWideProgram, shared, series);
            },
            standard);
    }
    std::vector<int> standard_runs_;
};

TEST_F(ScalingRun, TableOfMediansSpeedUpsAndEfficiencies) {
    SeriesOutcome standard;
    const ScalingCurve measured = curve(standard);

    EXPECT_EQ(scaling_table("fake-bench", measured),
              "fake-bench: scaling, the median of 3 runs at each worker count:\n"
              "  workers  M iterations/s  speed-up  efficiency  processors\n"
              "        1        1000.000      1.00        1.00  0\n"
              "        2        1920.000      1.92        0.96  0-1\n"
              "        4        2400.000      2.40        0.60  0-3\n"
              "       16        4000.000      4.00        0.25  0-15  (the report line)\n");
    // The standard count's series is the session's own, and it is the one the report gives.
    EXPECT_EQ(standard_runs_, (std::vector<int>{16, 16, 16}));
    EXPECT_EQ(standard.workers, 16);
    EXPECT_EQ(standard.total.median_score, 4000000u);
    EXPECT_EQ(standard.display, &kFakeDisplay);
    // One display for the whole curve, its frame locked once a series.
    EXPECT_EQ(displays_opened, 1);
    EXPECT_EQ(frames_locked, 4);
    for (const ScalingPoint& point : measured.points) {
        EXPECT_TRUE(point.verified()) << point.workers;
        EXPECT_EQ(point.standard, point.workers == 16) << point.workers;
        EXPECT_EQ(point.total.iterations, 3ull * kPassCount * kPassIterations) << point.workers;
    }
}

// A process held to processors 2-17: the curve's own counts pin worker j to the j-th of them and
// its processors column says so; the standard sixteen, not chosen, keep processor j as the
// standard run does.
TEST_F(ScalingRun, TheCurvesCountsArePinnedWhereTheProcessMayRun) {
    SessionFacts facts;
    facts.runs = 3;
    facts.processors_available = 18;
    for (int id = 2; id <= 17; ++id) facts.conditions.allowed.push_back(id);
    ScalingPlan plan = scaling_plan(facts);
    plan.counts = {1, 2, 4, 16};  // those the fake clock times
    SeriesOutcome standard;
    const ScalingCurve measured = run_scaling_curve(
        kFakeWideProgram, fake_platform(), plan,
        [](const RunPlatform& shared) {
            RunSeries series;
            series.runs = 3;
            return run_series(kFakeWideProgram, shared, series);
        },
        standard);

    const std::map<int, std::vector<int>> pins_of_a_run = {
        {1, {2}}, {2, {2, 3}}, {4, {2, 3, 4, 5}}, {16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}};
    for (const auto& [count, pins] : pins_of_a_run) {
        std::vector<int> expected;
        for (int run = 0; run < 3; ++run) expected.insert(expected.end(), pins.begin(), pins.end());
        EXPECT_EQ(pins_by_count[count], expected) << count << " workers";
    }
    const std::string table = scaling_table("fake-bench", measured);
    for (const char* row : {"  1.00  2\n", "  0.96  2-3\n", "  0.60  2-5\n", "  0.25  2-17  (the report line)\n"})
        EXPECT_NE(table.find(row), std::string::npos) << row << table;
}

// A miscount at a count other than the standard one is the machine's all the same: the table's
// row says so and the session ends with the result check's code, though the report line's own
// series verified.
TEST_F(ScalingRun, MiscountAtAnotherCountFailsTheSession) {
    miscount_at = 2;
    SessionResult result;
    result.scaling = curve(result.series);

    EXPECT_EQ(series_status(result.series.total).code, kExitVerified);
    const ExitStatus status = exit_status(result);
    EXPECT_EQ(status.code, kExitResultCheckFailed);
    EXPECT_STREQ(status.verdict, "result check FAILED");
    EXPECT_EQ(exit_reason(ModeResult{result}, status.code),
              "the result check failed: a pass counted otherwise; the score is not valid (at 2 workers of the "
              "scaling curve)");
    const std::string table = scaling_table("fake-bench", *result.scaling);
    EXPECT_NE(table.find("        2        1920.000      1.92        0.96  0-1  result check FAILED\n"),
              std::string::npos) << table;
    EXPECT_EQ(table.find("  4        2400.000      2.40        0.60  0-3  result"), std::string::npos) << table;
}

// The counts of a session's facts: powers of two below the processors it may use as a whole,
// those processors, and the standard sixteen.
TEST(ScalingPlan, CountsFromTheProcessorsThisProcessMayUse) {
    const auto range = [](int first, int last) {
        std::vector<int> ids;
        for (int id = first; id <= last; ++id) ids.push_back(id);
        return ids;
    };
    const struct {
        const char* name;
        std::vector<int> allowed;
        std::optional<std::vector<int>> cpuset;
        std::optional<CpuQuota> quota;
        int available;
        std::vector<int> counts;
        int all_core;
    } cases[] = {
        {"fifteen", range(0, 14), std::nullopt, std::nullopt, 15, {1, 2, 4, 8, 15, 16}, 15},
        {"two", range(0, 1), std::nullopt, std::nullopt, 2, {1, 2, 16}, 2},
        {"one", {3}, std::nullopt, std::nullopt, 8, {1, 16}, 1},
        {"thirty-two: the standard count among the powers", range(0, 31), std::nullopt, std::nullopt, 32,
         {1, 2, 4, 8, 16, 32}, 32},
        {"a cpuset of four", range(0, 7), range(4, 7), std::nullopt, 8, {1, 2, 4, 16}, 4},
        {"a quota of 2.5 processors", range(0, 7), std::nullopt, CpuQuota{250000, 100000}, 8, {1, 2, 16}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFacts facts;
        facts.runs = 3;
        facts.processors_available = c.available;
        facts.conditions.allowed = c.allowed;
        facts.conditions.cgroup.cpuset = c.cpuset;
        facts.conditions.cgroup.quota = c.quota;
        const ScalingPlan plan = scaling_plan(facts);
        EXPECT_EQ(plan.counts, c.counts);
        EXPECT_EQ(plan.all_core, c.all_core);
        EXPECT_EQ(plan.runs, 3);
        EXPECT_EQ(plan.standard, kWorkerCount);
    }
}

}  // namespace
