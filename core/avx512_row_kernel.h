#pragma once

#include <cstdint>

// Eight pixels per 512-bit AVX-512F vector, several vectors in flight, each lane one pixel with
// its own real part step * column + x_min rounded once to binary64 and the x87 kernel's order of
// operations, no fused multiply-add: the same counts as the x87 kernel at 53-bit precision.
// A lane that ends takes the row's next pixel. Its RowKernel is kAvx512RowKernel (kernel
// table). Needs a processor with AVX-512F; nothing here may be called before
// processor_supports_avx512f() said yes.

// Lanes in flight, and how many of them wait, ended, before the row's next pixels go in: the
// fixtures of the kernel's tests are shaped by these.
inline constexpr int kAvx512LanesInFlight = 64;
inline constexpr int kAvx512RefillAt = 24;

// Columns 0 .. column_count-1 of a row (any count from 1 up), rendered exactly as the row
// kernel renders a whole row: the way to give the refill a row that does not end on a full set
// of lanes.
std::uint32_t avx512_render_columns(std::uint32_t* row_pixels, std::int32_t column_count, double ci, double x_min,
                                    double step, const std::uint32_t* colour_lut);
