#pragma once

#include <functional>
#include <memory>
#include <string>

// A file of lines written as they happen, for a harness that reads it during the run or after
// a crash: each line goes to the kernel at once (no buffer in the process), and a line asked to
// be synced is on the disk before append returns.
// The whole of the file at `path` in `text`; false, with `error` set, when it cannot be read.
bool read_whole_file(const std::string& path, std::string& text, std::string& error);

// Syncs the folder that holds `path`, so that a file just created there keeps its entry through a
// crash. 0, or the errno of the failure (a file system that cannot sync a folder is not one).
int sync_folder_of(const std::string& path);

class EventFile {
public:
    // Null, with `error` set, when the file cannot be opened for writing, or open_output_file()
    // refuses it (stdout's or stderr's file, another run's, an untrusted link). Opening empties
    // it and holds its lock until the process ends. A FIFO without a reader is waited for,
    // `before_waiting` called first.
    static std::unique_ptr<EventFile> open(const std::string& path, std::string& error,
                                           const std::function<void()>& before_waiting = {});
    // A journal that a resumed run goes on writing: its first `keep` bytes (its whole lines) stay.
    static std::unique_ptr<EventFile> open_to_continue(const std::string& path, long long keep, std::string& error);
    ~EventFile();
    EventFile(const EventFile&) = delete;
    EventFile& operator=(const EventFile&) = delete;

    // Writes `line` and a newline; with `sync`, also waits until the file's data is on the disk.
    // False, with `error` set, once a write has failed (later appends write nothing); the
    // part of the line that a regular file took is taken back, so the file ends in a whole line.
    // A reader that went away is such a failure, not the end of the process.
    bool append(const std::string& line, bool sync, std::string& error);
    bool regular() const { return regular_; }

private:
    static std::unique_ptr<EventFile> of_descriptor(int fd);  // null for -1
    EventFile(int fd, bool regular) : fd_(fd), regular_(regular) {}
    int fd_;
    bool regular_;
    bool failed_ = false;
};
