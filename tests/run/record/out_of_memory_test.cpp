#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/kernel_table.h"
#include "run/record/memory_reserve.h"
#include "run/session/bench_main.h"
#include "tests/support/failing_allocation.h"

namespace {

namespace fs = std::filesystem;

// Memory that runs out before the runs, from the command line on: a clear refusal with its exit
// code, not std::terminate and an abort, and a record of that outcome in place of an earlier one.
TEST(OutOfMemory, BeforeTheRunsEndsWithCode4SaysSoAndLeavesItsRecord) {
    const fs::path path = fs::temp_directory_path() / ("oom-" + std::to_string(getpid()) + ".json");
    std::ofstream(path) << "{\"exit_code\": 0}\n";
    std::string program = "bench-sse2", option = "--json", file = path.string();
    char* argv[] = {program.data(), option.data(), file.data(), nullptr};
    ::testing::internal::CaptureStderr();
    set_allocations_fail(true);
    const int code = bench_main(3, argv, kSse2Kernel);
    set_allocations_fail(false);
    const std::string err = ::testing::internal::GetCapturedStderr();
    std::ifstream in(path);
    const nlohmann::json record = nlohmann::json::parse(in, nullptr, false);
    fs::remove(path);

    EXPECT_EQ(code, 4);
    EXPECT_EQ(err, "bench-sse2: error: out of memory; no score\n");
    ASSERT_FALSE(record.is_discarded()) << "the record is not JSON";
    EXPECT_EQ(record["exit_code"], 4);
    EXPECT_EQ(record["reason"], "out of memory before the runs; no score");
    EXPECT_TRUE(record["score"].is_null());
    EXPECT_TRUE(record["runs"].empty());
    EXPECT_EQ(record["program"], "bench-sse2");
}

// A stability run's workers can all fail to allocate at the same moment: the reserve is given
// back once, never freed twice. The thread that took it allocates; one that came after it was
// gone may be refused (bad_alloc, which a worker catches), never anything worse.
TEST(OutOfMemory, WorkersFailingAtOnceGiveTheReserveBackOnce) {
    constexpr int kThreads = 8;
    for (int round = 0; round < 100; ++round) {
        renew_memory_reserve();
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::atomic<int> allocated{0};
        std::atomic<int> refused{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&] {
                ready.fetch_add(1);
                while (!go.load()) std::this_thread::yield();
                try {
                    const std::unique_ptr<int> value(new int(round));
                    if (*value == round) allocated.fetch_add(1);
                } catch (const std::bad_alloc&) {
                    refused.fetch_add(1);
                }
            });
        }
        while (ready.load() < kThreads) std::this_thread::yield();
        set_allocations_fail(true);
        go.store(true);
        for (std::thread& thread : threads) thread.join();
        set_allocations_fail(false);
        ASSERT_EQ(allocated.load() + refused.load(), kThreads) << "round " << round;
        ASSERT_GE(allocated.load(), 1) << "round " << round;
        ASSERT_TRUE(memory_ran_short()) << "round " << round;
    }
    renew_memory_reserve();
}

}  // namespace
