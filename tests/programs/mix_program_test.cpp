// bench-stability, the real program, headless and short: a fault injected under one kernel on
// one processor is named exactly (the lines, the table's kernel column, the verdict, the events
// and the record), every kernel this processor runs takes its turn, and what is refused before
// anything runs. The processor check under an emulated processor is in wide_processor_check_test.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/row_counts.h"
#include "run/session/instruction_set.h"
#include "run/texts/report_text.h"
#include "tests/support/child_process.h"
#include "tests/support/report_output.h"
#include "tests/support/run_files.h"

namespace {

using Json = nlohmann::json;
const EnvChanges kHeadless = {{"DISPLAY", std::nullopt}};
const std::string kMix = std::string(BENCH_PROGRAM_DIR) + "/bench-stability";

// Gives the highest processor number in this process's affinity mask, which need not be the count
// less one: a mask of 0, 2 and 5 gives 5. A fault can only show on a processor the program may
// use. The mask is cleared first, so a failed call gives 0.
int last_allowed_processor() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    sched_getaffinity(0, sizeof mask, &mask);
    int last = 0;
    for (int id = 0; id < CPU_SETSIZE; ++id)
        if (CPU_ISSET(id, &mask)) last = id;
    return last;
}

// The kernels this processor runs, in the table's order: the program's default.
std::vector<std::string> kernels_here() {
    std::vector<std::string> names;
    // An entry the processor cannot run is skipped without ending the scan, so the rest keep their
    // table order. The order matters: the list is compared with the journal's as an ordered array.
    for (const KernelEntry& entry : kKernelTable)
        if (processor_runs(entry.needs)) names.emplace_back(entry.name);
    return names;
}

// Adds nothing to RunFiles; it groups these tests under a suite name of their own.
class MixRun : public RunFiles {};

// The column under `heading` in the table row of `processor`: the table's cells are right-aligned
// under their headings.
std::string cell(const std::string& err, int processor, const std::string& heading) {
    // Kept from line to line: a row counts only once a heading has been seen, and is read against
    // the latest one.
    std::string heading_line;
    for (const std::string& line : split_lines(err)) {
        if (line.find("processor  core") != std::string::npos) heading_line = line;
        std::istringstream fields(line);
        std::string first;
        // The whole first field is compared, so processor 1 does not match the row of 12.
        if (heading_line.empty() || !(fields >> first) || first != std::to_string(processor)) continue;
        const std::size_t at = heading_line.find(heading);
        // A missing column or a short row gives an empty string, which equals none of the expected
        // numbers, so the caller's comparison fails.
        if (at == std::string::npos || line.size() < at + heading.size()) return "";
        // The cell is cut to the heading's own columns: "sse2 miscounts" is 14 wide, so a count of
        // 37 arrives as 12 spaces and "37", and the extraction drops the spaces. A value wider
        // than its heading would lose its leading digits.
        std::istringstream under(line.substr(at, heading.size()));
        std::string value;
        under >> value;
        return value;
    }
    return "";
}

// The miscount events are counted first, and that number is then what the stderr lines, the table
// and the JSON record are each held to.
TEST_F(MixRun, AFaultInjectedUnderOneKernelOnOneProcessorIsNamedExactly) {
    const int processor = last_allowed_processor();
    const std::vector<std::string> kernels = kernels_here();
    // sse2: the six-lane rule's counts, unlike every other kernel's.
    // The default kernels, each for a share of the --duration (half a second here, on four).
    const ToolResult run = run_tool({kMix, "--duration", "2s",
                                     "--inject-fault", std::to_string(processor), "--inject-kernel", "sse2", "--events",
                                     events_path(), "--json", record_path()},
                                    kHeadless, std::chrono::minutes(3));
    // An injected miscount fails the run as a real one does: the exit code is 3 although the fault
    // was asked for.
    EXPECT_EQ(3, run.exit_code) << run.err;
    EXPECT_TRUE(is_report_output(run.out, caption_text("STABILITY"))) << run.out;

    const std::vector<Json> all = events();
    ASSERT_FALSE(all.empty());
    // No --kernels was given, so the first event must hold the default list, in the same order.
    EXPECT_EQ(Json(kernels), all.front()["options"]["kernels"]);
    std::size_t miscounts = 0;
    std::set<std::uint64_t> passes;
    for (const Json& event : all) {
        if (event["event"] != "miscount") continue;
        ++miscounts;
        EXPECT_EQ(processor, event["processor"]) << event;
        EXPECT_EQ("sse2", event["kernel"]) << event;
        EXPECT_TRUE(event["injected"].get<bool>()) << event;
        // The expected count is looked up again in the reference table by the event's view and
        // row, so an event that carries the wrong rule's count fails even if its own numbers agree
        // with each other.
        EXPECT_EQ(row_counts(ReferenceRule::SixLane)[event["view"].get<std::size_t>()][event["row"].get<std::size_t>()],
                  event["expected"].get<std::uint32_t>())
            << event;
        // The injected fault adds exactly one to a row's count: 500 expected is reported as 501
        // counted.
        EXPECT_EQ(event["expected"].get<std::uint32_t>() + 1, event["counted"].get<std::uint32_t>()) << event;
        // insert() reports false for a pass already in the set, so a second miscount in one pass
        // fails here.
        EXPECT_TRUE(passes.insert(event["pass"].get<std::uint64_t>()).second) << "one a pass: " << event;
    }
    // Stops the test at zero, where the comparisons below could agree without any fault having
    // been found.
    ASSERT_GT(miscounts, 0u) << run.err;
    // Stderr prints at most 20 of these lines: 7 miscounts give 7 lines, 35 give 20. The table and
    // the record are compared with the full number.
    EXPECT_EQ(static_cast<int>(std::min<std::size_t>(miscounts, 20)),
              count_lines_with(run.err, ": miscount on processor " + std::to_string(processor)));
    // The left side counts miscount lines for whatever processor, so one naming another kernel
    // would make the two counts differ.
    EXPECT_EQ(count_lines_with(run.err, ": miscount on processor "), count_lines_with(run.err, " under sse2: view "))
        << run.err;
    for (const std::string& kernel : kernels)
        EXPECT_EQ(kernel == "sse2" ? std::to_string(miscounts) : "0", cell(run.err, processor, kernel + " miscounts"))
            << kernel << "\n" << run.err;
    EXPECT_NE(std::string::npos,
              run.err.find("verdict: miscounts on processor " + std::to_string(processor) +
                           " only, all injected by --inject-fault: the check found them; processor " +
                           std::to_string(processor) + " under sse2 only\n"))
        << run.err;

    std::ifstream file(record_path());
    // With exceptions off, a missing or broken record parses to a discarded value, and the
    // assertion below fails instead of the parser throwing.
    const Json record = Json::parse(file, nullptr, false);
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ("bench-stability", record["program"]);
    const Json& stability = record["stability"];
    EXPECT_EQ(miscounts, stability["miscounts"].size());
    // Summed over the processors, because the final check asks only that each kernel checked rows
    // somewhere, not on each processor.
    std::map<std::string, std::uint64_t> rows_by_kernel;
    for (const Json& tally : stability["processors"]) {
        ASSERT_EQ(kernels.size(), tally["kernels"].size()) << tally;
        for (const Json& kernel : tally["kernels"]) {
            rows_by_kernel[kernel["kernel"]] += kernel["rows_checked"].get<std::uint64_t>();
            // Only this pair of processor and kernel may hold miscounts; all other pairs must show
            // zero, which proves the fault stayed where it was put.
            const bool faulty = tally["processor"] == processor && kernel["kernel"] == "sse2";
            EXPECT_EQ(faulty ? miscounts : 0u, kernel["miscounts"].get<std::uint64_t>()) << tally;
        }
    }
    // A kernel absent from the record reads as 0 through operator[], so it fails here as well.
    for (const std::string& kernel : kernels) EXPECT_GT(rows_by_kernel[kernel], 0u) << kernel << " had no turn";
}

// Nothing runs: exit code 2, one line, no events file. The programs of one kernel do not take
// the mix's options.
TEST_F(MixRun, WhatTheMixRefusesBeforeAnythingRuns) {
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
        std::string says;
    };
    const std::string sse2 = std::string(BENCH_PROGRAM_DIR) + "/bench-sse2";
    // The two length cases rest on the same sum: 2 kernels of 1s each need 2s, more than the 1s
    // given. In the case with fpu alone, sse2 is a known kernel but not in that run's list, so the
    // refusal concerns the run and not the name.
    const std::vector<Case> cases = {
        {kMix, {}, "bench-stability: give --duration or --per-core: this program runs the stability test alone"},
        {kMix, {"--duration", "2s", "--kernels", "sse2,sse2"}, "--kernels: 'sse2,sse2' is not a list of kernels"},
        {kMix, {"--duration", "2s", "--kernels", "mmx"}, "--kernels: 'mmx' is not a list of kernels"},
        {kMix, {"--duration", "2s", "--inject-kernel", "fpu"}, "--inject-kernel needs --inject-fault"},
        {kMix, {"--kernel-time", "1s"}, "--kernel-time needs --duration or --per-core"},
        {kMix, {"--per-core", "0", "--core-time", "1s", "--kernels", "fpu,sse2", "--kernel-time", "1s"},
         "--core-time 1s is shorter than its 2 kernels of --kernel-time 1s: give at least --core-time 2s"},
        {kMix, {"--duration", "1s", "--kernels", "fpu,sse2", "--kernel-time", "1s"},
         "--duration 1s is shorter than one round of 2 kernels of --kernel-time 1s"},
        {kMix, {"--duration", "2s", "--kernels", "fpu", "--inject-fault", "0", "--inject-kernel", "sse2"},
         "--inject-kernel: sse2 is not one of this run's kernels"},
        {sse2, {"--duration", "2s", "--kernels", "fpu"}, "unknown argument '--kernels'"},
        // The standard run's own options, with or without a stability option: not for the mix.
        {kMix, {"--scaling"}, "--scaling is not for this program: it runs the stability test alone"},
        {kMix, {"--duration", "2s", "--runs", "3"}, "--runs is not for this program: it runs the stability test alone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        std::vector<std::string> argv{c.program};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        // An events file is asked for only where the arguments already start a stability run. The
        // other cases keep their arguments as listed, so that the refusal is about those.
        const bool starts = std::find(argv.begin(), argv.end(), "--duration") != argv.end() ||
                            std::find(argv.begin(), argv.end(), "--per-core") != argv.end();
        if (starts) argv.insert(argv.end(), {"--events", events_path()});
        const ToolResult run = run_tool(argv, kHeadless, std::chrono::minutes(1));
        EXPECT_EQ(2, run.exit_code) << run.err;
        EXPECT_EQ("", run.out);
        EXPECT_NE(std::string::npos, run.err.find(c.says)) << run.err;
        // Exactly one line: a warning or note printed beside the refusal would fail this.
        EXPECT_EQ(1u, split_lines(run.err).size()) << run.err;
        // The refusal must come before the events file is created, since even an empty file would
        // be found here.
        EXPECT_FALSE(std::filesystem::exists(events_path()));
    }
    const ToolResult help = run_tool({kMix, "--help"}, kHeadless, std::chrono::minutes(1));
    EXPECT_EQ(0, help.exit_code);
    // The newline and two spaces tie the match to the start of an option's own entry, so a mention
    // inside another option's text does not count.
    for (const char* option : {"\n  --kernels LIST", "\n  --kernel-time TIME", "\n  --inject-kernel NAME"})
        EXPECT_NE(std::string::npos, help.out.find(option)) << help.out;
    for (const char* option : {"--scaling", "--runs"}) EXPECT_EQ(std::string::npos, help.out.find(option)) << help.out;
    const ToolResult sse2_help = run_tool({sse2, "--help"}, kHeadless, std::chrono::minutes(1));
    // One search covers both --kernels and --kernel-time, which begin with this text.
    EXPECT_EQ(std::string::npos, sse2_help.out.find("--kernel")) << sse2_help.out;
}

// The mix killed while its second kernel rendered in the first processor's turn (of the two
// lowest this process may use): the resumed run names the processor and that kernel, gives the
// second its turn under both kernels, and keeps the mix's kernels from the journal.
TEST_F(MixRun, AMixKilledUnderOneKernelNamesItsProcessorAndKernel) {
    const std::vector<std::string> here = kernels_here();
    if (std::count(here.begin(), here.end(), "avx2") == 0) GTEST_SKIP() << "this processor lacks AVX2";
    const std::vector<int> allowed = allowed_processors();
    if (allowed.size() < 2) GTEST_SKIP() << "one processor";
    const std::string first = std::to_string(allowed[0]);
    {
        ChildProcess child({kMix, "--per-core", first + "," + std::to_string(allowed[1]), "--core-time", "2s", "--kernels",
                            "sse2,avx2", "--events", events_path()},
                           kHeadless);
        ASSERT_TRUE(child.started());
        // The closing brace makes this match an event whose last field is the kernel. The options
        // also name avx2, but in a list under "kernels", which does not match; a match there would
        // allow the kill before avx2 had its turn.
        ASSERT_TRUE(wait_for_in_events(child, R"("kernel":"avx2"})")) << child.err();
        // SIGKILL cannot be caught, so the program gets no chance to close its journal, much as
        // when the machine stops.
        child.send(SIGKILL);
        // The child must be gone before the resumed run opens the same events file.
        ASSERT_TRUE(child.wait(std::chrono::seconds(60)));
    }
    // Neither kernels nor processors are given again, so what the resumed run uses of them has to
    // come from the journal.
    const ToolResult resumed = run_tool({kMix, "--resume", events_path(), "--json", record_path()}, kHeadless,
                                        std::chrono::minutes(3));
    EXPECT_EQ(3, resumed.exit_code) << resumed.err;
    // Ends at the opening bracket because the details inside it are not checked. The same words
    // must appear in the verdict and in the line to paste.
    const std::string stopped = "the machine stopped while processor " + first + " was under test with kernel avx2 (";
    EXPECT_NE(std::string::npos, resumed.err.find(": verdict: " + stopped)) << resumed.err;
    EXPECT_NE(std::string::npos, resumed.err.find("bench-stability: processor " + first + ", core ")) << resumed.err;
    EXPECT_NE(std::string::npos, resumed.err.find(", kernel avx2: " + stopped)) << "the line to paste\n" << resumed.err;

    const Json written = record();
    ASSERT_FALSE(written.is_discarded());
    const Json& stability = written["stability"];
    EXPECT_EQ((std::vector<std::string>{"sse2", "avx2"}), stability["options"]["kernels"].get<std::vector<std::string>>());
    // An assertion, because the next line indexes the first element.
    ASSERT_EQ(1u, stability["stopped_processors"].size());
    EXPECT_EQ("avx2", stability["stopped_processors"][0]["kernel"]);
    // Without this flag the loop would pass unnoticed if the record had no tally for the second
    // processor.
    bool second_seen = false;
    for (const Json& tally : stability["processors"]) {
        if (tally["processor"] != allowed[1]) continue;
        second_seen = true;
        ASSERT_EQ(2u, tally["kernels"].size()) << tally;
        for (const Json& kernel : tally["kernels"]) EXPECT_GT(kernel["rows_checked"].get<std::uint64_t>(), 0u) << tally;
    }
    EXPECT_TRUE(second_seen) << stability["processors"];
    // The processor that was stopped is listed as stopped and not as untested, and the second had
    // its turn, so nothing is left here.
    EXPECT_TRUE(stability["untested_processors"].empty()) << stability;
}

}  // namespace
