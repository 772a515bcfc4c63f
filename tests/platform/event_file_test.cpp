// The events file: every line readable as soon as it is appended, before the file is closed,
// a failed write said once and for all and never a cut line, one run's alone, a FIFO's reader
// waited for and its going away a failed write.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/event_file.h"

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(EventFile, EachLineIsThereAtOnce) {
    const fs::path path = fs::temp_directory_path() / ("events-" + std::to_string(getpid()) + ".jsonl");
    std::ofstream(path) << "an earlier run's events, longer than this run's\n";
    std::string error;
    {
        std::unique_ptr<EventFile> file = EventFile::open(path.string(), error);
        ASSERT_NE(nullptr, file) << error;
        EXPECT_EQ("", contents(path)) << "opening empties it";
        ASSERT_TRUE(file->append("{\"event\":\"start\"}", false, error)) << error;
        EXPECT_EQ("{\"event\":\"start\"}\n", contents(path)) << "read while the writer holds it open";
        ASSERT_TRUE(file->append("{\"event\":\"miscount\"}", true, error)) << error;
        EXPECT_EQ("{\"event\":\"start\"}\n{\"event\":\"miscount\"}\n", contents(path));
    }
    fs::remove(path);
}

TEST(EventFile, AFullDiskIsSaidAndLaterLinesAreNotWritten) {
    std::string error;
    std::unique_ptr<EventFile> file = EventFile::open("/dev/full", error);
    ASSERT_NE(nullptr, file) << error;
    EXPECT_FALSE(file->append("{}", false, error));
    EXPECT_EQ("No space left on device", error);
    EXPECT_FALSE(file->append("{}", true, error));
    EXPECT_EQ("an earlier write failed", error);
}

TEST(EventFile, APathThatCannotBeWrittenIsRefused) {
    std::string error;
    EXPECT_EQ(nullptr, EventFile::open("/nonexistent-dir/events.jsonl", error));
    EXPECT_EQ("No such file or directory", error);
}

// The folder that holds a path is synced where it is one; a path's folder that is not there is its errno.
TEST(EventFile, TheFolderOfAPathIsSynced) {
    const struct {
        std::string path;
        int failure;
    } cases[] = {
        {(fs::temp_directory_path() / "events.jsonl").string(), 0},
        {"events.jsonl", 0},  // the working folder
        {"/events.jsonl", 0},
        {"/nonexistent-dir/events.jsonl", ENOENT},
        {"/dev/null/events.jsonl", ENOTDIR},
    };
    for (const auto& c : cases) EXPECT_EQ(c.failure, sync_folder_of(c.path)) << c.path;
}

// A second run given the same file is refused before it empties it: the first run's lines stay.
TEST(EventFile, ASecondWriterIsRefusedAndTheFirstKeepsItsLines) {
    const fs::path path = fs::temp_directory_path() / ("events-locked-" + std::to_string(getpid()) + ".jsonl");
    std::string error;
    std::unique_ptr<EventFile> first = EventFile::open(path.string(), error);
    ASSERT_NE(nullptr, first) << error;
    ASSERT_TRUE(first->append("{\"event\":\"miscount\"}", true, error)) << error;
    EXPECT_EQ(nullptr, EventFile::open(path.string(), error));
    EXPECT_EQ("another run is writing to it (it is locked); give each run a file of its own", error);
    EXPECT_EQ("{\"event\":\"miscount\"}\n", contents(path));
    first.reset();
    EXPECT_NE(nullptr, EventFile::open(path.string(), error)) << "the lock goes with the first writer: " << error;
    fs::remove(path);
}

// A disk that fills: the line that did not fit is taken back whole, so a reader never takes
// a cut line for an event. Needs a small tmpfs of the test's own.
TEST(EventFile, AFullDiskLeavesOnlyWholeLines) {
    char dir[] = "/tmp/events-full-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    if (mount("tmpfs", dir, "tmpfs", 0, "size=8k") != 0) {
        const int why = errno;
        rmdir(dir);
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(why) << "; it needs root)";
    }
    const fs::path path = fs::path(dir) / "e.jsonl";
    const std::string line = "{\"event\":\"interval\",\"pad\":\"" + std::string(1000, 'x') + "\"}";
    std::string error;
    int appended = 0;
    std::string text;
    {
        std::unique_ptr<EventFile> file = EventFile::open(path.string(), error);
        if (file != nullptr) {
            while (appended < 100 && file->append(line, false, error)) ++appended;
        }
        text = contents(path);
    }
    umount(dir);
    rmdir(dir);
    EXPECT_EQ("No space left on device", error);
    ASSERT_GT(appended, 0);
    ASSERT_LT(appended, 100) << "the disk never filled";
    EXPECT_EQ(static_cast<std::size_t>(appended) * (line.size() + 1), text.size());
    EXPECT_EQ('\n', text.back());
}

// A pre-existing file keeps its owner but never a set-id or sticky bit: the lines a root run
// writes must not become a set-id program.
TEST(EventFile, SpecialModeBitsAreTakenAway) {
    const fs::path path = fs::temp_directory_path() / ("events-mode-" + std::to_string(getpid()) + ".jsonl");
    std::ofstream(path) << "#!/bin/sh\n";
    ASSERT_EQ(0, chmod(path.c_str(), 06777));
    if (geteuid() == 0) {
        ASSERT_EQ(0, chown(path.c_str(), 65534, 65534));
        ASSERT_EQ(0, chmod(path.c_str(), 06777)) << "chown took the set-id bits away";
    }
    struct stat before {};
    ASSERT_EQ(0, stat(path.c_str(), &before));
    if ((before.st_mode & 06000) == 0) GTEST_SKIP() << "this file system keeps no set-id bit";
    std::string error;
    ASSERT_NE(nullptr, EventFile::open(path.string(), error)) << error;
    struct stat after {};
    ASSERT_EQ(0, stat(path.c_str(), &after));
    fs::remove(path);
    EXPECT_EQ(0666u, after.st_mode & 07777);
    EXPECT_EQ(before.st_uid, after.st_uid);
}

// A FIFO without a reader: the wait is announced before it begins; a reader that then goes
// away is a failed write that is said, not SIGPIPE ending the process.
TEST(EventFileOnAFifo, TheWaitIsSaidAndAReaderThatGoesAwayIsAFailedWrite) {
    const fs::path fifo = fs::temp_directory_path() / ("events-fifo-" + std::to_string(getpid()));
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    std::atomic<int> announced{0};
    std::atomic<int> reader{-1};
    std::thread opener([&] {
        // Opened in the end anyway, so that an open that waits unannounced fails the test, not hangs it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (announced.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        reader = ::open(fifo.c_str(), O_RDONLY);
    });
    std::string error;
    std::unique_ptr<EventFile> file = EventFile::open(fifo.string(), error, [&] { ++announced; });
    opener.join();
    fs::remove(fifo);
    ASSERT_NE(nullptr, file) << error;
    EXPECT_EQ(1, announced.load());
    ASSERT_TRUE(file->append("{\"event\":\"start\"}", false, error)) << error;
    close(reader);
    EXPECT_FALSE(file->append("{\"event\":\"end\"}", true, error));
    EXPECT_EQ("Broken pipe", error);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(0, sigismember(&pending, SIGPIPE)) << "SIGPIPE was left pending";
}

}  // namespace
