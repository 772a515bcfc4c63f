#include "platform/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// A regular file opened a second time writes from its own offset, over what the stream wrote.
const char* standard_stream_of(const struct stat& file) {
    for (const auto& [stream_fd, name] : {std::pair{1, "stdout"}, std::pair{2, "stderr"}}) {
        struct stat stream {};
        if (fstat(stream_fd, &stream) == 0 && stream.st_dev == file.st_dev && stream.st_ino == file.st_ino) return name;
    }
    return nullptr;
}

}  // namespace

int open_output_file(const std::string& path, const char* what, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    // Only a regular file has contents to empty and offsets to write over; a device or a pipe
    // is taken as it is. Opened without O_TRUNC so that a refusal leaves stdout's or stderr's
    // file whole.
    struct stat file {};
    if (fstat(fd, &file) == 0 && S_ISREG(file.st_mode)) {
        if (const char* stream = standard_stream_of(file)) {
            ::close(fd);
            error = std::string("it is the file ") + stream + " goes to; give " + what + " a file of its own";
            return -1;
        }
        if (ftruncate(fd, 0) != 0) {
            error = std::strerror(errno);
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

std::unique_ptr<RecordFile> RecordFile::open(const std::string& path, std::string& error) {
    const int fd = open_output_file(path, "the record", error);
    if (fd < 0) return nullptr;
    return std::unique_ptr<RecordFile>(new RecordFile(fd));
}

RecordFile::~RecordFile() {
    if (fd_ >= 0) ::close(fd_);
}

int write_whole(int fd, const std::string& text) {
    int failure = 0;
    for (std::size_t done = 0; failure == 0 && done < text.size();) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) failure = wrote < 0 ? errno : ENOSPC;
        else done += static_cast<std::size_t>(wrote);
    }
    return failure;
}

bool RecordFile::write(const std::string& text, std::string& error) {
    int failure = write_whole(fd_, text);
    if (::close(fd_) != 0 && failure == 0) failure = errno;
    fd_ = -1;
    if (failure == 0) return true;
    error = std::strerror(failure);
    return false;
}
