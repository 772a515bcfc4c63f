#include "run/drive/score.h"

#include <cmath>

std::uint32_t scaled_elapsed(std::uint32_t start_tick, std::uint32_t end_tick) {
    return (end_tick - start_tick) >> 2;
}

std::uint32_t compute_score(std::uint32_t scaled_total, std::uint32_t start_tick, std::uint32_t end_tick) {
    const double quotient = static_cast<double>(scaled_total) / static_cast<double>(scaled_elapsed(start_tick, end_tick));
    return static_cast<std::uint32_t>(std::nearbyint(quotient));
}

std::optional<std::uint32_t> microsecond_score(std::uint64_t iterations, std::uint64_t elapsed_us) {
    if (elapsed_us < kShortestTimedMicroseconds) return std::nullopt;
    const double quotient = std::nearbyint(1000.0 * static_cast<double>(iterations) / static_cast<double>(elapsed_us));
    if (quotient > 4294967295.0) return std::nullopt;
    return static_cast<std::uint32_t>(quotient);
}
