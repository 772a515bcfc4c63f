#pragma once

#include <memory>
#include <string>

// A file of lines written as they happen, for a harness that reads it during the run or after
// a crash: each line goes to the kernel at once (no buffer in the process), and a line asked to
// be synced is on the disk before append returns.
class EventFile {
public:
    // Null, with `error` set, when the file cannot be opened for writing or is the regular file
    // stdout or stderr goes to. Opening empties it.
    static std::unique_ptr<EventFile> open(const std::string& path, std::string& error);
    ~EventFile();
    EventFile(const EventFile&) = delete;
    EventFile& operator=(const EventFile&) = delete;

    // Writes `line` and a newline; with `sync`, also waits until the file's data is on the disk.
    // False, with `error` set, once a write has failed (later appends write nothing).
    bool append(const std::string& line, bool sync, std::string& error);

private:
    explicit EventFile(int fd) : fd_(fd) {}
    int fd_;
    bool failed_ = false;
};
