#pragma once

#include <cstdint>

// Two pixels per 128-bit NEON vector of binary64, several vectors in flight, each lane one pixel
// with its own real part step * column + x_min rounded once to binary64 and the x87 kernel's
// order of operations, no fused multiply-add: the x87 kernel's counts at 53-bit precision. A
// lane that ends takes the row's next pixel. Its RowKernel is kNeonRowKernel (kernel table).

// Vectors, and so lanes, in flight: the fixtures of the kernel's tests are shaped by these.
inline constexpr int kNeonVectors = 4;
inline constexpr int kNeonLanesInFlight = 2 * kNeonVectors;

// Columns 0 .. column_count-1 of a row (any count from 1 up), rendered exactly as the row kernel
// renders a whole row: the way to give the refill a row that does not end on a full set of lanes.
std::uint32_t neon_render_columns(std::uint32_t* row_pixels, std::int32_t column_count, double ci, double x_min,
                                  double step, const std::uint32_t* colour_lut);
