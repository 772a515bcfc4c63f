#pragma once

#include <cstdint>

// One pixel at a time on the x87 unit, at the working precision the thread starts with.
std::uint32_t scalar_row_kernel(std::uint32_t* row_pixels, double ci, double x_min, double step,
                                const std::uint32_t* colour_lut);
