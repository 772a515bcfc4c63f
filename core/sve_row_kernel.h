#pragma once

#include <cstdint>

// SVE vectors of binary64 of whatever length the processor has (vector-length agnostic: 2 to
// 32 lanes), by the NEON kernel's rule and lane bookkeeping: the x87 kernel's counts. Its
// RowKernel is kSveRowKernel (kernel table). Needs a processor with SVE; nothing here may be
// called before processor_supports_sve() said yes.

inline constexpr int kSveVectors = 4;
// The lanes of the longest vectors SVE allows (2048 bits).
inline constexpr int kSveMaxLanesInFlight = 32 * kSveVectors;

// Lanes in flight on this processor: kSveVectors vectors of its length.
int sve_lanes_in_flight();

// Columns 0 .. column_count-1 of a row (any count from 1 up), rendered exactly as the row kernel
// renders a whole row.
std::uint32_t sve_render_columns(std::uint32_t* row_pixels, std::int32_t column_count, double ci, double x_min,
                                 double step, const std::uint32_t* colour_lut);
