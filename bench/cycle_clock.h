#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>

// Iterations per cycle against a clock estimated at every run from chains of dependent integer
// adds, one per cycle. Kernel and chains are both timed in the thread's CPU time and the clock
// is the fastest of three chains, so time spent descheduled on a shared machine counts in
// neither.
inline double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

inline double estimate_clock_hz() {
    constexpr std::uint64_t kRounds = 200'000;
    constexpr std::uint64_t kAddsPerRound = 100;  // the .rept count below
    double best = 0.0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::uint64_t value = 0;
        std::uint64_t rounds = kRounds;
        const double start = thread_seconds();
#if defined(__x86_64__)
        asm volatile(
            "1:\n\t"
            ".rept 100\n\t"
            "add $1, %0\n\t"
            ".endr\n\t"
            "dec %1\n\t"
            "jnz 1b"
            : "+r"(value), "+r"(rounds));
#elif defined(__aarch64__)
        asm volatile(
            "1:\n\t"
            ".rept 100\n\t"
            "add %0, %0, #1\n\t"
            ".endr\n\t"
            "subs %1, %1, #1\n\t"
            "b.ne 1b"
            : "+r"(value), "+r"(rounds)
            :
            : "cc");
#endif
        const double elapsed = thread_seconds() - start;
        // Interruptions only make the chain look slower, so the fastest attempt is the clock.
        best = std::max(best, static_cast<double>(kRounds * kAddsPerRound) / elapsed);
    }
    return best;
}

// Items per second are iterations per second; iter_per_cycle and GHz are added as counters.
inline void report_iterations(benchmark::State& state, std::uint64_t iterations, double start) {
    const double elapsed = thread_seconds() - start;
    const double hz = estimate_clock_hz();
    state.SetItemsProcessed(static_cast<std::int64_t>(iterations));
    state.counters["GHz"] = hz / 1e9;
    state.counters["iter_per_cycle"] = static_cast<double>(iterations) / (elapsed * hz);
}
