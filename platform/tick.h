#pragma once

#include <cstdint>
#include <optional>

// Milliseconds from a fixed origin (the monotonic clock), as a 32-bit count that wraps.
std::uint32_t tick_count_ms();

// Microseconds of the same clock, read beside the ticks for the record.
std::uint64_t monotonic_microseconds();

// When this process started, on the same clock: from /proc/self/stat's start time, to its 10 ms
// ticks (never later than the start). Nullopt where /proc does not say.
std::optional<std::uint64_t> process_start_microseconds();
