// --health-check on the real program and on its kernel slowed by a fake: one status line and
// the exit code under each convention, the deadline met from the process's start, the wait for
// another run that ends in UNKNOWN busy, and the warning a run sharing the machine leaves in
// its record.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/programs.h"
#include "tests/support/run_files.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::minutes kRunLimit{2};
const ProgramUnderTest kProgram = program_under_test(kSse2Kernel);
constexpr char kOthersWarning[] = "another run of these programs was in progress on this machine during this one";

class HealthCheck : public RunFiles {
protected:
    EnvChanges env() const { return {{"DISPLAY", std::nullopt}, {"BENCH_LOCK_FILE", dir_ + "/run.lock"}}; }

    struct Ended {
        int code = -1;
        std::string out, err;
        double seconds = 0;  // from before the process was started to its end
    };
    Ended run(std::vector<std::string> argv) const {
        const Clock::time_point before = Clock::now();
        ChildProcess child(argv, env());
        EXPECT_TRUE(child.wait(kRunLimit)) << argv[0] << " did not end";
        return {child.exit_code(), child.out(), child.err(), std::chrono::duration<double>(Clock::now() - before).count()};
    }

    // True once some run holds the lock file (an exclusive try fails), within `limit`.
    bool lock_taken(std::chrono::seconds limit) const {
        const Clock::time_point give_up = Clock::now() + limit;
        while (Clock::now() < give_up) {
            const int fd = open((dir_ + "/run.lock").c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
                close(fd);
                if (!free) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

TEST_F(HealthCheck, SaysOneStatusLineAndTellsItsKindInEachConvention) {
    const std::vector<int> ids = allowed_processors();
    ASSERT_GE(ids.size(), 2u);
    const std::string pair = std::to_string(ids[0]) + "," + std::to_string(ids[1]);
    struct Case {
        std::vector<std::string> options;
        std::string line;  // a pattern for the whole of stdout
        int code;
    };
    const Case cases[] = {
        {{"--exit-codes", "own"}, R"(OK no miscount on \d+ processors in \d+\.\d s\n)", 0},
        {{"--inject-fault", pair}, "FAULT processors " + pair + " miscounted, injected by --inject-fault\n", 3},
        {{"--inject-fault", pair, "--exit-codes", "monitor"}, "FAULT processors .*\n", 2},
        {{"--inject-fault", pair, "--exit-codes=problem"}, "FAULT processors .*\n", 1},
        // A usage error is told in the convention too, with its status line: the check could not say.
        {{"--deadline", "1s", "--exit-codes", "monitor"}, "UNKNOWN usage: --deadline.*\n", 3},
        {{"--deadline", "1s", "--exit-codes", "problem"}, "UNKNOWN usage: --deadline.*\n", 2},
        {{"--bogus"}, "UNKNOWN usage: unknown argument '--bogus'\n", 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{kProgram.path, "--health-check", "--deadline", "3s"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(argv.back());
        const Ended ended = run(argv);
        EXPECT_EQ(c.code, ended.code) << ended.err;
        EXPECT_TRUE(std::regex_match(ended.out, std::regex(c.line))) << ended.out;
        EXPECT_LE(ended.out.size(), 81u) << ended.out;
        // stderr keeps the table and the verdict of a run that ran.
        if (!ended.out.starts_with("UNKNOWN usage: ")) {
            EXPECT_NE(std::string::npos, ended.err.find(": verdict: ")) << ended.err;
        }
    }
}

TEST_F(HealthCheck, EndsByItsDeadlineFromTheProcessStartWithAViewLongerThanASecond) {
    // The fake's views take over a second: a run of 2 s ends at a view's boundary, well past it.
    const Ended timed = run({SLOW_BENCH_PATH, "--duration", "2s"});
    ASSERT_EQ(0, timed.code) << timed.err;
    EXPECT_GE(timed.seconds, 2.5) << "the fake's views are not slow enough to show the deadline";

    // The check's workers run at normal priority: real-time work of other programs on their
    // processors can hold them past any deadline. Three tries; without the cut each would end
    // at the view's boundary past 3 s.
    std::vector<double> took;
    for (int attempt = 0; attempt < 3 && (took.empty() || took.back() >= 3.0); ++attempt) {
        const Ended check = run({SLOW_BENCH_PATH, "--health-check", "--deadline", "3s", "--json", record_path()});
        ASSERT_EQ(0, check.code) << check.err;
        EXPECT_TRUE(std::regex_match(check.out, std::regex(R"(OK no miscount on \d+ processors in [12]\.\d s\n)")))
            << check.out;
        EXPECT_EQ(0, record()["exit_code"]);
        took.push_back(check.seconds);
    }
    EXPECT_LT(took.back(), 3.0) << "each try's seconds: " << ::testing::PrintToString(took);
}

TEST_F(HealthCheck, WaitsForAnotherRunAndIsBusyWhenItHoldsTheMachinePastTheLatestStart) {
    ChildProcess holder({SLOW_BENCH_PATH, "--duration", "20s"}, env());
    ASSERT_TRUE(lock_taken(std::chrono::seconds(10))) << holder.err();

    const Ended busy = run({kProgram.path, "--health-check", "--deadline", "3s", "--exit-codes", "monitor", "--json",
                            record_path()});
    EXPECT_EQ(3, busy.code) << busy.err;
    EXPECT_TRUE(std::regex_match(busy.out, std::regex(R"(UNKNOWN busy: other runs held this machine for 1\.\d s, .*\n)")))
        << busy.out;
    EXPECT_LT(busy.seconds, 3.0);
    EXPECT_EQ(10, record()["exit_code"]);
    EXPECT_NE(std::string::npos, record()["reason"].get<std::string>().find("nothing was tested"));
    EXPECT_TRUE(holder.running()) << "the holder ended before the check: " << holder.describe_end();
}

TEST_F(HealthCheck, RunsOnceAnotherRunHasEndedWithinItsDeadline) {
    ChildProcess holder({SLOW_BENCH_PATH, "--duration", "1s"}, env());
    ASSERT_TRUE(lock_taken(std::chrono::seconds(10))) << holder.err();
    const Ended check = run({kProgram.path, "--health-check", "--deadline", "8s"});
    // It waited: the holder, a second's run with views over a second long, ended first.
    EXPECT_FALSE(holder.running()) << "the check did not wait for the holder";
    EXPECT_EQ(0, check.code) << check.err;
    EXPECT_TRUE(check.out.starts_with("OK no miscount")) << check.out;
    EXPECT_EQ(std::string::npos, check.err.find(kOthersWarning)) << check.err;
}

TEST_F(HealthCheck, AStandardRunSharingTheMachineWarnsInItsRecordAndOneAloneDoesNot) {
    const Ended alone = run({kProgram.path, "--json", record_path()});
    ASSERT_EQ(0, alone.code) << alone.err;
    const nlohmann::json alone_record = record();
    for (const auto& warning : alone_record["warnings"])
        EXPECT_EQ(std::string::npos, warning.get<std::string>().find(kOthersWarning));

    ChildProcess holder({SLOW_BENCH_PATH, "--duration", "30s"}, env());
    ASSERT_TRUE(lock_taken(std::chrono::seconds(10))) << holder.err();
    const Ended shared = run({kProgram.path, "--json", record_path()});
    EXPECT_TRUE(holder.running()) << "the holder ended before the run: " << holder.describe_end();
    EXPECT_EQ(0, shared.code) << shared.err;
    EXPECT_EQ(1, count_lines_with(shared.err, kOthersWarning)) << shared.err;
    // The score stands: the warning says only that it is not comparable.
    EXPECT_EQ(2, count_lines_with(shared.out, "")) << shared.out;
    const nlohmann::json shared_record = record();
    int said = 0;
    for (const auto& warning : shared_record["warnings"])
        said += warning.get<std::string>().find(kOthersWarning) != std::string::npos;
    EXPECT_EQ(1, said) << shared_record["warnings"].dump();
}

}  // namespace
