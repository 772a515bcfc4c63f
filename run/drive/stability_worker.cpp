#include "run/drive/stability_worker.h"

#include <algorithm>

#include "core/tables.h"
#include "core/view_geometry.h"

StabilityState stability_state;

namespace {

bool stopping(const StabilityState& state) {
    return state.stop.load(std::memory_order_relaxed) || (state.stop_signal != nullptr && state.stop_signal() != 0);
}

// --inject-fault: true for the first row this processor renders in the current pass.
bool inject_here(StabilityState& state, int processor) {
    const auto found = std::find(state.inject.begin(), state.inject.end(), processor);
    if (found == state.inject.end()) return false;
    const auto entry = static_cast<std::size_t>(found - state.inject.begin());
    return state.injected_pass[entry].exchange(state.pass) != state.pass;
}

void count_row(std::vector<RowsOnProcessor>& rows, int processor) {
    if (rows.empty() || rows.back().processor != processor) rows.push_back({processor, 0});
    ++rows.back().rows;
}

}  // namespace

void stability_worker(int worker_index) {
    StabilityState& state = stability_state;
    const View view = kViewTable[static_cast<std::size_t>(state.view_index)];
    const double step = view_step(view.x_min, view.x_max);
    const RowKernel& kernel = *state.row_kernel;
    const auto& expected_rows = (*state.row_counts)[static_cast<std::size_t>(state.view_index)];
    WorkerScratch scratch;
    if (kernel.prepare != nullptr) kernel.prepare(scratch, step);
    std::uint32_t pixels[kImageSize];
    std::vector<RowsOnProcessor> rows;

    std::uint32_t worker_sum = 0;
    for (std::int32_t row = worker_index; row < kImageSize && !stopping(state);
         row = state.next_row.fetch_add(1, std::memory_order_seq_cst) + 1) {
#ifdef BENCH_NO_ROW_CHECKS
        // The rows still count, on no processor, so that the driver sees each view complete.
        worker_sum += kernel.render_row(scratch, pixels, row_ci(step, row, view.y_min), view.x_min, step, ColourLut.data());
        count_row(rows, -1);
        continue;
#endif
        const int processor = state.current_processor();
        std::uint32_t count = kernel.render_row(scratch, pixels, row_ci(step, row, view.y_min), view.x_min, step,
                                                ColourLut.data());
        const int processor_after = state.current_processor();
        const bool injected = !state.inject.empty() && inject_here(state, processor);
        if (injected) ++count;
        count_row(rows, processor);
        worker_sum += count;
        const std::uint32_t expected = expected_rows[static_cast<std::size_t>(row)];
        if (count == expected) continue;

        RowMiscount miscount{processor,       processor_after, state.view_index, row,     state.pass,
                             expected,        count,           0.0,              injected};
        miscount.seconds = static_cast<double>(state.microseconds() - state.start_us) / 1e6;
        const std::lock_guard lock(state.mutex);
        state.miscounts.push_back(miscount);
        if (state.on_miscount) state.on_miscount(miscount);
        if (state.stop_on_error) state.stop.store(true);
    }
    state.pass_total.fetch_add(worker_sum, std::memory_order_seq_cst);
    state.iterations.fetch_add(worker_sum, std::memory_order_seq_cst);
    const std::lock_guard lock(state.mutex);
    state.rows.insert(state.rows.end(), rows.begin(), rows.end());
}
