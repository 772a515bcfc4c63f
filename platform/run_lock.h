#pragma once

#include <cstdint>
#include <string>

#include <ctime>

// Runs on one machine see each other through one file: each holds a shared flock on it for its
// timed work, and a try for it exclusive fails while any other run holds it. A run that came and
// went while this one held the lock is seen by the file's modification time: each run writes one
// byte at its start (where it may write the file). Advisory only: a run is never refused, and a
// file that cannot be opened leaves the run without the lock.
class RunLock {
public:
    // $BENCH_LOCK_FILE; else bench.lock in /run/lock where this process may write there, else in
    // $XDG_RUNTIME_DIR (this user's runs only), else in /tmp.
    static std::string default_path();

    // An empty path is no lock.
    explicit RunLock(const std::string& path);
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    bool usable() const { return fd_ >= 0; }
    // Holds the lock shared; true when another run held it at that moment.
    bool hold_shared();
    // True when another run holds it now, or began since this one took it; this one keeps
    // holding it shared.
    bool others_now();
    // Waits until no other run holds it, trying every 50 ms up to `until_us` of the monotonic
    // clock, then holds it shared. False when others still held it at the end.
    bool wait_alone(std::uint64_t until_us);

private:
    void mark_start();
    bool others_began() const;

    int fd_ = -1;
    bool writable_ = false;
    char mark_ = 0;
    timespec marked_{};  // the file's modification time after this run's own mark
};
