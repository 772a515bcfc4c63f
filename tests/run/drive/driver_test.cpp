// The driver's whole course against a fake display, a fake clock and a recording layer over
// the real threads; the kernel is a fake that counts what it is asked to render.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/row_counts.h"
#include "core/tables.h"
#include "platform/frame_target.h"
#include "run/drive/image_rows.h"
#include "run/drive/render_worker.h"
#include "run/drive/run_driver.h"
#include "run/drive/run_state.h"
#include "run/session/bench_session.h"

namespace {

struct Recorder {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::uint32_t> ticks;
    std::size_t next_tick = 0;
    std::vector<int> views_rendered;  // view_index seen by worker 0 when it renders row 0
    std::vector<std::pair<int, int>> pins;
    int creates = 0;
    int fail_create_at = -1;  // creation number that fails
    std::vector<int> next_row_at_resume;
    std::vector<std::uint32_t> next_ticket_at_resume;
    std::vector<std::int32_t> rows_in_order;  // every row rendered, in the order they ended
    int held_back = -1;                       // the worker whose start waits for the others' end
    ThreadHandle* held = nullptr;
    std::vector<int> renders_before_release;
    std::uint32_t views_done_before_release = 0;
    // Counts rows that began while some row had been begun fewer times: a row of a view begun
    // before the view before it had all of its rows under way.
    bool check_view_order = false;
    std::atomic<int> early_rows{0};
    // The worker rendering the first view's last ticket stops for 50 ms and notes the ticket
    // counter: no ticket of the next view may be claimed while that row is unfinished.
    bool stall_first_view_end = false;
    std::atomic<bool> stalled{false};
    std::uint32_t ticket_during_stall = 0;
    std::vector<std::string> per_view_order;  // "c" create, "p" pin, "r" resume within a view
    // In the view of this number (0..39) only workers below `short_view_pins` can be pinned.
    int short_view = -1;
    int short_view_pins = 0;
    std::string window_title;
    std::string shown_report;
    std::string shown_caption;
    std::string stdout_text;  // what the closing sequence printed
    std::uint64_t us_per_tick = 1000;
    std::array<std::atomic<int>, kImageSize> row_renders{};
    void note(const std::string& call) {
        std::lock_guard lock(mutex);
        calls.push_back(call);
    }
};

Recorder* recorder = nullptr;
alignas(64) std::uint32_t fake_surface[kScreenHeight * kScreenWidth];

FrameTarget fake_lock() {
    // The colour table is complete before the frame is taken (and so before the timed region).
    recorder->note(ColourLut[59] == kColourCycle[59] && ColourLut[kMaxIterations] == 0 ? "lock_frame"
                                                                                        : "lock_frame before the colours");
    return FrameTarget{reinterpret_cast<std::byte*>(fake_surface), kScreenWidth * 4};
}
void fake_unlock() { recorder->note("unlock_frame"); }
void fake_close() { recorder->note("close_display"); }
void fake_show(const char* report_text, const char* caption) {
    recorder->note("show_report");
    recorder->shown_report = report_text;
    recorder->shown_caption = caption;
}
bool fake_display_lost() { return false; }
const DisplayBackend kFakeDisplay{"fake", fake_lock, fake_unlock, fake_close, fake_show, fake_display_lost};
const DisplayBackend& fake_open(const char* window_title) {
    recorder->note("open_display");
    recorder->window_title = window_title;
    return kFakeDisplay;
}

bool recording_create(ThreadHandle& handle, void (*routine)(int), int argument) {
    const int number = recorder->creates++;
    if (number == recorder->fail_create_at) return false;
    if (argument == 0) recorder->per_view_order.emplace_back();
    recorder->per_view_order.back() += 'c';
    return create_suspended_thread(handle, routine, argument);
}
// Pinning succeeds in this layer whatever the machine has, except where the test refuses it.
bool recording_pin(ThreadHandle& handle, int processor) {
    recorder->pins.emplace_back(handle.argument, processor);
    recorder->per_view_order.back() += 'p';
    pin_thread(handle, processor);
    const int view = static_cast<int>(recorder->per_view_order.size()) - 1;
    return view != recorder->short_view || handle.argument < recorder->short_view_pins;
}
void recording_resume(ThreadHandle& handle) {
    // Later resumptions race with the workers already running.
    if (handle.argument == 0) {
        recorder->next_row_at_resume.push_back(run_state.next_row.load());
        recorder->next_ticket_at_resume.push_back(run_state.next_ticket.load());
    }
    recorder->per_view_order.back() += 'r';
    resume_thread(handle);
}
std::uint32_t fake_tick() {
    recorder->note("tick");
    return recorder->ticks.at(recorder->next_tick++);
}
bool fake_raise() {
    recorder->note("raise_priority");
    return true;
}
// us_per_tick (1000 unless a test says otherwise) for every tick read so far.
std::uint64_t fake_microseconds() {
    recorder->note("us");
    return recorder->us_per_tick * recorder->next_tick;
}

// Every row counts 0 but row 0 of view 0, which counts 7: each pass totals 7.
std::uint32_t fake_render_row(WorkerScratch&, std::uint32_t* row_pixels, double, double, double,
                              const std::uint32_t*) {
    const auto row = (reinterpret_cast<std::byte*>(row_pixels) - reinterpret_cast<std::byte*>(fake_surface) -
                      kImageLeft * 4) / (kScreenWidth * 4);
    const int earlier = recorder->row_renders[static_cast<std::size_t>(row)].fetch_add(1);
    // Relaxed reads: the driver's hand-over between views already orders every earlier begin
    // before this one, and 600 acquiring reads a row were most of the test's time with 1024
    // workers under ThreadSanitizer.
    if (recorder->check_view_order &&
        std::any_of(recorder->row_renders.begin(), recorder->row_renders.end(),
                    [&](const std::atomic<int>& renders) { return renders.load(std::memory_order_relaxed) < earlier; })) {
        recorder->early_rows.fetch_add(1);
    }
    if (recorder->stall_first_view_end && earlier == 0 && run_state.row_order != nullptr &&
        row == (*run_state.row_order)[kViewCount - 1][kImageSize - 1] && !recorder->stalled.exchange(true)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        recorder->ticket_during_stall = run_state.next_ticket.load();
    }
    std::lock_guard lock(recorder->mutex);
    recorder->rows_in_order.push_back(static_cast<std::int32_t>(row));
    if (row != 0) return 0;
    recorder->views_rendered.push_back(run_state.view_index);
    return run_state.view_index == 0 ? 7 : 0;
}
const RowKernel kFakeKernel{nullptr, fake_render_row};

RunPlatform fake_platform() {
    RunPlatform platform{};
    platform.open_display = fake_open;
    platform.create_suspended = recording_create;
    platform.pin = recording_pin;
    platform.resume = recording_resume;
    platform.wait_all = wait_for_threads;
    platform.release = release_thread;
    platform.tick = fake_tick;
    platform.raise_priority = fake_raise;
    return platform;
}

constexpr KernelEntry kFakeProgram{"fake", "fake-bench", "FAKE", 7, InstructionSet::X87, ReferenceRule::PerColumn,
                                   &kFakeKernel};
// The same kernel run with workers per run, as bench-avx2 and bench-avx512 run theirs.
constexpr KernelEntry kFakeWideProgram{"fake", "fake-bench", "FAKE",        7,
                                       InstructionSet::X87, ReferenceRule::PerColumn, &kFakeKernel,
                                       RunDesign::WorkersPerRun};

// The driver's runs, then the closing sequence a session gives them, with stdout kept.
SeriesOutcome run_and_present(const RunPlatform& platform, const RunSeries& series,
                              const KernelEntry& program = kFakeProgram) {
    const SeriesOutcome outcome = run_series(program, platform, series);
    EXPECT_EQ(outcome.display, &kFakeDisplay);
    BenchSession session(program, BenchOptions{}, "test");
    ::testing::internal::CaptureStdout();
    const SessionResult result = session.present(outcome);
    recorder->stdout_text = ::testing::internal::GetCapturedStdout();
    return result.series;
}

// The standard single run, as a program without options does it.
RunOutcome standard_run() { return run_and_present(fake_platform(), RunSeries{}).runs.back(); }

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        recorder = &record;
        ColourLut.fill(1);
    }
    void TearDown() override { recorder = nullptr; }
    Recorder record;
};

TEST_F(DriverTest, WholeSequenceInOrder) {
    record.ticks = {1000, 1008};  // scaled_elapsed 2
    const RunOutcome outcome = standard_run();

    EXPECT_EQ(outcome.status, RunStatus::Completed);
    EXPECT_TRUE(outcome.mismatches.empty());
    const std::vector<std::string> expected_calls = {"open_display", "lock_frame", "raise_priority", "tick",
                                                     "tick",         "unlock_frame", "close_display", "show_report"};
    EXPECT_EQ(record.calls, expected_calls);

    std::vector<int> expected_views;
    for (int pass = 0; pass < kPassCount; ++pass)
        for (int view = kViewCount - 1; view >= 0; --view) expected_views.push_back(view);
    EXPECT_EQ(record.views_rendered, expected_views);

    EXPECT_EQ(record.creates, 640);
    ASSERT_EQ(record.pins.size(), 640u);
    for (std::size_t i = 0; i < record.pins.size(); ++i) {
        EXPECT_EQ(record.pins[i].first, static_cast<int>(i % kWorkerCount));
        EXPECT_EQ(record.pins[i].second, static_cast<int>(i % kWorkerCount));
    }
    ASSERT_EQ(record.per_view_order.size(), 40u);
    for (const std::string& order : record.per_view_order)
        EXPECT_EQ(order, std::string(16, 'c') + std::string(16, 'p') + std::string(16, 'r'));
    ASSERT_EQ(record.next_row_at_resume.size(), 40u);
    for (const int value : record.next_row_at_resume) ASSERT_EQ(value, 15);
    for (std::size_t row = 0; row < kImageSize; ++row) EXPECT_EQ(record.row_renders[row].load(), 40) << row;

    // Each pass's 7 loses its remainder in the fold: 5 x 1 = 5, over 2 quarters: 2.5 -> 2.
    for (const std::uint32_t total : outcome.pass_totals) EXPECT_EQ(total, 7u);
    EXPECT_EQ(run_state.scaled_total, 5u);
    EXPECT_EQ(outcome.iterations, 35u);
    EXPECT_EQ(outcome.score, 2u);
    EXPECT_EQ(record.window_title, "QTX Benchmark");
    EXPECT_EQ(record.shown_report, "Speed [million iterations / second] : 0.002  ");
    EXPECT_EQ(record.shown_caption, "Zarnek Mandelbrot Benchmark V 0.53E-32b-MT-FAKE");
    EXPECT_EQ(record.stdout_text, record.shown_caption + "\n" + record.shown_report + "\n");
    EXPECT_EQ(outcome.workers_pinned, kWorkerCount);
    EXPECT_EQ(outcome.frames_rendered, 40);
    EXPECT_EQ(outcome.elapsed_ms, 8u);
    EXPECT_EQ(run_state.view_index, -1);
    EXPECT_EQ(run_state.pass_total.load(), 0u);
    EXPECT_EQ(run_state.next_row.load(), 615);
}

struct CreationFailure {
    int frame;  // 0..39, in the order the views are rendered
    std::uint64_t iterations;  // counted by the whole frames before it
};

// The summary tells how far the run got: the frames before the failing view, what they counted
// and the time up to the failure. Frame 15 is view 0 of the second pass: its five workers count
// row 0's 7 again, which is not a whole frame's.
TEST_F(DriverTest, WorkerThatCannotBeCreatedEndsTheRunWithoutAScore) {
    for (const CreationFailure failure : {CreationFailure{2, 0}, CreationFailure{15, 7}}) {
        SCOPED_TRACE(failure.frame);
        Recorder fresh;
        recorder = &fresh;
        fresh.ticks = {1000, 1100};
        fresh.fail_create_at = failure.frame * kWorkerCount + 5;
        const RunOutcome outcome = standard_run();

        EXPECT_EQ(outcome.status, RunStatus::WorkerNotCreated);
        const std::vector<std::string> expected_calls = {"open_display", "lock_frame",   "raise_priority", "tick",
                                                         "tick",         "unlock_frame", "close_display"};
        EXPECT_EQ(fresh.calls, expected_calls);
        EXPECT_EQ(outcome.frames_rendered, failure.frame);
        EXPECT_EQ(outcome.iterations, failure.iterations);
        EXPECT_EQ(outcome.elapsed_ms, 100u);
        // The five that existed were still run to their end and joined: their rows are drawn.
        ASSERT_EQ(fresh.per_view_order.size(), static_cast<std::size_t>(failure.frame + 1));
        EXPECT_EQ(fresh.per_view_order.back(), "cccccrrrrr");
        for (int row = 0; row < 5; ++row) EXPECT_EQ(fresh.row_renders[row].load(), failure.frame + 1);
    }
}

TEST_F(DriverTest, RunTooShortToTimeGivesNoScore) {
    record.ticks = {50, 53};  // 3 ms: no whole quarter
    const RunOutcome outcome = standard_run();
    EXPECT_EQ(outcome.status, RunStatus::TooShortToTime);
    EXPECT_EQ(record.calls.back(), "close_display");
    EXPECT_EQ(record.shown_caption, "");
    EXPECT_EQ(outcome.frames_rendered, 40);
}

// The summary counts the fewest pinned workers of any view: one view that pins fewer decides it,
// wherever in the run it comes.
TEST_F(DriverTest, PinnedCountIsTheFewestOfAnyView) {
    for (const int short_view : {0, 39}) {
        Recorder fresh;
        recorder = &fresh;
        fresh.ticks = {0, 100};
        fresh.short_view = short_view;
        fresh.short_view_pins = 11;
        const RunOutcome outcome = standard_run();
        EXPECT_EQ(outcome.workers_pinned, 11) << "short view " << short_view;
    }
}

// The series' summary counts the fewest pinned workers of any run: in the first, a middle or the last.
TEST_F(DriverTest, SeriesPinnedCountIsTheFewestOfAnyRun) {
    for (const int short_view : {0, 40, 119}) {
        Recorder fresh;
        recorder = &fresh;
        fresh.ticks = {0, 8, 100, 104, 200, 216};
        fresh.short_view = short_view;
        fresh.short_view_pins = 1;
        RunSeries series;
        series.runs = 3;
        series.workers = 2;
        const SeriesOutcome result = run_and_present(fake_platform(), series);
        ASSERT_EQ(result.runs.size(), 3u);
        EXPECT_EQ(result.total.fewest_pinned, 1) << "short view " << short_view;
    }
}

// Three runs of two workers: one display, lock and priority raise; each run its own timed region
// between the readings, with fresh workers for every view; one report, with the median.
TEST_F(DriverTest, SeriesOfRunsWithTwoWorkers) {
    // Each pass totals 7 and folds to 1: scaled_total 5 over 2, 1 and 4 quarters.
    record.ticks = {0, 8, 100, 104, 200, 216};
    RunPlatform platform = fake_platform();
    platform.microseconds = fake_microseconds;
    RunSeries series;
    series.runs = 3;
    series.workers = 2;
    series.before_timed_region = [] { recorder->note("before"); };
    series.after_timed_region = [] { recorder->note("after"); };
    std::vector<std::pair<int, std::uint32_t>> progress;
    series.after_run = [&](int run, const RunOutcome& outcome) {
        recorder->note("after_run");
        progress.emplace_back(run, outcome.score);
    };
    const SeriesOutcome result = run_and_present(platform, series);

    std::vector<std::string> expected_calls = {"open_display", "lock_frame", "raise_priority"};
    for (int run = 0; run < 3; ++run) {
        for (const char* call : {"before", "us", "tick", "tick", "us", "after", "after_run"}) expected_calls.push_back(call);
    }
    for (const char* call : {"unlock_frame", "close_display", "show_report"}) expected_calls.push_back(call);
    EXPECT_EQ(record.calls, expected_calls);

    EXPECT_EQ(record.creates, 3 * 40 * 2);
    ASSERT_EQ(record.per_view_order.size(), 120u);
    for (const std::string& order : record.per_view_order) ASSERT_EQ(order, "ccpprr");
    for (const int value : record.next_row_at_resume) ASSERT_EQ(value, 1);
    for (std::size_t i = 0; i < record.pins.size(); ++i) {
        ASSERT_EQ(record.pins[i], std::make_pair(static_cast<int>(i % 2), static_cast<int>(i % 2)));
    }
    for (std::size_t row = 0; row < kImageSize; ++row) ASSERT_EQ(record.row_renders[row].load(), 120) << row;

    const std::vector<std::pair<int, std::uint32_t>> expected_progress = {{1, 2}, {2, 5}, {3, 1}};
    EXPECT_EQ(progress, expected_progress);
    ASSERT_EQ(result.runs.size(), 3u);
    for (const RunOutcome& run : result.runs) {
        EXPECT_EQ(run.status, RunStatus::Completed);
        EXPECT_EQ(run.workers, 2);
        EXPECT_EQ(run.frames_rendered, 40);
        EXPECT_EQ(run.iterations, 35u);
        EXPECT_EQ(run.elapsed_us, 2000u);  // two ticks read between the two readings
        EXPECT_TRUE(run.mismatches.empty());
    }
    EXPECT_EQ(result.runs[2].elapsed_ms, 16u);
    ASSERT_TRUE(result.statistics.has_value());
    EXPECT_EQ(result.statistics->min, 1u);
    EXPECT_EQ(result.statistics->median, 2u);
    EXPECT_EQ(result.statistics->max, 5u);
    EXPECT_EQ(result.total.median_score, 2u);
    EXPECT_EQ(result.total.frames_rendered, 120);
    EXPECT_EQ(result.total.iterations, 105u);
    EXPECT_EQ(result.total.elapsed_ms, 28u);
    EXPECT_EQ(result.workers, 2);
    EXPECT_EQ(record.shown_report, "Speed [million iterations / second] : 0.002  ");
    // The next standard run has its sixteen workers again.
    record.calls.clear();
    record.ticks = {0, 8};
    record.next_tick = 0;
    record.creates = 0;
    EXPECT_EQ(standard_run().workers, kWorkerCount);
    EXPECT_EQ(record.creates, 40 * kWorkerCount);
}

// With workers per view the timed region creates, pins and starts fresh workers for every one
// of the 40 views; with workers per run it creates, pins and starts them once, and they render every
// view in turn.
TEST_F(DriverTest, FreshWorkersPerViewOrOneSetPerRun) {
    std::vector<int> expected_views;
    for (int pass = 0; pass < kPassCount; ++pass)
        for (int view = kViewCount - 1; view >= 0; --view) expected_views.push_back(view);
    const std::string one_set = std::string(16, 'c') + std::string(16, 'p') + std::string(16, 'r');
    // The fake kernel under each real program's design: bench-fpu and bench-sse2 keep workers per view.
    const struct {
        const KernelEntry* real;
        int creates;
        std::size_t sets;
    } designs[] = {{&kFpuKernel, 640, 40}, {&kSse2Kernel, 640, 40}, {&kAvx2Kernel, 16, 1}};
    for (const auto& design : designs) {
        SCOPED_TRACE(design.real->program);
        KernelEntry program = kFakeProgram;
        program.design = design.real->design;
        Recorder fresh;
        recorder = &fresh;
        fresh.ticks = {1000, 1008};
        RunPlatform platform = fake_platform();
        platform.microseconds = fake_microseconds;
        const RunOutcome run = run_and_present(platform, RunSeries{}, program).runs.back();

        EXPECT_EQ(run.status, RunStatus::Completed);
        const std::vector<std::string> calls = {"open_display", "lock_frame", "raise_priority", "us",
                                                "tick",         "tick",       "us",             "unlock_frame"};
        EXPECT_EQ(std::vector<std::string>(fresh.calls.begin(), fresh.calls.begin() + 8), calls);
        EXPECT_EQ(fresh.creates, design.creates);
        ASSERT_EQ(fresh.per_view_order.size(), design.sets);
        for (const std::string& order : fresh.per_view_order) EXPECT_EQ(order, one_set);
        // Each design's dispenser is set before its first worker starts.
        if (program.design == RunDesign::WorkersPerView) {
            for (const int value : fresh.next_row_at_resume) EXPECT_EQ(value, 15);
        } else {
            EXPECT_EQ(fresh.next_ticket_at_resume, std::vector<std::uint32_t>{0});
        }
        EXPECT_EQ(fresh.views_rendered, expected_views);
        for (std::size_t row = 0; row < kImageSize; ++row) ASSERT_EQ(fresh.row_renders[row].load(), 40) << row;
        for (const std::uint32_t total : run.pass_totals) EXPECT_EQ(total, 7u);
        EXPECT_EQ(run.iterations, 35u);
        EXPECT_EQ(run.frames_rendered, 40);
        EXPECT_EQ(run.workers_pinned, 16);
        EXPECT_EQ(run.elapsed_us, 2000u);
        EXPECT_EQ(run.elapsed_ms, 8u);
    }
}

// The score of a run with workers per run: the 35 iterations over 2000 us, not the fold's 5 quarters over 2;
// under a millisecond there is none, and a worker that cannot be created gives none either.
TEST_F(DriverTest, WorkersPerRunAreTimedToTheMicrosecond) {
    RunPlatform platform = fake_platform();
    platform.microseconds = fake_microseconds;
    record.ticks = {1000, 1008};
    EXPECT_EQ(run_and_present(platform, RunSeries{}, kFakeWideProgram).runs.back().score, 18u);  // 17.5 -> even

    Recorder too_short;
    recorder = &too_short;
    too_short.ticks = {1000, 1008};
    too_short.us_per_tick = 499;  // 998 us
    const SeriesOutcome short_series = run_and_present(platform, RunSeries{}, kFakeWideProgram);
    EXPECT_EQ(short_series.runs.back().status, RunStatus::TooShortToTime);
    EXPECT_EQ(short_series.runs.back().elapsed_us, 998u);
    EXPECT_EQ(too_short.shown_caption, "");

    Recorder failing;
    recorder = &failing;
    failing.ticks = {1000, 1008};
    failing.fail_create_at = 5;
    const RunOutcome cut_short = run_and_present(platform, RunSeries{}, kFakeWideProgram).runs.back();
    EXPECT_EQ(cut_short.status, RunStatus::WorkerNotCreated);
    EXPECT_EQ(cut_short.frames_rendered, 0);
    ASSERT_EQ(failing.per_view_order.size(), 1u);
    EXPECT_EQ(failing.per_view_order[0], "cccccrrrrr");
    for (std::size_t row = 0; row < kImageSize; ++row) ASSERT_EQ(failing.row_renders[row].load(), 0) << row;
}

// With one worker the order of the rows is the dispenser's: workers per view are handed each
// view's rows top to bottom, workers per run from the most iterations to the fewest, by the
// counts the rows are known to give.
TEST_F(DriverTest, RowOrderOfEachDesign) {
    const RowCounts& counts = row_counts(ReferenceRule::PerColumn);
    for (const RunDesign design : {RunDesign::WorkersPerView, RunDesign::WorkersPerRun}) {
        SCOPED_TRACE(design == RunDesign::WorkersPerView ? "per view" : "per run");
        Recorder fresh;
        recorder = &fresh;
        fresh.ticks = {1000, 1008};
        RunPlatform platform = fake_platform();
        platform.microseconds = fake_microseconds;
        KernelEntry program = kFakeProgram;
        program.design = design;
        RunSeries series;
        series.workers = 1;
        ASSERT_EQ(run_and_present(platform, series, program).runs.back().status, RunStatus::Completed);

        ASSERT_EQ(fresh.rows_in_order.size(), std::size_t{40} * kImageSize);
        for (std::size_t number = 0; number < 40; ++number) {
            const auto& view_counts = counts[kViewCount - 1 - number % kViewCount];
            const auto first = fresh.rows_in_order.begin() + static_cast<std::ptrdiff_t>(number * kImageSize);
            std::vector<std::int32_t> rows(first, first + kImageSize);
            for (std::size_t place = 1; place < rows.size(); ++place) {
                const auto before = static_cast<std::size_t>(rows[place - 1]);
                const auto here = static_cast<std::size_t>(rows[place]);
                if (design == RunDesign::WorkersPerView) {
                    ASSERT_EQ(here, before + 1) << "view number " << number;
                } else {
                    ASSERT_GE(view_counts[before], view_counts[here]) << "view number " << number << ", place " << place;
                }
            }
            std::sort(rows.begin(), rows.end());
            for (std::size_t row = 0; row < rows.size(); ++row) ASSERT_EQ(rows[row], static_cast<std::int32_t>(row));
        }
    }
}

void hold_back_resume(ThreadHandle& handle) {
    if (handle.argument == recorder->held_back) {
        recorder->held = &handle;
        return;
    }
    recording_resume(handle);
}
// The held-back worker is started only once the others have ended the run's last view, or
// after 20 s without it, so that a run that waits for it fails the test rather than hangs.
void wait_then_release(ThreadHandle* handles, int count) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (run_state.views_done.load() < 40 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    recorder->views_done_before_release = run_state.views_done.load();
    for (const auto& renders : recorder->row_renders) recorder->renders_before_release.push_back(renders.load());
    if (recorder->held != nullptr) resume_thread(*recorder->held);
    wait_for_threads(handles, count);
}

// A worker for the whole run that never gets going (a processor shared with another worker,
// say) holds up no view: the others render all 40 views without it.
TEST_F(DriverTest, WorkerThatFallsBehindIsNotWaitedFor) {
    RunPlatform platform = fake_platform();
    platform.microseconds = fake_microseconds;
    platform.resume = hold_back_resume;
    platform.wait_all = wait_then_release;
    record.ticks = {1000, 1008};
    record.held_back = kWorkerCount - 1;
    const RunOutcome run = run_and_present(platform, RunSeries{}, kFakeWideProgram).runs.back();

    ASSERT_NE(record.held, nullptr);
    EXPECT_EQ(record.views_done_before_release, 40u);
    ASSERT_EQ(record.renders_before_release.size(), std::size_t{kImageSize});
    for (std::size_t row = 0; row < kImageSize; ++row) ASSERT_EQ(record.renders_before_release[row], 40) << row;
    EXPECT_EQ(run.status, RunStatus::Completed);
    for (const std::uint32_t total : run.pass_totals) EXPECT_EQ(total, 7u);
    EXPECT_TRUE(run.mismatches.empty());
}

// Ends the test process with a failure if the scope is not left within `limit`: a run that
// never ends fails its test instead of holding ctest until its time-out.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!ended_cv_.wait_for(lock, limit, [this] { return ended_; })) {
                  std::fprintf(stderr, "the run did not end within %lld s\n", static_cast<long long>(limit.count()));
                  std::_Exit(1);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        ended_cv_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_cv_;
    bool ended_ = false;
    std::thread thread_;
};

// No row of a view begins before every row of the view before it has ended, and no worker
// holds a ticket of a view that has not begun, for series of runs with workers per run, few
// and many (more than a machine has processors, more than a view has rows).
TEST_F(DriverTest, ViewsOfWideRunsFollowEachOther) {
    for (const int workers : {1, 2, 17, 1024}) {
        SCOPED_TRACE(workers);
        // A hang, not a slow machine: 1024 workers under ThreadSanitizer on two busy processors
        // took up to two minutes.
        const Watchdog watchdog(std::chrono::seconds(400));
        Recorder fresh;
        recorder = &fresh;
        fresh.ticks = {0, 8, 100, 104, 200, 216};
        fresh.check_view_order = true;
        fresh.stall_first_view_end = true;
        RunPlatform platform = fake_platform();
        platform.microseconds = fake_microseconds;
        RunSeries series;
        series.runs = 3;
        series.workers = workers;
        const SeriesOutcome result = run_and_present(platform, series, kFakeWideProgram);

        EXPECT_EQ(fresh.early_rows.load(), 0);
        ASSERT_TRUE(fresh.stalled.load());
        EXPECT_EQ(fresh.ticket_during_stall, static_cast<std::uint32_t>(kImageSize));
        EXPECT_EQ(fresh.creates, 3 * workers);
        EXPECT_EQ(fresh.next_ticket_at_resume, (std::vector<std::uint32_t>{0, 0, 0}));
        for (std::size_t row = 0; row < kImageSize; ++row) ASSERT_EQ(fresh.row_renders[row].load(), 120) << row;
        ASSERT_EQ(result.runs.size(), 3u);
        for (const RunOutcome& run : result.runs) {
            EXPECT_EQ(run.status, RunStatus::Completed);
            for (const std::uint32_t total : run.pass_totals) EXPECT_EQ(total, 7u);
            EXPECT_TRUE(run.mismatches.empty());
        }
    }
}

// A run without a score ends the series there: no later run, no report.
TEST_F(DriverTest, RunWithoutAScoreEndsTheSeries) {
    record.ticks = {0, 100, 200, 203};
    RunSeries series;
    series.runs = 3;
    int runs_reported = 0;
    series.after_run = [&](int, const RunOutcome&) { ++runs_reported; };
    const SeriesOutcome result = run_and_present(fake_platform(), series);
    EXPECT_EQ(runs_reported, 2);
    ASSERT_EQ(result.runs.size(), 2u);
    EXPECT_EQ(result.runs[1].status, RunStatus::TooShortToTime);
    EXPECT_EQ(result.total.first_failure, RunStatus::TooShortToTime);
    EXPECT_FALSE(result.statistics.has_value());
    EXPECT_EQ(result.total.frames_rendered, 80);
    EXPECT_EQ(record.calls.back(), "close_display");
    EXPECT_EQ(record.shown_caption, "");
    EXPECT_EQ(record.stdout_text, "");
}

}  // namespace
