#pragma once

#include <cstdint>

#include "core/row_kernel.h"

// One pixel at a time on the x87 unit, at the working precision the thread starts with.
std::uint32_t scalar_row_kernel(std::uint32_t* row_pixels, double ci, double x_min, double step,
                                const std::uint32_t* colour_lut);

extern const RowKernel kScalarRowKernel;

// Iterations this kernel counts over the eight views, as an independent per-pixel account of the
// same arithmetic gives them (a test keeps the two equal).
inline constexpr std::uint32_t kScalarKernelPassIterations = 996316099;
