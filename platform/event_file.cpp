/*
 * Opens an event file, appends lines to it and syncs its folder. Both ways of opening get a
 * descriptor from open_output_file and pass it to of_descriptor, which notes whether it is a
 * regular file. That flag lets append cut a half-written line off again. The first failed append
 * closes the object to further writes, while the descriptor stays open until the destructor.
 */
#include "platform/event_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/record_file.h"

std::unique_ptr<EventFile> EventFile::open(const std::string& path, std::string& error,
                                           const std::function<void()>& before_waiting) {
    return of_descriptor(open_output_file(path, "the events", error, before_waiting));
}

std::unique_ptr<EventFile> EventFile::open_to_continue(const std::string& path, long long keep, std::string& error) {
    return of_descriptor(open_output_file(path, "the events", error, {}, static_cast<off_t>(keep)));
}

std::unique_ptr<EventFile> EventFile::of_descriptor(int fd) {
    if (fd < 0) return nullptr;
    struct stat file {};
    const bool regular = fstat(fd, &file) == 0 && S_ISREG(file.st_mode);
    return std::unique_ptr<EventFile>(new EventFile(fd, regular));
}

int sync_folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // "out/events" gives "out", "events" gives "." and "/events" gives "/".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    // The errno is saved here because close may overwrite it.
    const int failure = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
    ::close(fd);
    return failure;
}

bool read_whole_file(const std::string& path, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    std::ostringstream whole;
    whole << in.rdbuf();
    text = whole.str();
    return true;
}

EventFile::~EventFile() { ::close(fd_); }

bool EventFile::append(const std::string& line, bool sync, std::string& error) {
    if (failed_) {
        error = "an earlier write failed";
        return false;
    }
    // If the offset is 120 and only part of the line gets written, the file is cut back to 120.
    // Without a regular file, -1 means there is nothing to cut.
    const off_t before = regular_ ? lseek(fd_, 0, SEEK_CUR) : -1;
    int failure = write_whole(fd_, line + "\n");
    // A pipe or a terminal has nothing to sync.
    if (failure == 0 && sync && ::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) failure = errno;
    if (failure == 0) return true;
    // A reader must not take the start of a line for a whole event.
    if (before >= 0) {
        // The result is ignored because the caller is told of the first error, already held in
        // failure.
        [[maybe_unused]] const int taken_back = ftruncate(fd_, before);
    }
    failed_ = true;
    error = std::strerror(failure);
    return false;
}
