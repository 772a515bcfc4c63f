// The all-busy figure counts only the interval in which every thread ran: threads that start
// late or stop early must not lend the others time.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bench/all_busy_interval.h"

namespace {

// A thread running at `rate` from `start` to `end`, a row ending every `row` seconds.
void run_steadily(ProgressLog& log, double start, double end, double rate, double row, std::uint64_t from = 0) {
    std::uint64_t done = from;
    double t = start;
    log.add(t, done);
    while (t < end) {
        const double next = t + row < end ? t + row : end;
        done += static_cast<std::uint64_t>((next - t) * rate + 0.5);
        t = next;
        log.add(t, done);
    }
}

AllBusyFigure figure_of(const std::vector<ProgressLog>& logs) {
    std::vector<const ProgressLog*> pointers;
    for (const ProgressLog& log : logs) pointers.push_back(&log);
    return common_interval_figure(pointers);
}

TEST(AllBusyInterval, StaggeredThreadsCountOnlyTheTimeAllRan) {
    // Started 0.1 s apart and ended 0.2 s apart: the common interval is 0.2 .. 0.6 s, and
    // within it the rates are 1e9, 2e9 and 3e9 whatever each did outside it.
    std::vector<ProgressLog> logs(3);
    run_steadily(logs[0], 0.0, 1.0, 1e9, 0.001);
    run_steadily(logs[1], 0.1, 0.6, 2e9, 0.0013);
    run_steadily(logs[2], 0.2, 0.8, 3e9, 0.0007);
    const AllBusyFigure figure = figure_of(logs);
    ASSERT_TRUE(figure.valid);
    EXPECT_NEAR(figure.interval_seconds, 0.4, 1e-12);
    EXPECT_NEAR(figure.iterations_per_second, 6e9, 6e9 * 1e-6);
    EXPECT_NEAR(figure.thread_min, 1e9, 1e3);
    EXPECT_NEAR(figure.thread_median, 2e9, 2e3);
    EXPECT_NEAR(figure.thread_max, 3e9, 3e3);
}

TEST(AllBusyInterval, ABurstOutsideTheCommonIntervalIsNotCounted) {
    // Thread 0 runs ten times as fast before thread 1 starts: summing whole runs would give 10.5e9.
    std::vector<ProgressLog> logs(2);
    run_steadily(logs[0], 0.0, 1.0, 1e10, 0.01);
    run_steadily(logs[0], 1.0, 3.0, 1e9, 0.01, 10'000'000'000ull);
    run_steadily(logs[1], 1.0, 2.0, 5e8, 0.01);
    const AllBusyFigure figure = figure_of(logs);
    ASSERT_TRUE(figure.valid);
    EXPECT_NEAR(figure.interval_seconds, 1.0, 1e-12);
    EXPECT_NEAR(figure.iterations_per_second, 1.5e9, 1.5e3);
}

TEST(AllBusyInterval, AnIntervalInsideOneRowTakesItsShare) {
    // Thread 0 logs one long row; the others bound the interval to its middle half.
    std::vector<ProgressLog> logs(3);
    logs[0].add(0.0, 0);
    logs[0].add(1.0, 1000);
    run_steadily(logs[1], 0.25, 2.0, 100, 0.25);
    run_steadily(logs[2], -1.0, 0.75, 100, 0.25);
    const AllBusyFigure figure = figure_of(logs);
    ASSERT_TRUE(figure.valid);
    EXPECT_NEAR(figure.interval_seconds, 0.5, 1e-12);
    EXPECT_NEAR(figure.iterations_per_second, 1000 + 100 + 100, 1e-6);
}

TEST(AllBusyInterval, NoCommonIntervalOrAnUnkeptTimeIsNoFigure) {
    struct Case {
        const char* what;
        double start1, end1;
    };
    const Case cases[] = {
        {"the second starts after the first ends", 2.0, 3.0},
        {"the second starts as the first ends", 1.0, 3.0},
        // The first thread's log keeps its first and last 4096 rows; 0.5 s falls between them.
        {"the common interval starts in rows the log no longer holds", 0.5, 1.0},
    };
    for (const Case& c : cases) {
        std::vector<ProgressLog> logs(2);
        run_steadily(logs[0], 0.0, 1.0, 1e9, 1e-5);
        run_steadily(logs[1], c.start1, c.end1, 1e9, 1e-3);
        EXPECT_FALSE(figure_of(logs).valid) << c.what;
    }
    EXPECT_FALSE(common_interval_figure({}).valid);
    std::vector<ProgressLog> one_empty(2);
    run_steadily(one_empty[0], 0.0, 1.0, 1e9, 1e-3);
    EXPECT_FALSE(figure_of(one_empty).valid);
}

TEST(AllBusyInterval, TheEndIsReadFromTheLastRowsOfALongRun) {
    // 100,000 rows, far past what the log keeps of the start: the end still reads exactly.
    std::vector<ProgressLog> logs(2);
    run_steadily(logs[0], 0.0, 10.0, 1e9, 1e-4);
    run_steadily(logs[1], 0.0, 9.99995, 2e9, 1e-2);
    const AllBusyFigure figure = figure_of(logs);
    ASSERT_TRUE(figure.valid);
    EXPECT_NEAR(figure.interval_seconds, 9.99995, 1e-9);
    EXPECT_NEAR(figure.iterations_per_second, 3e9, 3e9 * 1e-6);
}

}  // namespace
