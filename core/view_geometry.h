#pragma once

#include <cstdint>

// The pixel spacing of a view and the imaginary part of a row, on the x87 unit at the thread's
// working precision, each rounded once to binary64. Every kernel samples its rows by these.
double view_step(double x_min, double x_max);
double row_ci(double step, std::int32_t row, double y_min);
