#pragma once

#include <cstdint>

// Hands out the next row: the incremented value of next_row (one atomic fetch-and-add).
std::int32_t claim_row();

// The thread routine: renders row worker_index, then claimed rows until a claim yields 600 or
// more, and adds its sum of escape counts to pass_total once at the end.
void render_worker(int worker_index);
