/*
 * Divides quartered iterations by quartered milliseconds, so the factors cancel.
 */
#include "run/drive/score.h"

#include <cmath>

std::uint32_t scaled_elapsed(std::uint32_t start_tick, std::uint32_t end_tick) {
    // Unsigned subtraction survives a tick wrap: 4294967292 to 8 is 12, giving 3.
    return (end_tick - start_tick) >> 2;
}

std::uint32_t compute_score(std::uint32_t scaled_total, std::uint32_t start_tick, std::uint32_t end_tick) {
    const double quotient = static_cast<double>(scaled_total) / static_cast<double>(scaled_elapsed(start_tick, end_tick));
    return static_cast<std::uint32_t>(std::nearbyint(quotient));
}
