#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Runs `write`, a pipe whose reader went away failing it (EPIPE) instead of ending the process
// by SIGPIPE; returns what `write` returned, errno as `write` left it.
bool without_pipe_signal(const std::function<bool()>& write);

// Why `path` may not be followed: a symbolic link on its way that lies in a world-writable
// sticky folder and belongs neither to this process's user nor to the folder's owner.
std::optional<std::string> untrusted_link(const std::string& path);

// Whether both paths lead to one file (device and inode), through links or not.
bool same_file(const std::string& a, const std::string& b);

// Opens `path` for writing and, when it is a regular file, locks it for this process (flock),
// empties it and takes away any mode bit beyond 0666; -1, with `error` set, when it cannot be
// opened, is locked by another process, is reached through a link untrusted_link() refuses, or
// is the regular file that stdout or stderr goes to (a text written there would overwrite
// theirs). `what` names the text in that refusal ("the record"). A FIFO without a reader is
// waited for, `before_waiting` called first.
// `keep` bytes of a regular file stay (the rest goes) and the writes go on after them.
int open_output_file(const std::string& path, const char* what, std::string& error,
                     const std::function<void()>& before_waiting = {}, off_t keep = 0);

// Writes the whole of `text` to `fd`: 0, or the error that stopped it (ENOSPC for a write that
// wrote nothing). A pipe whose reader went away is EPIPE, never a SIGPIPE.
int write_whole(int fd, const std::string& text);

// A file that receives one text after the run, opened before it so that a path that cannot be
// written is known before anything runs. Opening empties a regular file: a run that never gets
// to write (a signal, a failure) leaves no earlier record to be read as its own. The text then
// goes to a new file beside it that is renamed over it, so the file holds one whole text or
// stays empty: never a text cut off by a full disk, nor two texts of two runs written over
// each other. A device or a pipe is written in place.
class RecordFile {
public:
    // Null, with `error` set to the reason, when the file cannot be opened for writing, when no
    // file can be made beside it, when untrusted_link() refuses the path, or when it is the regular file that stdout or stderr goes to
    // (the text would overwrite theirs). A FIFO that no reader has open yet makes the open wait
    // for one; `before_waiting` is called first, so that the wait can be said.
    static std::unique_ptr<RecordFile> open(const std::string& path, std::string& error,
                                            const std::function<void()>& before_waiting = {});
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Writes `text` and closes the file; false, with `error` set, when the text could not be
    // written out whole (a regular file is then left empty, as opening left it). A reader that
    // went away is such a failure, not the end of the process.
    // Allocates nothing until it fails, so that it can write when memory has run out.
    bool write(std::string_view text, std::string& error);

private:
    RecordFile(int fd, std::string replaced_path, std::string beside, mode_t mode)
        : fd_(fd), replaced_path_(std::move(replaced_path)), beside_(std::move(beside)), mode_(mode) {}
    int fd_;                     // a device or a pipe; -1 for a regular file
    std::string replaced_path_;  // a regular file: where its symbolic links lead
    std::string beside_;         // the name pattern of the new file beside it, made at opening
    mode_t mode_;
};
