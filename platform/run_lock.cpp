#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/tick.h"

namespace {

constexpr char kLockName[] = "bench.lock";

bool writable_folder(const char* folder) { return folder != nullptr && *folder != '\0' && access(folder, W_OK | X_OK) == 0; }

// Alone for a moment (the exclusive lock), then shared: a failed try may have dropped the shared
// lock held before, as flock converts by unlocking first, so it is taken again either way.
bool try_alone(int fd) {
    const bool alone = flock(fd, LOCK_EX | LOCK_NB) == 0;
    while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
    }
    return alone;
}

}  // namespace

std::string RunLock::default_path() {
    if (const char* path = std::getenv("BENCH_LOCK_FILE"); path != nullptr && *path != '\0') return path;
    if (writable_folder("/run/lock")) return std::string("/run/lock/") + kLockName;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); writable_folder(runtime))
        return std::string(runtime) + "/" + kLockName;
    return std::string("/tmp/") + kLockName;
}

RunLock::RunLock(const std::string& path) {
    if (path.empty()) return;
    // Another user's file in a sticky folder opens without O_CREAT (protected_regular refuses
    // it with O_CREAT); a read-only descriptor is all flock needs.
    // A read-only descriptor is all flock needs; the start's mark needs to write, where allowed.
    const auto open_existing = [&] {
        fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        writable_ = fd_ >= 0;
        if (fd_ < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
            fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    };
    open_existing();
    if (fd_ < 0 && errno == ENOENT) {
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        writable_ = fd_ >= 0;
        if (fd_ < 0 && errno == EEXIST) open_existing();
    }
}

RunLock::~RunLock() {
    if (fd_ >= 0) close(fd_);
}

bool RunLock::hold_shared() {
    const bool others = usable() && !try_alone(fd_);
    mark_start();
    return others;
}

bool RunLock::others_now() { return usable() && (!try_alone(fd_) || others_began()); }

// One byte written in place, the file never growing: its modification time moves on, and the
// byte (of this process's id) tells apart two marks within one tick of the file system's clock.
void RunLock::mark_start() {
    struct stat status {};
    mark_ = static_cast<char>('a' + getpid() % 26);
    if (writable_ && pwrite(fd_, &mark_, 1, 0) == 1 && fstat(fd_, &status) == 0) marked_ = status.st_mtim;
}

bool RunLock::others_began() const {
    struct stat status {};
    char byte = 0;
    if (!writable_ || fstat(fd_, &status) != 0 || pread(fd_, &byte, 1, 0) != 1) return false;
    return byte != mark_ || status.st_mtim.tv_sec != marked_.tv_sec || status.st_mtim.tv_nsec != marked_.tv_nsec;
}

bool RunLock::wait_alone(std::uint64_t until_us) {
    if (!usable()) return true;
    for (;;) {
        if (try_alone(fd_)) {
            mark_start();
            return true;
        }
        // Shared meanwhile would make this run one of the others that the rest wait for.
        flock(fd_, LOCK_UN);
        if (monotonic_microseconds() + 50'000 > until_us) return false;
        usleep(50'000);
    }
}
