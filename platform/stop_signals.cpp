/*
 * Keeps the first stop signal in one lock-free atomic, written by the handler and polled by the
 * run; the handler itself ends nothing.
 */
#include "platform/stop_signals.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<int> first_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written from a signal handler");

void note_signal(int signal_number) {
    int none = 0;
    // Succeeds only while the value is 0: SIGTERM after SIGINT leaves SIGINT's number in place.
    first_stop_signal.compare_exchange_strong(none, signal_number);
}

}  // namespace

void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

int stop_signal() { return first_stop_signal.load(); }

void sleep_milliseconds(std::uint32_t ms) {
    // 1500 ms becomes 1 s and 500,000,000 ns, as nanosleep refuses a full second in tv_nsec.
    const timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000L};
    nanosleep(&pause, nullptr);
}

bool stderr_is_terminal() { return isatty(2) == 1; }
