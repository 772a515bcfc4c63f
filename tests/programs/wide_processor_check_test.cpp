// The real bench-avx2 and bench-avx512 on emulated processors without their instruction sets:
// each must refuse before the display or any work, naming the program to run instead, rather
// than die on its first wide instruction.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/kernel_table.h"
#include "tests/support/child_process.h"
#include "tests/support/programs.h"

namespace {

// A display that is named but has no server: a program that touched it would say so.
const EnvChanges kNoServer = {{"DISPLAY", ":97"}};

// Westmere has SSE4.2 but neither AVX nor AVX2. Haswell has AVX2 but no AVX-512; the features
// the emulator does not provide are taken off, or it warns about them on stderr.
const std::string kWestmere = "Westmere";
const std::string kHaswell = "Haswell,-pcid,-x2apic,-tsc-deadline,-hle,-invpcid,-rtm";

struct Refusal {
    const KernelEntry* entry;
    const std::string* processor;
    const char* err;
};
const Refusal kRefusals[] = {
    {&kAvx2Kernel, &kWestmere, "bench-avx2: this processor does not support AVX2; run bench-sse2\n"},
    {&kAvx512Kernel, &kHaswell, "bench-avx512: this processor does not support AVX-512; run bench-avx2\n"},
    {&kAvx512Kernel, &kWestmere, "bench-avx512: this processor does not support AVX-512; run bench-sse2\n"},
};

TEST(WideProgram, ProcessorWithoutItsInstructionSetIsRefusedBeforeAnyWork) {
    const std::string qemu = find_on_path("qemu-x86_64");
    if (qemu.empty()) GTEST_SKIP() << "qemu-x86_64 (Debian qemu-user) is not installed";
    for (const Refusal& refusal : kRefusals) {
        const std::string path = program_under_test(*refusal.entry).path;
        SCOPED_TRACE(std::string(refusal.entry->program) + " on " + *refusal.processor);
        ChildProcess run({qemu, "-cpu", *refusal.processor, path}, kNoServer);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.wait(std::chrono::seconds(60))) << "still running";
        EXPECT_NE(run.end_signal(), SIGILL) << "died on an instruction the processor lacks";
        EXPECT_EQ(run.exit_code(), 8) << run.describe_end() << "\n" << run.err();
        EXPECT_EQ(run.err(), refusal.err);
        EXPECT_EQ(run.out(), "");

        // A record asked for says so, in place of an earlier one (the conditions are read
        // before the check; nothing of them needs the wide instructions either), in either
        // mode. A stability run refused here never starts: its events file is not touched.
        for (const std::vector<std::string>& mode : {std::vector<std::string>{},
                                                     std::vector<std::string>{"--duration", "10s", "--events"}}) {
            SCOPED_TRACE(mode.empty() ? "standard run" : "stability run");
            char dir[] = "/tmp/bench-wide-XXXXXX";
            ASSERT_NE(mkdtemp(dir), nullptr);
            const std::string record_path = std::string(dir) + "/old.json";
            const std::string events_path = std::string(dir) + "/old.jsonl";
            std::ofstream(record_path) << "{\"exit_code\": 0}\n";
            std::vector<std::string> command = {qemu, "-cpu", *refusal.processor, path, "--json", record_path};
            command.insert(command.end(), mode.begin(), mode.end());
            if (!mode.empty()) command.push_back(events_path);
            const ToolResult refused = run_tool(command, kNoServer);
            std::ifstream file(record_path);
            const nlohmann::json record = nlohmann::json::parse(file, nullptr, false);
            const bool events_written = std::filesystem::exists(events_path);
            run_tool({"rm", "-rf", dir});
            EXPECT_EQ(refused.exit_code, 8) << refused.err;
            EXPECT_EQ(refused.err, refusal.err);
            ASSERT_FALSE(record.is_discarded()) << "the record is not JSON";
            EXPECT_EQ(record["exit_code"], 8);
            EXPECT_EQ(std::string(refusal.err).find(record["reason"].get<std::string>()),
                      std::string(refusal.entry->program).size() + 2)
                << record["reason"];
            EXPECT_TRUE(record["score"].is_null());
            EXPECT_TRUE(record["runs"].empty());
            EXPECT_FALSE(record.contains("stability")) << "nothing ran";
            EXPECT_FALSE(events_written);
        }

        // A health check says why in its one status line, the monitor's code beside it.
        const ToolResult check =
            run_tool({qemu, "-cpu", *refusal.processor, path, "--health-check", "--exit-codes", "monitor"}, kNoServer);
        const std::string err = refusal.err;
        const std::size_t reason_at = std::string(refusal.entry->program).size() + 2;
        EXPECT_EQ(check.exit_code, 3) << check.err;
        EXPECT_EQ(check.out, "UNKNOWN " + err.substr(reason_at, err.find(';') - reason_at) + "\n");
        EXPECT_EQ(check.err, err);

        // Nothing at start-up needs the wide instructions: the help still answers and names the
        // code.
        const ToolResult help = run_tool({qemu, "-cpu", *refusal.processor, path, "--help"}, kNoServer);
        EXPECT_EQ(help.exit_code, 0) << help.err;
        EXPECT_NE(help.out.find("  8  this processor lacks the instruction set"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("(AVX2 for bench-avx2, AVX-512F for bench-avx512)"), std::string::npos) << help.out;
    }
}

// bench-stability on a processor with AVX2 and no AVX-512: by default the AVX-512 kernel is left
// out, said before anything runs, and the others take their turns to the end; named, it is
// refused with exit code 8 and a record that says why. Never a death on an instruction.
TEST(MixProgram, AKernelThisProcessorLacksIsLeftOutIfDefaultedAndRefusedIfNamed) {
    const std::string qemu = find_on_path("qemu-x86_64");
    if (qemu.empty()) GTEST_SKIP() << "qemu-x86_64 (Debian qemu-user) is not installed";
    const std::string path = std::string(BENCH_PROGRAM_DIR) + "/bench-stability";
    char dir[] = "/tmp/bench-mix-qemu-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string record_path = std::string(dir) + "/mix.json";
    const auto record = [&] {
        std::ifstream file(record_path);
        return nlohmann::json::parse(file, nullptr, false);
    };

    ChildProcess run({qemu, "-cpu", kHaswell, path, "--duration", "1s", "--json", record_path}, kNoServer);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait(std::chrono::minutes(3))) << "still running";
    EXPECT_NE(run.end_signal(), SIGILL) << "died on an instruction the processor lacks";
    EXPECT_EQ(run.exit_code(), 0) << run.describe_end() << "\n" << run.err();
    EXPECT_EQ(run.err().find("bench-stability: note: this processor does not support AVX-512: kernel avx512 left out\n"),
              0u)
        << run.err();
    EXPECT_NE(run.err().find("verdict: no miscount\n"), std::string::npos) << run.err();
    const nlohmann::json ran = record();
    ASSERT_FALSE(ran.is_discarded()) << "the record is not JSON";
    EXPECT_EQ(ran["stability"]["options"]["kernels"], nlohmann::json({"fpu", "sse2", "avx2"}));
    std::uint64_t avx2_rows = 0;
    for (const nlohmann::json& tally : ran["stability"]["processors"])
        for (const nlohmann::json& kernel : tally["kernels"])
            if (kernel["kernel"] == "avx2") avx2_rows += kernel["rows_checked"].get<std::uint64_t>();
    EXPECT_GT(avx2_rows, 0u) << "the AVX2 kernel ran, and counted right";

    const ToolResult named = run_tool({qemu, "-cpu", kHaswell, path, "--duration", "1s", "--kernels", "fpu,avx512",
                                       "--json", record_path},
                                      kNoServer, std::chrono::minutes(1));
    const nlohmann::json refused = record();
    run_tool({"rm", "-rf", dir});
    EXPECT_EQ(named.exit_code, 8) << named.err;
    EXPECT_EQ(named.err, "bench-stability: this processor does not support AVX-512 (--kernels avx512)\n");
    EXPECT_EQ(named.out, "");
    ASSERT_FALSE(refused.is_discarded());
    EXPECT_EQ(refused["exit_code"], 8);
    EXPECT_EQ(refused["reason"], "this processor does not support AVX-512 (--kernels avx512)");
    EXPECT_FALSE(refused.contains("stability")) << "nothing ran";

    const ToolResult check = run_tool({qemu, "-cpu", kHaswell, path, "--health-check", "--kernels", "fpu,avx512"},
                                      kNoServer, std::chrono::minutes(1));
    EXPECT_EQ(check.exit_code, 8) << check.err;
    EXPECT_EQ(check.out, "UNKNOWN this processor does not support AVX-512 (--kernels avx512)\n");
}

}  // namespace
