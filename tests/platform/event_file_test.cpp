// The events file: every line readable as soon as it is appended, before the file is closed,
// and a failed write said once and for all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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

}  // namespace
