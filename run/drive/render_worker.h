#pragma once

#include <atomic>
#include <cstdint>

#include "run/drive/run_state.h"

// Hands out the next row: the incremented value of next_row (one atomic fetch-and-add).
inline std::int32_t claim_row() { return run_state.next_row.fetch_add(1, std::memory_order_seq_cst) + 1; }

// The thread routine: renders row worker_index, then claimed rows until a claim yields 600 or
// more, and adds its sum of escape counts to pass_total once at the end.
void render_worker(int worker_index);
