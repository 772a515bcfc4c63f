#include "run/drive/render_worker.h"

#include "run/drive/image_rows.h"
#include "run/drive/view_rows.h"

RunState run_state;

namespace {

// The standard run's rows: drawn into the frame, nothing else.
struct DrawRow {
    static constexpr bool stopping() { return false; }
    template <class Render>
    std::uint32_t row(std::int32_t row, const Render& render) const {
        return render(image_row_pixels(run_state.frame, row));
    }
};

}  // namespace

void render_worker(int worker_index) {
    DrawRow draw;
    run_state.pass_total.fetch_add(render_rows(worker_index, draw), std::memory_order_seq_cst);
}
