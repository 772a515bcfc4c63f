// The events reporter: the first miscounts each a synced line, the rest summed up at the end,
// and a failed write said at once, once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run/session/stability_reporters.h"

namespace {

namespace fs = std::filesystem;

// The two processor fields get the same number; fields not set here keep RowMiscount's own
// defaults.
RowMiscount at(int processor, int view, int row, double seconds) {
    RowMiscount miscount;
    miscount.processor = miscount.processor_after = processor;
    miscount.view = view;
    miscount.row = row;
    miscount.seconds = seconds;
    return miscount;
}

// Parsing runs with exceptions off, so a malformed line becomes a discarded value that still
// counts towards the size. A file that can't be opened gives an empty list.
std::vector<nlohmann::json> lines_of(const fs::path& path) {
    std::ifstream in(path);
    std::vector<nlohmann::json> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line, nullptr, false));
    return lines;
}

TEST(EventsReporter, MiscountsBeyondTheDetailsAreSummedAtTheEnd) {
    const fs::path path = fs::temp_directory_path() / ("reporter-" + std::to_string(getpid()) + ".jsonl");
    std::string error;
    std::unique_ptr<EventFile> file = EventFile::open(path.string(), error);
    ASSERT_NE(nullptr, file) << error;
    // The last argument, 2, is how many miscounts get a line of their own before the summing
    // starts.
    EventsReporter events(std::move(file), "bench-x", path.string(), 2);
    // The first two take the detail lines. The other three are summed by processor, view and row:
    // 3.0 and 5.0 s fall together under (3, 0, 7) although (5, 1, 2) comes between them.
    for (const RowMiscount& miscount : {at(3, 0, 7, 1.0), at(3, 0, 7, 2.0), at(3, 0, 7, 3.0), at(5, 1, 2, 4.0),
                                        at(3, 0, 7, 5.0)})
        events.miscount(miscount, {});
    EXPECT_EQ(2u, lines_of(path).size()) << "the further ones wait for the end";
    events.finish(9.0);
    const std::vector<nlohmann::json> lines = lines_of(path);
    // Removed before the ASSERT below, which leaves the test when it fails and would otherwise
    // leave the file behind.
    fs::remove(path);
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("miscount", lines[1]["event"]);
    EXPECT_EQ(2.0, lines[1]["time_s"]);
    // The whole object is compared, so a missing or an extra key fails too; key order doesn't
    // matter.
    EXPECT_EQ(nlohmann::json::parse(R"({"event": "further_miscounts", "time_s": 9.0, "processor": 3, "view": 0,
        "row": 7, "miscounts": 2, "injected": 0, "first_time_s": 3.0, "last_time_s": 5.0})"), lines[2]);
    EXPECT_EQ(5, lines[3]["processor"]);
    EXPECT_EQ(1, lines[3]["miscounts"]);
    EXPECT_EQ("", events.error());
}

TEST(EventsReporter, AFailedWriteIsSaidAtOnceAndOnce) {
    std::string error;
    // On Linux /dev/full opens normally and fails writes with ENOSPC, so the error arises at the
    // first write and not at the open.
    std::unique_ptr<EventFile> file = EventFile::open("/dev/full", error);
    ASSERT_NE(nullptr, file) << error;
    EventsReporter events(std::move(file), "bench-x", "/dev/full");
    ::testing::internal::CaptureStderr();
    events.write("{\"event\":\"start\"}", false);
    const std::string first = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    // Further events after the failure, the closing one included, must add nothing to stderr.
    events.gap(1.0, 20);
    events.finish(2.0);
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
    EXPECT_EQ("bench-x: error: the events could not be written to '/dev/full': No space left on device; the run goes "
              "on without them\n", first);
    EXPECT_EQ("the events could not be written to '/dev/full': No space left on device", events.error());
}

}  // namespace
