#include "platform/sdl/signal_guard.h"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "platform/sdl/helper_thread.h"

namespace {

// A crash handler cannot restore anything itself (nothing in the display library is safe in a
// signal handler), so it asks the guard thread with this signal and waits for its answer.
constexpr int kRestoreRequest = SIGUSR1;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGQUIT};
constexpr int kCrashWaitSteps = 200;  // of 50 ms: the restore may wait for a starved X server

void (*restore)() = nullptr;
pid_t guarded_process = 0;
std::atomic<bool> restored{false};
static_assert(std::atomic<bool>::is_always_lock_free);

sigset_t guarded_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : kEndingSignals) sigaddset(&set, signal_number);
    sigaddset(&set, kRestoreRequest);
    return set;
}

void* guard_main(void*) {
    // A crash signal sent from outside must land on a thread that can wait for this one.
    sigset_t crash_set;
    sigemptyset(&crash_set);
    for (const int signal_number : kCrashSignals) sigaddset(&crash_set, signal_number);
    pthread_sigmask(SIG_BLOCK, &crash_set, nullptr);
    const sigset_t set = guarded_set();
    for (;;) {
        siginfo_t info{};
        const int signal_number = sigwaitinfo(&set, &info);
        if (signal_number < 0) continue;
        restore();
        // Only our own crash handler asks for a restore and waits; the same signal from any
        // other sender ends the program, as its default action would.
        if (signal_number == kRestoreRequest && info.si_pid == getpid()) {
            restored.store(true);
            continue;
        }
        _exit(128 + signal_number);
    }
}

void on_crash(int signal_number) {
    kill(getpid(), kRestoreRequest);
    const timespec step{0, 50'000'000};
    for (int i = 0; i < kCrashWaitSteps && !restored.load(); ++i) nanosleep(&step, nullptr);
    // The handler was reset on entry and the signal is not held back inside it: the process
    // dies of it here, with its core dump where the system writes one.
    raise(signal_number);
}

// A process forked by any thread here (SDL shows its message box in one) would inherit the
// blocked signals and outlive this process, holding its window and its stdout. It gets the
// signals back and dies with this process; if this one is already gone, it ends at once.
void in_forked_child() {
    const sigset_t set = guarded_set();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != guarded_process) _exit(1);
}

bool start_guard_thread(pthread_t& thread) { return start_helper_thread(thread, guard_main); }

}  // namespace

void start_signal_guard(void (*restore_desktop)()) {
    if (restore != nullptr) return;
    restore = restore_desktop;
    const sigset_t set = guarded_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    pthread_t thread{};
    if (!start_guard_thread(thread)) {
        // Without the guard the signals keep their default action.
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        restore = nullptr;
        return;
    }
    pthread_detach(thread);
    guarded_process = getpid();
    pthread_atfork(nullptr, nullptr, in_forked_child);

    struct sigaction action{};
    action.sa_handler = on_crash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (const int signal_number : kCrashSignals) sigaction(signal_number, &action, nullptr);
}
