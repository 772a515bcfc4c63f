#pragma once

#include <memory>
#include <string>

// Opens `path` for writing and empties it when it is a regular file; -1, with `error` set,
// when it cannot be opened or is the regular file that stdout or stderr goes to (a text
// written there would overwrite theirs). `what` names the text in that refusal ("the record").
int open_output_file(const std::string& path, const char* what, std::string& error);

// Writes the whole of `text` to `fd`: 0, or the error that stopped it (ENOSPC for a write that
// wrote nothing).
int write_whole(int fd, const std::string& text);

// A file that receives one text after the run, opened before it so that a path that cannot be
// written is known before anything runs. Opening empties it: a run that never gets to write (a
// signal, a failure) leaves no earlier record to be read as its own.
class RecordFile {
public:
    // Null, with `error` set to the reason, when the file cannot be opened for writing, or when
    // it is the regular file that stdout or stderr goes to (the text would overwrite theirs).
    static std::unique_ptr<RecordFile> open(const std::string& path, std::string& error);
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Writes `text` and closes the file; false, with `error` set, when the text could not be
    // written out whole.
    bool write(const std::string& text, std::string& error);

private:
    explicit RecordFile(int fd) : fd_(fd) {}
    int fd_;
};
