#include "platform/record_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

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

// Writes all of `text`, a pipe whose reader went away being EPIPE, not a SIGPIPE.
int write_to_pipe(int fd, std::string_view text) {
    int failure = 0;
    without_pipe_signal([&] {
        failure = write_all(fd, text);
        return failure == 0;
    });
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

// A link in a world-writable sticky folder may have been planted there by any user: the
// kernel's rule for such links (followed only when the link is the follower's or the folder
// owner's) applies whether or not the system enforces it.
std::optional<std::string> untrusted_link_at(const std::string& folder, const std::string& link) {
    struct stat folder_stat {}, link_stat {};
    if (lstat(link.c_str(), &link_stat) != 0 || !S_ISLNK(link_stat.st_mode)) return std::nullopt;
    if (stat(folder.c_str(), &folder_stat) != 0) return std::nullopt;
    const bool shared = (folder_stat.st_mode & S_ISVTX) != 0 && (folder_stat.st_mode & S_IWOTH) != 0;
    if (!shared || link_stat.st_uid == geteuid() || link_stat.st_uid == folder_stat.st_uid) return std::nullopt;
    return "'" + link + "' is a symbolic link in the shared folder '" + folder + "' made by another user (uid " +
           std::to_string(link_stat.st_uid) + "); it is not followed";
}

}  // namespace

// A pipe whose reader has gone raises SIGPIPE, which would end the process before it could say
// that the text was lost: the signal is held back for this thread and taken away unanswered.
bool without_pipe_signal(const std::function<bool()>& write) {
    sigset_t pipe_signal, before;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool already_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    const int saved_errno = errno;
    const bool written = write();
    const int write_errno = errno;
    if (!already_pending) {
        const timespec no_wait{};
        while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = written ? saved_errno : write_errno;
    return written;
}

std::optional<std::string> untrusted_link(const std::string& path) {
    // Walks the path as the kernel resolves it, so that a link met on the way is judged too.
    std::vector<std::string> rest;
    std::string done = path.empty() || path[0] != '/' ? "." : "";
    const auto push_parts = [&rest](const std::string& text) {
        std::vector<std::string> parts;
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t slash = std::min(text.find('/', start), text.size());
            if (slash > start) parts.push_back(text.substr(start, slash - start));
            start = slash + 1;
        }
        rest.insert(rest.end(), parts.rbegin(), parts.rend());
    };
    push_parts(path);
    for (int links = 0; !rest.empty();) {
        const std::string part = rest.back();
        rest.pop_back();
        if (part == ".") continue;
        const std::string folder = done.empty() ? "/" : done;
        const std::string next = done + "/" + part;
        struct stat entry {};
        if (part == ".." || lstat(next.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) {
            done = next;
            continue;
        }
        if (std::optional<std::string> refusal = untrusted_link_at(folder, next)) return refusal;
        if (++links > 40) return std::nullopt;  // the open says ELOOP
        char target[PATH_MAX];
        const ssize_t length = readlink(next.c_str(), target, sizeof target - 1);
        if (length < 0) return std::nullopt;
        const std::string text(target, static_cast<std::size_t>(length));
        if (!text.empty() && text[0] == '/') done = "";
        push_parts(text);
    }
    return std::nullopt;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

int open_output_file(const std::string& path, const char* what, std::string& error,
                     const std::function<void()>& before_waiting, off_t keep) {
    if (std::optional<std::string> refusal = untrusted_link(path)) {
        error = *refusal;
        return -1;
    }
    const int fd = open_for_writing(path, before_waiting);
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
        // Held until the process ends: a second run's lines would land over the first's.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            error = errno == EWOULDBLOCK ? "another run is writing to it (it is locked); give each run a file of its own"
                                         : std::strerror(errno);
            ::close(fd);
            return -1;
        }
        if (ftruncate(fd, keep) != 0 || lseek(fd, keep, SEEK_SET) != keep) {
            error = std::strerror(errno);
            ::close(fd);
            return -1;
        }
        // Another user's file keeps its owner, but never a set-id or sticky bit.
        if ((file.st_mode & ~0666 & 07777) != 0) fchmod(fd, file.st_mode & 0666);
    }
    return fd;
}

int write_whole(int fd, const std::string& text) { return write_to_pipe(fd, text); }

std::unique_ptr<RecordFile> RecordFile::open(const std::string& path, std::string& error,
                                             const std::function<void()>& before_waiting) {
    if (std::optional<std::string> refusal = untrusted_link(path)) {
        error = *refusal;
        return nullptr;
    }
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
    // The new file is the process's; of the old one's mode it keeps only the read and write bits.
    return std::unique_ptr<RecordFile>(new RecordFile(-1, resolved, probe, file.st_mode & 0666));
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
