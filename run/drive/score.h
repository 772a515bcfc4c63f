#pragma once

#include <cstdint>

// (end - start) modulo 2^32, in units of 4 ms, truncated.
std::uint32_t scaled_elapsed(std::uint32_t start_tick, std::uint32_t end_tick);

// Iterations per millisecond, rounded to nearest with ties to even. Both operands are taken as
// unsigned, so totals of 2^31 and more still score right. Needs scaled_elapsed of 1 or more.
std::uint32_t compute_score(std::uint32_t scaled_total, std::uint32_t start_tick, std::uint32_t end_tick);
