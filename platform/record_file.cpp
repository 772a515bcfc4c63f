#include "platform/record_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// A regular file opened a second time writes from its own offset, over what the stream wrote.
const char* standard_stream_of(const struct stat& file) {
    for (const auto& [stream_fd, name] : {std::pair{1, "stdout"}, std::pair{2, "stderr"}}) {
        struct stat stream {};
        if (fstat(stream_fd, &stream) == 0 && stream.st_dev == file.st_dev && stream.st_ino == file.st_ino) return name;
    }
    return nullptr;
}

// Without O_NONBLOCK, opening a FIFO for writing waits for a reader without a word.
int open_for_writing(const std::string& path, const std::function<void()>& before_waiting) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0 && errno == ENXIO) {
        if (before_waiting) before_waiting();
        fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    }
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Writes all of `text`; 0, or the errno of the failure.
int write_all(int fd, std::string_view text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return wrote < 0 ? errno : ENOSPC;
        done += static_cast<std::size_t>(wrote);
    }
    return 0;
}

// A pipe whose reader has gone raises SIGPIPE, which would end the process before it could say
// that the record was lost: the signal is held back for this thread and taken away unanswered.
int write_to_pipe(int fd, std::string_view text) {
    sigset_t pipe_signal, before;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool already_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    const int failure = write_all(fd, text);
    if (failure == EPIPE && !already_pending) {
        const timespec no_wait{};
        while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return failure;
}

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The pattern of a new file beside `path`: a hidden name with a random end.
std::string name_beside(const std::string& path) {
    const auto slash = path.rfind('/');
    return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
}

// A new, empty file named after `pattern`, whose random end is made afresh; -1 with errno set.
int make_file(std::string& pattern) {
    pattern.replace(pattern.size() - 6, 6, "XXXXXX");
    return mkostemp(pattern.data(), O_CLOEXEC);
}

}  // namespace

int open_output_file(const std::string& path, const char* what, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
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

int write_whole(int fd, const std::string& text) { return write_all(fd, text); }

std::unique_ptr<RecordFile> RecordFile::open(const std::string& path, std::string& error,
                                             const std::function<void()>& before_waiting) {
    const int fd = open_for_writing(path, before_waiting);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat file {};
    if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return std::unique_ptr<RecordFile>(new RecordFile(fd, "", "", 0));

    // Opened without O_TRUNC so that a refusal leaves stdout's or stderr's file whole.
    const char* stream = standard_stream_of(file);
    const int emptied = stream == nullptr ? ftruncate(fd, 0) : 0;
    const int truncate_errno = errno;
    ::close(fd);
    if (stream != nullptr) {
        error = std::string("it is the file ") + stream + " goes to; give the record a file of its own";
        return nullptr;
    }
    if (emptied != 0) {
        error = std::strerror(truncate_errno);
        return nullptr;
    }
    // The file a symbolic link leads to is the one replaced; the link stays.
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        error = std::strerror(errno);
        return nullptr;
    }
    // The new file must be possible where the rename can take it: in the same directory.
    std::string probe = name_beside(resolved);
    const int probe_fd = make_file(probe);
    if (probe_fd < 0) {
        error = std::string("no file can be made beside it in ") + directory_of(resolved) + " (" +
                std::strerror(errno) + ")";
        return nullptr;
    }
    ::close(probe_fd);
    unlink(probe.c_str());
    return std::unique_ptr<RecordFile>(new RecordFile(-1, resolved, probe, file.st_mode & 07777));
}

RecordFile::~RecordFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool RecordFile::write(std::string_view text, std::string& error) {
    int failure = 0;
    if (replaced_path_.empty()) {
        failure = write_to_pipe(fd_, text);
        if (::close(fd_) != 0 && failure == 0) failure = errno;
        fd_ = -1;
    } else {
        std::string& made = beside_;
        const int fd = make_file(made);
        if (fd < 0) {
            failure = errno;
        } else {
            if (fchmod(fd, mode_) != 0) failure = errno;
            if (failure == 0) failure = write_all(fd, text);
            // Written through before the rename: a failure the disk reports late is still a failure.
            if (failure == 0 && fsync(fd) != 0) failure = errno;
            if (::close(fd) != 0 && failure == 0) failure = errno;
            if (failure == 0 && rename(made.c_str(), replaced_path_.c_str()) != 0) failure = errno;
            if (failure != 0) unlink(made.c_str());
        }
    }
    if (failure == 0) return true;
    error = std::strerror(failure);
    return false;
}
