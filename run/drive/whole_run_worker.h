#pragma once

#include <cstdint>

#include "core/tables.h"
#include "run/drive/run_shape.h"

// Workers that live for the whole run share one dispenser of row tickets: ticket t is place
// t % 600 of view number t / 600 (0..39, in rendering order) in run_state.row_order. A worker
// claims tickets one at a time and renders a view's row only once every row of the view before
// it is done; the worker that ends a view's last row closes the view (and after every eighth,
// the pass) and lets the next one begin. A worker that falls behind is never waited for: the
// rows it has not claimed go to the others.
inline constexpr std::uint32_t kRunTickets = kPassCount * kViewCount * kImageSize;

// The thread routine. Returns at once when the run was given up.
void whole_run_worker(int worker_index);
