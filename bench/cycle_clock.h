#pragma once

#include <chrono>
#include <cstdint>

// The core's clock rate estimated from a chain of dependent integer additions, one per cycle,
// so that a throughput can be read as iterations per cycle on a machine whose clock is unknown.
inline double estimate_core_hz() {
    constexpr std::uint64_t kAdds = 400'000'000;
    std::uint64_t value = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < kAdds / 4; ++i) {
        asm volatile("add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0" : "+r"(value));
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<double>(value) / elapsed.count();
}

inline double core_hz() {
    static const double hz = estimate_core_hz();
    return hz;
}
