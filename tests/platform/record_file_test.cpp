#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

#include "platform/event_file.h"
#include "platform/record_file.h"

namespace {

namespace fs = std::filesystem;

class RecordFileTest : public ::testing::Test {
protected:
    void TearDown() override { fs::remove(path_); }

    std::string contents() const {
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void fill(const std::string& text) const { std::ofstream(path_) << text; }

    const fs::path path_ = fs::temp_directory_path() / ("record-" + std::to_string(getpid()) + ".json");
};

TEST_F(RecordFileTest, TextReplacesWhatTheFileHeld) {
    fill("an earlier, longer record that must not show through\n");
    std::string error;
    std::unique_ptr<RecordFile> file = RecordFile::open(path_.string(), error);
    ASSERT_NE(file, nullptr) << error;
    ASSERT_TRUE(file->write("{\"runs\": []}\n", error)) << error;
    EXPECT_EQ(contents(), "{\"runs\": []}\n");
}

// Opened before the run and never written (a signal, a failure): no earlier record is left to
// be taken for this run's.
TEST_F(RecordFileTest, OpeningEmptiesAnEarlierRecord) {
    fill("{\"score\": 14152944}\n");
    std::string error;
    ASSERT_NE(RecordFile::open(path_.string(), error), nullptr) << error;
    EXPECT_EQ(contents(), "");
}

// Two runs given the same file, the later one's record shorter: the file holds one record whole
// (the last one written), never the shorter over the end of the longer.
TEST_F(RecordFileTest, TwoWritersLeaveTheLastRecordWhole) {
    std::string error;
    std::unique_ptr<RecordFile> first = RecordFile::open(path_.string(), error);
    std::unique_ptr<RecordFile> second = RecordFile::open(path_.string(), error);
    ASSERT_NE(first, nullptr) << error;
    ASSERT_NE(second, nullptr) << error;
    ASSERT_TRUE(first->write("{\"runs\": [1, 2, 3, 4, 5]}\n", error)) << error;
    ASSERT_TRUE(second->write("{\"runs\": [1]}\n", error)) << error;
    EXPECT_EQ(contents(), "{\"runs\": [1]}\n");
    // Nothing is left beside it, and the file keeps the mode it was created with.
    std::string beside = path_.filename().string();
    beside.insert(beside.begin(), '.');
    beside.push_back('.');
    for (const fs::directory_entry& entry : fs::directory_iterator(path_.parent_path()))
        EXPECT_NE(entry.path().filename().string().rfind(beside, 0), 0u) << entry.path();
    struct stat file {};
    ASSERT_EQ(stat(path_.c_str(), &file), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(file.st_mode & 0777, 0666 & ~mask);
}

// A symbolic link is followed: the file it leads to gets the record, and the link stays.
TEST_F(RecordFileTest, ALinkedFileIsReplacedAndTheLinkStays) {
    fill("an earlier record\n");
    const fs::path link = path_.string() + ".link";
    fs::create_symlink(path_, link);
    std::string error;
    std::unique_ptr<RecordFile> file = RecordFile::open(link.string(), error);
    ASSERT_NE(file, nullptr) << error;
    ASSERT_TRUE(file->write("{}\n", error)) << error;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contents(), "{}\n");
    fs::remove(link);
}

// A pre-existing record of another user's with every special bit: the new record is the
// process's own and keeps only read and write bits, never a set-id or sticky bit.
TEST_F(RecordFileTest, SpecialModeBitsAreNeverCopied) {
    fill("{}\n");
    if (geteuid() == 0) {
        ASSERT_EQ(chown(path_.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod(path_.c_str(), 06777), 0);
    struct stat before {};
    ASSERT_EQ(stat(path_.c_str(), &before), 0);
    if ((before.st_mode & 06000) == 0) GTEST_SKIP() << "this file system keeps no set-id bit";
    std::string error;
    std::unique_ptr<RecordFile> file = RecordFile::open(path_.string(), error);
    ASSERT_NE(file, nullptr) << error;
    ASSERT_TRUE(file->write("{\"runs\": []}\n", error)) << error;
    struct stat after {};
    ASSERT_EQ(stat(path_.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0666u);
    EXPECT_EQ(after.st_uid, geteuid());
}

// What cannot be opened is known before the run.
TEST_F(RecordFileTest, UnwritablePaths) {
    std::string error;
    EXPECT_EQ(RecordFile::open("/nonexistent-dir/record.json", error), nullptr);
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_EQ(RecordFile::open(fs::temp_directory_path().string(), error), nullptr);
    EXPECT_EQ(error, "Is a directory");
}

// A write that fails is said, not lost silently.
TEST_F(RecordFileTest, FailedWriteIsSaid) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::string error;
    std::unique_ptr<RecordFile> full = RecordFile::open("/dev/full", error);
    ASSERT_NE(full, nullptr) << error;
    EXPECT_FALSE(full->write("{}\n", error));
    EXPECT_EQ(error, "No space left on device");
}

// Written a second time through its own offset, stdout's or stderr's file would lose what they
// wrote under the record; the refusal leaves that file as it was.
TEST_F(RecordFileTest, TheFileStdoutOrStderrGoesToIsRefused) {
    for (const auto& [stream_fd, name] : {std::pair{1, "stdout"}, std::pair{2, "stderr"}}) {
        SCOPED_TRACE(name);
        fill("what the stream wrote\n");
        std::fflush(nullptr);
        const int saved = dup(stream_fd);
        const int file_fd = ::open(path_.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(file_fd, 0);
        dup2(file_fd, stream_fd);
        close(file_fd);
        std::string error;
        const bool opened = RecordFile::open(path_.string(), error) != nullptr;
        dup2(saved, stream_fd);
        close(saved);

        EXPECT_FALSE(opened);
        EXPECT_EQ(error, std::string("it is the file ") + name + " goes to; give the record a file of its own");
        EXPECT_EQ(contents(), "what the stream wrote\n");
    }
    // A device is not a file of offsets: /dev/null stays allowed wherever the streams go.
    std::string error;
    EXPECT_NE(RecordFile::open("/dev/null", error), nullptr) << error;
}

// A disk that fills while the record is written: the file is left as opening emptied it, not
// cut off, and no partial file is left beside it. Needs a small tmpfs of the test's own.
TEST(RecordFileOnAFullDisk, IsLeftEmptyNotHalfWritten) {
    char dir[] = "/tmp/record-full-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    if (mount("tmpfs", dir, "tmpfs", 0, "size=8k") != 0) {
        const int why = errno;
        rmdir(dir);
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(why) << "; it needs root)";
    }
    const std::string path = std::string(dir) + "/r.json";
    std::string error;
    std::unique_ptr<RecordFile> file = RecordFile::open(path, error);
    ASSERT_NE(file, nullptr) << error;
    const bool written = file->write(std::string(64 * 1024, ' ') + "{}\n", error);
    std::error_code ignored;
    const auto size = fs::file_size(path, ignored);
    const auto entries = std::distance(fs::directory_iterator(dir), fs::directory_iterator{});
    umount(dir);
    rmdir(dir);
    EXPECT_FALSE(written);
    EXPECT_EQ(error, "No space left on device");
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(entries, 1) << "a partial file was left beside the record";
}

// A FIFO that no reader has open: the wait for one is announced before it begins, and the
// record reaches the reader that comes.
TEST(RecordFileOnAFifo, WaitingForAReaderIsSaidFirst) {
    const fs::path fifo = fs::temp_directory_path() / ("record-fifo-" + std::to_string(getpid()));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<int> announced{0};
    std::string received;
    std::thread reader([&] {
        // Opened in the end anyway, so that an open that waits unannounced fails the test, not hangs it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (announced.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::ifstream in(fifo);
        std::stringstream text;
        text << in.rdbuf();
        received = text.str();
    });
    std::string error;
    std::unique_ptr<RecordFile> file = RecordFile::open(fifo.string(), error, [&] { ++announced; });
    const bool written = file != nullptr && file->write("{}\n", error);
    reader.join();
    fs::remove(fifo);
    EXPECT_TRUE(written) << error;
    EXPECT_EQ(announced.load(), 1);
    EXPECT_EQ(received, "{}\n");
}

// A reader that has gone before the record is written: a failure that is said, not SIGPIPE
// ending the process.
TEST(RecordFileOnAFifo, AReaderThatWentAwayIsAFailedWrite) {
    const fs::path fifo = fs::temp_directory_path() / ("record-gone-" + std::to_string(getpid()));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    bool waited = false;
    std::string error;
    std::unique_ptr<RecordFile> file = RecordFile::open(fifo.string(), error, [&] { waited = true; });
    close(reader);
    ASSERT_NE(file, nullptr) << error;
    const bool written = file->write("{}\n", error);
    fs::remove(fifo);
    EXPECT_FALSE(waited);
    EXPECT_FALSE(written);
    EXPECT_EQ(error, "Broken pipe");
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "SIGPIPE was left pending";
}

// Links that another user made in a world-writable sticky folder (as /tmp is) lead the record
// and the events only where the kernel's own rule would follow them: the link is the process
// user's or the folder owner's. Needs root, to make links as the user nobody.
class SharedFolderLinks : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "making another user's links needs root";
        if (find_setpriv().empty()) GTEST_SKIP() << "no setpriv";
        char dir[] = "/tmp/record-links-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        base_ = dir;
        ASSERT_EQ(chmod(base_.c_str(), 0755), 0);
        for (const auto& [name, mode, owner] : {std::tuple{"private", 0700, 0}, std::tuple{"pub", 01777, 0},
                                                std::tuple{"theirs", 01777, 65534}, std::tuple{"open", 0777, 0}}) {
            const fs::path folder = base_ / name;
            fs::create_directory(folder);
            ASSERT_EQ(chmod(folder.c_str(), static_cast<mode_t>(mode)), 0);
            ASSERT_EQ(chown(folder.c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(owner)), 0);
        }
        std::ofstream(secret()) << "root only\n";
    }
    void TearDown() override {
        if (!base_.empty()) fs::remove_all(base_);
    }
    static std::string find_setpriv() {
        for (const char* path : {"/usr/bin/setpriv", "/bin/setpriv"})
            if (access(path, X_OK) == 0) return path;
        return "";
    }
    // A link made by the user nobody, or by this process.
    void link(const fs::path& target, const fs::path& at, bool as_nobody) const {
        if (!as_nobody) {
            fs::create_symlink(target, at);
            return;
        }
        const std::string command = find_setpriv() + " --reuid 65534 --regid 65534 --clear-groups ln -s '" +
                                    target.string() + "' '" + at.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    fs::path secret() const { return base_ / "private" / "secret"; }
    std::string secret_text() const {
        std::ifstream in(secret());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    fs::path base_;
};

TEST_F(SharedFolderLinks, AreFollowedOnlyWhenTheKernelsRuleWould) {
    struct Case {
        const char* what;
        const char* folder;
        bool as_nobody;
        bool to_folder;  // the link leads to the private folder, and the path goes on through it
        bool followed;
    };
    const Case cases[] = {
        {"another user's link in a sticky folder", "pub", true, false, false},
        {"another user's link to a folder on the way", "pub", true, true, false},
        {"the process user's own link there", "pub", false, false, true},
        {"the folder owner's link", "theirs", true, false, true},
        {"another user's link in a folder that is not sticky", "open", true, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path at = base_ / c.folder / ("link" + std::to_string(n++));
        link(c.to_folder ? secret().parent_path() : secret(), at, c.as_nobody);
        const std::string path = c.to_folder ? (at / "secret").string() : at.string();
        for (const char* file : {"record", "events"}) {
            SCOPED_TRACE(file);
            std::ofstream(secret()) << "root only\n";
            std::string error;
            const bool opened = std::string(file) == "record" ? RecordFile::open(path, error) != nullptr
                                                              : EventFile::open(path, error) != nullptr;
            EXPECT_EQ(opened, c.followed) << error;
            if (c.followed) continue;
            EXPECT_EQ(secret_text(), "root only\n") << "the refused open touched the target";
            EXPECT_NE(error.find("is a symbolic link in the shared folder '" + (base_ / c.folder).string() +
                                 "' made by another user (uid 65534); it is not followed"),
                      std::string::npos)
                << error;
        }
    }
}

}  // namespace
