#include "run/drive/render_worker.h"

#include "core/tables.h"
#include "core/view_geometry.h"
#include "run/drive/image_rows.h"
#include "run/drive/run_shape.h"
#include "run/drive/run_state.h"

RunState run_state;

std::int32_t claim_row() { return run_state.next_row.fetch_add(1, std::memory_order_seq_cst) + 1; }

namespace {

// Row worker_index, then claimed rows of the view in run_state.view_index; their sum of counts.
std::uint32_t render_rows(int worker_index) {
    const View view = kViewTable[static_cast<std::size_t>(run_state.view_index)];
    const double step = view_step(view.x_min, view.x_max);
    const RowKernel& kernel = *run_state.row_kernel;
    WorkerScratch scratch;
    if (kernel.prepare != nullptr) kernel.prepare(scratch, step);

    std::uint32_t worker_sum = 0;
    for (std::int32_t row = worker_index; row < kImageSize; row = claim_row()) {
        std::uint32_t* row_pixels = image_row_pixels(run_state.frame, row);
        const double ci = row_ci(step, row, view.y_min);
        worker_sum += kernel.render_row(scratch, row_pixels, ci, view.x_min, step, ColourLut.data());
    }
    return worker_sum;
}

// The last worker out of view `view_number` (0..39, in rendering order): closes a pass after its
// eighth view and sets up the next view before the others may start it.
void leave_last(std::uint32_t view_number) {
    const std::uint32_t next = view_number + 1;
    if (next % kViewCount == 0) run_state.pass_totals[view_number / kViewCount] = run_state.pass_total.exchange(0);
    run_state.view_index = kViewCount - 1 - static_cast<std::int32_t>(next % kViewCount);
    run_state.next_row.store(run_state.worker_count - 1);
    run_state.workers_in_view.store(run_state.worker_count);
    run_state.views_done.store(next);
    run_state.views_done.notify_all();
}

}  // namespace

void render_worker(int worker_index) {
    run_state.pass_total.fetch_add(render_rows(worker_index), std::memory_order_seq_cst);
}

void run_worker(int worker_index) {
    if (run_state.given_up) return;
    for (std::uint32_t view_number = 0; view_number < kPassCount * kViewCount; ++view_number) {
        for (std::uint32_t done = run_state.views_done.load(); done != view_number; done = run_state.views_done.load())
            run_state.views_done.wait(done);
        run_state.pass_total.fetch_add(render_rows(worker_index));
        if (run_state.workers_in_view.fetch_sub(1) == 1) leave_last(view_number);
    }
}
