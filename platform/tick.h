#pragma once

#include <cstdint>

// Milliseconds from a fixed origin (the monotonic clock), as a 32-bit count that wraps.
std::uint32_t tick_count_ms();
