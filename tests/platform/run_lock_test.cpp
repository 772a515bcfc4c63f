// Runs see each other through the lock file: one in progress, and one that came and went while
// another held the lock. Two locks in one process behave as two runs (flock is per open file).
#include "platform/run_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

class RunLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/bench-lock-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(folder));
        folder_ = folder;
        path_ = folder_ + "/bench.lock";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string folder_;
    std::string path_;
};

TEST_F(RunLockTest, ARunAloneSeesNoOther) {
    RunLock lock(path_);
    ASSERT_TRUE(lock.usable());
    EXPECT_FALSE(lock.hold_shared());
    EXPECT_FALSE(lock.others_now());
    EXPECT_FALSE(lock.others_now()) << "its own checks are not another run";
}

TEST_F(RunLockTest, ARunInProgressIsSeenByBothSides) {
    RunLock first(path_);
    ASSERT_FALSE(first.hold_shared());
    RunLock second(path_);
    EXPECT_TRUE(second.hold_shared()) << "the second run finds the first in progress";
    EXPECT_TRUE(first.others_now()) << "the first sees the second while it runs";
}

TEST_F(RunLockTest, ARunThatCameAndWentIsSeenAtTheEnd) {
    RunLock first(path_);
    ASSERT_FALSE(first.hold_shared());
    {
        RunLock brief(path_);
        brief.hold_shared();
    }
    EXPECT_TRUE(first.others_now()) << "a run that began and ended during this one shared the machine";
}

TEST_F(RunLockTest, AFileThisUserMayOnlyReadStillLocks) {
    { RunLock create(path_); }
    ASSERT_EQ(0, chmod(path_.c_str(), 0444));
    if (access(path_.c_str(), W_OK) == 0) GTEST_SKIP() << "this user may write any file (root)";
    RunLock first(path_);
    ASSERT_TRUE(first.usable());
    EXPECT_FALSE(first.hold_shared());
    RunLock second(path_);
    EXPECT_TRUE(second.hold_shared());
}

}  // namespace
