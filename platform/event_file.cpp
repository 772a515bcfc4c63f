#include "platform/event_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/record_file.h"

std::unique_ptr<EventFile> EventFile::open(const std::string& path, std::string& error) {
    const int fd = open_output_file(path, "the events", error);
    if (fd < 0) return nullptr;
    return std::unique_ptr<EventFile>(new EventFile(fd));
}

EventFile::~EventFile() { ::close(fd_); }

bool EventFile::append(const std::string& line, bool sync, std::string& error) {
    if (failed_) {
        error = "an earlier write failed";
        return false;
    }
    int failure = write_whole(fd_, line + "\n");
    // A pipe or a terminal has nothing to sync.
    if (failure == 0 && sync && ::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) failure = errno;
    if (failure == 0) return true;
    failed_ = true;
    error = std::strerror(failure);
    return false;
}
