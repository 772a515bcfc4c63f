#pragma once

#include <cstdint>
#include <optional>

// (end - start) modulo 2^32, in units of 4 ms, truncated.
std::uint32_t scaled_elapsed(std::uint32_t start_tick, std::uint32_t end_tick);

// Iterations per millisecond, rounded to nearest with ties to even. Both operands are taken as
// unsigned, so totals of 2^31 and more still score right. Needs scaled_elapsed of 1 or more.
std::uint32_t compute_score(std::uint32_t scaled_total, std::uint32_t start_tick, std::uint32_t end_tick);

// The timing of runs with workers per run: runs shorter than this are too short to time.
inline constexpr std::uint64_t kShortestTimedMicroseconds = 1000;

// Iterations per millisecond from the 64-bit iteration count and the elapsed microseconds, with
// no fold, rounded to nearest with ties to even; none for a run under a millisecond (or one so
// short that the score would not fit its 32 bits).
std::optional<std::uint32_t> microsecond_score(std::uint64_t iterations, std::uint64_t elapsed_us);
