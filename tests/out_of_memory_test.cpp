#include <gtest/gtest.h>

#include <string>

#include "core/kernel_table.h"
#include "run/session/bench_main.h"
#include "tests/support/failing_allocation.h"

namespace {

// Memory that runs out before the runs is a clear refusal with its exit code, not
// std::terminate and an abort.
TEST(OutOfMemory, BeforeTheRunsEndsWithCode4AndSaysSo) {
    char program[] = "bench-sse2";
    char* argv[] = {program, nullptr};
    ::testing::internal::CaptureStderr();
    set_allocations_fail(true);
    const int code = bench_main(1, argv, kSse2Kernel);
    set_allocations_fail(false);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 4);
    EXPECT_EQ(err, "bench-sse2: error: out of memory; no score\n");
}

}  // namespace
