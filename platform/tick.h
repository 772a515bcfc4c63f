#pragma once

#include <cstdint>

// Milliseconds from a fixed origin (the monotonic clock), as a 32-bit count that wraps.
std::uint32_t tick_count_ms();

// Microseconds of the same clock, read beside the ticks for the record.
std::uint64_t monotonic_microseconds();
