#pragma once

#include <cstdint>

#include "core/tables.h"
#include "core/view_geometry.h"
#include "run/drive/render_worker.h"
#include "run/drive/run_state.h"

// One worker's part of the view in run_state.view_index: row worker_index, then claimed rows
// until a claim yields 600 or more or the hook says stop; returns their sum of counts.
//
// The hook is chosen at compile time, so that the standard worker's loop holds nothing but
// the drawing: `hook.row(row, render)` renders row `row` by calling render(row_pixels), which
// runs the kernel into those 600 words and returns the count, and gives back the count to
// add; `hook.stopping()` is read before every claim.
template <class RowHook>
std::uint32_t render_rows(int worker_index, RowHook& hook) {
    const View view = kViewTable[static_cast<std::size_t>(run_state.view_index)];
    const double step = view_step(view.x_min, view.x_max);
    const RowKernel& kernel = *run_state.row_kernel;
    WorkerScratch scratch;
    if (kernel.prepare != nullptr) kernel.prepare(scratch, step);

    std::uint32_t worker_sum = 0;
    for (std::int32_t row = worker_index; row < kImageSize && !hook.stopping(); row = claim_row()) {
        const auto render = [&](std::uint32_t* row_pixels) {
            const double ci = row_ci(step, row, view.y_min);
            return kernel.render_row(scratch, row_pixels, ci, view.x_min, step, ColourLut.data());
        };
        worker_sum += hook.row(row, render);
    }
    return worker_sum;
}
