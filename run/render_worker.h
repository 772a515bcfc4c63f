#pragma once

#include <cstdint>

// Hands out the next row: the incremented value of next_row (one atomic fetch-and-add).
std::int32_t claim_row();

// The thread routine: renders row worker_index, then claimed rows until a claim yields 600 or
// more, and adds its sum of escape counts to pass_total once at the end.
void render_worker(int worker_index);

// The pixel spacing of a view and the imaginary part of a row, on the x87 unit at the thread's
// working precision, each rounded once to binary64.
double view_step(double x_min, double x_max);
double row_ci(double step, std::int32_t row, double y_min);
