#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace
