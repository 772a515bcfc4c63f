#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/kernel_table.h"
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

}  // namespace
