// The options on a real program, headless: repeated runs, other worker counts, the JSON record
// read back, and the load warning on a busy machine at normal priority.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <memory>
#include <regex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel_table.h"
#include "run/drive/run_shape.h"
#include "run/texts/report_text.h"
#include "tests/support/child_process.h"
#include "tests/support/programs.h"
#include "tests/support/report_output.h"

namespace {

constexpr std::chrono::minutes kRunLimit{8};
const EnvChanges kHeadless = {{"DISPLAY", std::nullopt}};
const EnvChanges kNoServer = {{"DISPLAY", ":97"}};

// The fastest program: the options are the same code in every program.
const ProgramUnderTest kProgram = program_under_test(kSse2Kernel);
const std::string kRunIterations = std::to_string(std::uint64_t{kPassCount} * kSse2Kernel.pass_iterations);

cpu_set_t affinity() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    sched_getaffinity(0, sizeof mask, &mask);
    return mask;
}

int processors_usable() {
    const cpu_set_t mask = affinity();
    return CPU_COUNT(&mask);
}

// A chosen count's workers are pinned to processors the process may use, however they are
// numbered, where it may use that many.
int workers_pinnable(int workers) { return std::min(workers, processors_usable()); }

// The score of the report line, as printed: "14152.944".
std::string reported_score(const std::string& out) {
    std::smatch match;
    const std::regex line("\nSpeed \\[million iterations / second\\] : ([0-9]+\\.[0-9]{3})  \n");
    return std::regex_search(out, match, line) ? match[1].str() : "";
}

std::string summary_line(const std::string& err) {
    for (const std::string& line : split_lines(err)) {
        if (line.find(" processors available, ") != std::string::npos) return line;
    }
    return "";
}

TEST(OptionsOnAProgram, ThreeRunsReportTheirMedian) {
    const ToolResult run = run_tool({kProgram.path, "--runs", "3"}, kHeadless, kRunLimit);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(is_report_output(run.out, kProgram.caption)) << run.out;

    const std::regex progress("run ([0-9]+) of 3: ([0-9]+\\.[0-9]{3}) M iterations/s, verified");
    std::vector<std::string> scores;
    for (const std::string& line : split_lines(run.err)) {
        std::smatch match;
        if (!std::regex_match(line, match, progress)) continue;
        EXPECT_EQ(match[1].str(), std::to_string(scores.size() + 1)) << run.err;
        scores.push_back(match[2].str());
    }
    ASSERT_EQ(scores.size(), 3u) << run.err;
    std::vector<std::string> sorted = scores;
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) { return std::stod(a) < std::stod(b); });
    EXPECT_EQ(reported_score(run.out), sorted[1]) << run.out;

    const std::string summary = summary_line(run.err);
    EXPECT_NE(summary.find("3 runs: min " + sorted[0] + ", median " + sorted[1] + ", max " + sorted[2] +
                           " M iterations/s, spread "),
              std::string::npos) << summary;
    EXPECT_NE(summary.find("120 frames"), std::string::npos) << summary;
    EXPECT_NE(summary.find("16 workers pinned, "), std::string::npos) << summary;
    EXPECT_EQ(summary.find("not the standard score"), std::string::npos) << summary;
    EXPECT_NE(summary.find(", verified"), std::string::npos) << summary;
}

TEST(OptionsOnAProgram, OtherWorkerCountsVerify) {
    for (const int workers : {1, 2}) {
        if (workers > processors_usable()) continue;
        const ToolResult run = run_tool({kProgram.path, "--workers=" + std::to_string(workers)}, kHeadless, kRunLimit);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(is_report_output(run.out, kProgram.caption)) << run.out;
        const std::string summary = summary_line(run.err);
        const std::string count = std::to_string(workers);
        const std::string pinned = std::to_string(workers_pinnable(workers)) + " of " + count +
                                   (workers == 1 ? " worker" : " workers") + " pinned";
        EXPECT_NE(summary.find(pinned + " (not the standard score)"), std::string::npos) << summary;
        EXPECT_NE(summary.find("40 frames, " + kRunIterations + " iterations"), std::string::npos) << summary;
        EXPECT_NE(summary.find(", verified"), std::string::npos) << summary;
        EXPECT_EQ(run.err.find("run 1 of"), std::string::npos) << run.err;
    }
}

// The record, read back by a JSON parser, says what stdout and stderr say.
TEST(OptionsOnAProgram, JsonRecordAgreesWithTheReport) {
    char dir[] = "/tmp/bench-record-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/record.json";
    const ToolResult run = run_tool({kProgram.path, "--runs=2", "--json", path}, kHeadless, kRunLimit);
    std::ifstream file(path);
    const nlohmann::json record = nlohmann::json::parse(file, nullptr, false);
    run_tool({"rm", "-rf", dir});

    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(is_report_output(run.out, kProgram.caption)) << run.out;
    ASSERT_FALSE(record.is_discarded()) << "the record is not JSON";
    EXPECT_EQ(record["program"], kProgram.entry->program);
    EXPECT_EQ(record["caption"], kProgram.caption);
    EXPECT_EQ(record["exit_code"], 0);
    EXPECT_EQ(record["verified"], true);
    EXPECT_EQ(record["standard_score"], true);
    ASSERT_EQ(record["runs"].size(), 2u);

    EXPECT_EQ(score_decimal_text(record["statistics"]["median"].get<std::uint32_t>()), reported_score(run.out)) << run.out;
    const std::string summary = summary_line(run.err);
    std::uint64_t iterations = 0;
    std::uint32_t elapsed_ms = 0;
    for (const nlohmann::json& entry : record["runs"]) {
        EXPECT_EQ(entry["verified"], true);
        std::uint64_t pass_sum = 0;
        for (const nlohmann::json& total : entry["pass_totals"]) pass_sum += total.get<std::uint32_t>();
        EXPECT_EQ(entry["iterations"].get<std::uint64_t>(), pass_sum);
        EXPECT_EQ(std::to_string(pass_sum), kRunIterations);
        iterations += pass_sum;
        elapsed_ms += entry["elapsed_ms"].get<std::uint32_t>();
        // The microsecond clock brackets the two ticks: within a millisecond of their difference.
        const auto elapsed_us = entry["elapsed_us"].get<std::int64_t>();
        EXPECT_NEAR(static_cast<double>(elapsed_us), entry["elapsed_ms"].get<double>() * 1000, 1000) << entry;
        EXPECT_DOUBLE_EQ(entry["exact_m_iterations_per_s"].get<double>(),
                         static_cast<double>(pass_sum) / static_cast<double>(elapsed_us));
        const std::string progress = score_decimal_text(entry["score"].get<std::uint32_t>()) + " M iterations/s, verified";
        EXPECT_NE(run.err.find(": " + progress), std::string::npos) << run.err;
    }
    EXPECT_NE(summary.find(", 80 frames, " + std::to_string(iterations) + " iterations, " + std::to_string(elapsed_ms) +
                           " ms, "), std::string::npos) << summary;
    const std::string available = std::to_string(record["conditions"]["allowed_processors"].size()) +
                                  " processors available";
    EXPECT_NE(summary.find(" " + available), std::string::npos) << summary;
    EXPECT_TRUE(record["conditions"]["load_average"].is_object());
}

// Refused before anything runs: nothing on stdout, one line on stderr, the display untouched
// (it is named here but has no server, which a program that touched it would say).
// The file stdout goes to (a file here, as run_tool captures it) would have the report written
// over by the record.
TEST(OptionsOnAProgram, UnwritableRecordIsRefusedBeforeTheRun) {
    const struct {
        const char* path;
        const char* reason;
    } cases[] = {
        {"/nonexistent-dir/record.json", "No such file or directory"},
        {"/dev/stdout", "it is the file stdout goes to; give the record a file of its own"},
    };
    for (const auto& c : cases) {
        const ToolResult run = run_tool({kProgram.path, "--json", c.path}, kNoServer, kRunLimit);
        EXPECT_EQ(run.exit_code, 2) << c.path;
        EXPECT_EQ(run.out, "") << c.path;
        EXPECT_EQ(run.err, std::string(kProgram.entry->program) + ": cannot write the record to '" + c.path + "': " +
                               c.reason + "\n");
    }
}

// Polls the child's stderr until it holds `part` or the child has ended.
bool wait_for_stderr(ChildProcess& child, const std::string& part,
                     std::chrono::steady_clock::duration limit = kRunLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (child.err().find(part) == std::string::npos) {
        if (!child.running() || std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class RecordDirectory : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(mkdtemp(dir_), nullptr); }
    void TearDown() override { run_tool({"rm", "-rf", dir_}); }
    std::string path(const char* name) const { return std::string(dir_) + "/" + name; }

private:
    char dir_[32] = "/tmp/bench-record-XXXXXX";
};

// True once `path` exists, which the program's opening of its record makes it; false when the
// program ended first.
bool wait_until_created(ChildProcess& child, const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    while (child.running() && std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Two programs given one record file, the one that finishes last with the shorter record (it
// is held stopped while the other runs): the file holds one whole record, not the shorter
// written over the start of the longer.
TEST_F(RecordDirectory, TwoRunsWritingOneFileLeaveOneWholeRecord) {
    const std::string file = path("shared.json");
    ChildProcess shorter({kProgram.path, "--workers", "2", "--json", file}, kHeadless);
    ASSERT_TRUE(wait_until_created(shorter, file)) << shorter.describe_end() << shorter.err();
    shorter.send(SIGSTOP);
    ChildProcess longer({kProgram.path, "--runs", "3", "--json", file}, kHeadless);
    const bool longer_ended = longer.wait(kRunLimit);
    shorter.send(SIGCONT);
    ASSERT_TRUE(longer_ended && shorter.wait(kRunLimit));
    EXPECT_EQ(longer.exit_code(), 0) << longer.err();
    EXPECT_EQ(shorter.exit_code(), 0) << shorter.err();
    std::ifstream in(file);
    const nlohmann::json record = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(record.is_discarded()) << "the record is not JSON";
    EXPECT_EQ(record["workers"], 2) << "not the last record written";
    EXPECT_EQ(record["runs"].size(), 1u);
}

// A FIFO with no reader: the wait is said before the run, and the reader that comes gets the
// record. A reader that goes away before the record is written: exit 6 with its line, not
// SIGPIPE after a verified summary.
TEST_F(RecordDirectory, RecordThroughAFifo) {
    const std::string fifo = path("record.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        ChildProcess run({kProgram.path, "--json", fifo}, kHeadless);
        // Said before the run, within moments of the start.
        ASSERT_TRUE(wait_for_stderr(run, "waiting for one before the run", std::chrono::seconds(30))) << run.describe_end() << run.err();
        EXPECT_EQ(run.err(), std::string(kProgram.entry->program) + ": note: '" + fifo +
                                 "' is a FIFO that no reader has open; waiting for one before the run\n");
        std::ifstream in(fifo);
        const nlohmann::json record = nlohmann::json::parse(in, nullptr, false);
        ASSERT_TRUE(run.wait(kRunLimit));
        EXPECT_EQ(run.exit_code(), 0) << run.describe_end() << run.err();
        ASSERT_FALSE(record.is_discarded()) << "the record is not JSON";
        EXPECT_EQ(record["exit_code"], 0);
    }
    // Close-on-exec: a copy of the reader in the program would keep the pipe open.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ChildProcess run({kProgram.path, "--runs", "3", "--json", fifo}, kHeadless);
    const bool started = wait_for_stderr(run, "run 1 of 3: ");
    close(reader);
    ASSERT_TRUE(started) << run.describe_end() << run.err();
    ASSERT_TRUE(run.wait(kRunLimit));
    EXPECT_EQ(run.exit_code(), 6) << run.describe_end() << run.err();
    EXPECT_NE(run.err().find("error: the record could not be written to '" + fifo + "': Broken pipe\n"),
              std::string::npos) << run.err();
    EXPECT_EQ(run.err().find("waiting for one"), std::string::npos) << run.err();
}

// The workers lose their processors while a run is timed: the process is stopped and continued
// in its second run, or a second program runs beside it. Each says so, in its warnings and its
// record, and the exit code stays 0: the counts verified, only the score is not comparable.
// The metrics are delivered as the record is: a file that cannot be opened is refused before the
// run (2), one the record already has is refused by name, and one that cannot take the text after
// the run is not a success (6). A run refused after they were opened still leaves them.
TEST_F(RecordDirectory, MetricsFileFollowsTheRecordsRules) {
    const std::string program = kProgram.entry->program;
    const std::string record = path("record.json");
    const struct {
        std::vector<std::string> options;
        int exit_code;
        std::string said;
    } cases[] = {
        {{"--prometheus", "/nonexistent-dir/bench.prom"},
         2,
         program + ": cannot write the metrics to '/nonexistent-dir/bench.prom': No such file or directory\n"},
        {{"--json", record, "--prometheus", record},
         2,
         program + ": --prometheus: '" + record + "' is the file --json writes to; give the metrics a file of their own\n"},
        {{"--prometheus", "/dev/full"},
         6,
         program + ": error: the metrics could not be written to '/dev/full': No space left on device\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        std::vector<std::string> command = {kProgram.path};
        command.insert(command.end(), c.options.begin(), c.options.end());
        const ToolResult run = run_tool(command, kHeadless, kRunLimit);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        EXPECT_TRUE(run.err.ends_with(c.said)) << run.err;
        EXPECT_EQ(run.out.empty(), c.exit_code == 2) << run.out;
    }

    const std::string metrics = path("bench.prom");
    const ToolResult refused =
        run_tool({kProgram.path, "--duration", "1s", "--inject-fault", "99999", "--prometheus", metrics}, kHeadless, kRunLimit);
    EXPECT_EQ(refused.exit_code, 2) << refused.err;
    std::ifstream in(metrics);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\nmandelbrot_bench_exit_code{program=\"" + program + "\",mode=\"all-core\"} 2\n"),
              std::string::npos) << text;
}

TEST_F(RecordDirectory, WorkersKeptOffTheirProcessorsWarn) {
    const std::string warning = "warning: the workers had their processors for only ";
    const auto lowest_share = [](const std::string& file) {
        std::ifstream in(file);
        const nlohmann::json record = nlohmann::json::parse(in, nullptr, false);
        double lowest = 1e9;
        if (record.is_discarded()) return lowest;
        for (const nlohmann::json& run : record["runs"]) lowest = std::min(lowest, run["cpu_share"].get<double>());
        return lowest;
    };
    {
        const std::string file = path("stopped.json");
        ChildProcess run({kProgram.path, "--runs", "3", "--json", file}, kHeadless);
        ASSERT_TRUE(wait_for_stderr(run, "run 1 of 3: ")) << run.describe_end() << run.err();
        run.send(SIGSTOP);
        // Longer than a run on two processors, so the share falls well below the threshold there too.
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        run.send(SIGCONT);
        ASSERT_TRUE(run.wait(kRunLimit));
        EXPECT_EQ(run.exit_code(), 0) << run.describe_end() << run.err();
        EXPECT_EQ(occurrences(run.err(), warning), 1u) << run.err();
        EXPECT_LT(lowest_share(file), 0.6);
    }
    ChildProcess first({kProgram.path, "--runs", "3", "--json", path("first.json")}, kHeadless);
    ChildProcess second({kProgram.path, "--runs", "3", "--json", path("second.json")}, kHeadless);
    ASSERT_TRUE(first.wait(kRunLimit) && second.wait(kRunLimit));
    for (const ChildProcess* run : {&first, &second}) {
        EXPECT_EQ(run->exit_code(), 0) << run->err();
        EXPECT_EQ(occurrences(run->err(), warning), 1u) << run->err();
    }
    EXPECT_LT(lowest_share(path("first.json")), 0.6);
    EXPECT_LT(lowest_share(path("second.json")), 0.6);
}

// The first run's second pass miscounts; the later runs verify, and the exit code still says 3.
TEST(OptionsOnAProgram, AnyFailedRunFailsTheSeries) {
    const ToolResult run = run_tool({MISCOUNTING_BENCH_PATH, "--runs", "3"}, kHeadless, kRunLimit);
    EXPECT_EQ(run.exit_code, 3) << run.err;
    EXPECT_NE(run.err.find("run 1 of 3: "), std::string::npos) << run.err;
    EXPECT_EQ(occurrences(run.err, "M iterations/s, result check FAILED\n"), 1u) << run.err;
    EXPECT_EQ(occurrences(run.err, "M iterations/s, verified\n"), 2u) << run.err;
    EXPECT_NE(summary_line(run.err).find(", result check FAILED"), std::string::npos) << run.err;
}

// A real-time time limit never kills the run: a finite soft limit is raised to an unlimited
// hard one, and a finite hard limit keeps the run at normal priority with a note. Two workers
// each render for far longer than 50 ms without blocking.
TEST(OptionsOnAProgram, RealTimeTimeLimitNeverKillsTheRun) {
    if (geteuid() != 0) GTEST_SKIP() << "the real-time class needs root here";
    if (find_on_path("prlimit").empty()) GTEST_SKIP() << "prlimit missing (package util-linux)";
    const struct {
        const char* limit;
        const char* real_time;
        int notes;
    } cases[] = {{"--rttime=50000:unlimited", "real-time granted", 0}, {"--rttime=50000:50000", "real-time refused", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        const ToolResult run = run_tool({"prlimit", c.limit, kProgram.path, "--workers", "2"}, kHeadless, kRunLimit);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(is_report_output(run.out, kProgram.caption)) << run.out;
        EXPECT_NE(summary_line(run.err).find(c.real_time), std::string::npos) << run.err;
        EXPECT_NE(summary_line(run.err).find(", verified"), std::string::npos) << run.err;
        EXPECT_EQ(occurrences(run.err, "RLIMIT_RTTIME allows a real-time thread only 50000 us"),
                  static_cast<std::size_t>(c.notes)) << run.err;
    }
}

// Where the cgroup v1 hierarchy with the cpu controller is mounted; empty without one.
std::string cgroup1_cpu_mount() {
    std::ifstream mountinfo("/proc/self/mountinfo");
    for (std::string line; std::getline(mountinfo, line);) {
        const auto separator = line.find(" - cgroup ");
        if (separator == std::string::npos) continue;
        std::string options = line.substr(line.rfind(' ') + 1);
        options.insert(options.begin(), ',');
        options.push_back(',');
        if (options.find(",cpu,") == std::string::npos) continue;
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        return point;
    }
    return "";
}

// A CPU quota of two processors set by a real cgroup v1 group that the program runs in: the
// warning and the record say so, and the real-time note names the group's missing real-time
// time rather than a missing privilege. A stability run of sixteen workers is held the same way
// and warns the same way, of its rates; it never asks for the real-time class, so no note.
TEST(OptionsOnAProgram, CgroupV1QuotaIsSeen) {
    if (geteuid() != 0) GTEST_SKIP() << "making a cgroup needs root";
    const std::string mount = cgroup1_cpu_mount();
    if (mount.empty()) GTEST_SKIP() << "no cgroup v1 hierarchy with the cpu controller is mounted here";
    const std::string group = mount + "/bench-quota-" + std::to_string(getpid());
    if (mkdir(group.c_str(), 0755) != 0) GTEST_SKIP() << "cannot make a cgroup in " << mount << ": " << std::strerror(errno);
    std::ofstream(group + "/cpu.cfs_period_us") << "100000\n";
    std::ofstream(group + "/cpu.cfs_quota_us") << "200000\n";
    char dir[] = "/tmp/bench-cgroup-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/record.json";
    const struct {
        std::vector<std::string> options;
        const char* not_comparable;
        bool realtime_note;
    } cases[] = {{{}, "the score is not comparable", true},
                 {{"--duration", "1s"}, "the rates are not comparable", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.not_comparable);
        // The shell moves itself into the group, then becomes the program.
        std::vector<std::string> command = {"sh", "-c", "echo $$ > \"$0\"/cgroup.procs && exec \"$@\"", group,
                                            kProgram.path, "--json", path};
        command.insert(command.end(), c.options.begin(), c.options.end());
        const ToolResult run = run_tool(command, kHeadless, kRunLimit);
        std::ifstream file(path);
        const nlohmann::json record = nlohmann::json::parse(file, nullptr, false);

        EXPECT_EQ(run.exit_code, 0) << run.err;
        const std::string quota_line = "warning: the process may use the time of 2 of the ";
        const std::string quota_tail = std::string(" processors (CPU quota) for 16 workers; ") + c.not_comparable;
        EXPECT_NE(run.err.find(quota_line), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(quota_tail + "\n"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("real-time scheduling was refused: the process's cgroup /bench-quota-") != std::string::npos,
                  c.realtime_note) << run.err;
        EXPECT_EQ(run.err.find("(its cpu.rt_runtime_us is 0)") != std::string::npos, c.realtime_note) << run.err;
        ASSERT_FALSE(record.is_discarded()) << "the record is not JSON";
        EXPECT_EQ(record["conditions"]["cgroup"]["cpu_quota"]["processors"], 2.0) << record["conditions"]["cgroup"];
        EXPECT_EQ(record["conditions"]["cgroup"]["rt_runtime_us"], 0);
        const auto said = [&](const nlohmann::json& line) {
            const std::string text = line.get<std::string>();
            return text.find(quota_line) != std::string::npos && text.find(quota_tail) != std::string::npos;
        };
        EXPECT_EQ(std::count_if(record["warnings"].begin(), record["warnings"].end(), said), 1) << record["warnings"];
    }
    run_tool({"rm", "-rf", dir});
    rmdir(group.c_str());
}

double one_minute_load() {
    std::ifstream loadavg("/proc/loadavg");
    double load = 0;
    loadavg >> load;
    return load;
}

// A few busy loops beside a run at normal priority (an unprivileged user is refused the
// real-time class): one load warning.
TEST(OptionsOnAProgram, BusyMachineAtNormalPriorityWarns) {
    std::vector<std::string> command = {kProgram.path};
    std::optional<UnprivilegedCopy> copy;
    if (geteuid() == 0) {
        if (find_on_path("setpriv").empty()) GTEST_SKIP() << "setpriv missing";
        copy.emplace(kProgram.path);
        ASSERT_FALSE(copy->path.empty());
        command = UnprivilegedCopy::as_nobody({copy->path});
    }
    std::vector<std::unique_ptr<ChildProcess>> busy;
    for (int i = 0; i < 4; ++i) busy.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{"sh", "-c", "while :; do :; done"}));
    // The one-minute average rises to 1 within about 20 s of four loops on an idle machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (one_minute_load() < 1.0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_GE(one_minute_load(), 1.0);

    const ToolResult run = run_tool(command, kHeadless, kRunLimit);
    busy.clear();  // each loop ended by its PID

    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(is_report_output(run.out, kProgram.caption)) << run.out;
    EXPECT_EQ(occurrences(run.err, "real-time scheduling was refused"), 1u) << run.err;
    EXPECT_EQ(occurrences(run.err, "warning: the load average was "), 1u) << run.err;
    EXPECT_NE(run.err.find("before a run at normal priority"), std::string::npos) << run.err;
}

}  // namespace
