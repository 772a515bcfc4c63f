/*
 * Steps run_state.view_index down through the views and closes a pass after view 0, taking its
 * total out of the shared state. The index stays at -1 until begin_view() opens the next pass, so
 * the two calls must alternate.
 */
#include "run/drive/pass_cursor.h"

#include <climits>

#include "core/tables.h"
#include "run/drive/run_state.h"

PassCursor::PassCursor(std::uint32_t expected_pass_total) : expected_(expected_pass_total) {
    run_state.view_index = kViewCount - 1;
}

void PassCursor::begin_view() {
    if (run_state.view_index >= 0) return;
    run_state.view_index = kViewCount - 1;
    ++pass_;
}

std::optional<ClosedPass> PassCursor::end_view() {
    if (--run_state.view_index >= 0) return std::nullopt;
    ClosedPass closed;
    closed.number = pass_;
    closed.total = run_state.pass_total.load();
    // Read and clear are separate steps: a worker adding between them would lose its sum, so all
    // must have finished the view.
    run_state.pass_total.store(0);
    // Only a run's five passes are named in a mismatch; the stability run counts its own.
    const int named = pass_ < INT_MAX ? static_cast<int>(pass_) : INT_MAX;
    closed.mismatches = check_pass_totals(std::span<const std::uint32_t>(&closed.total, 1), expected_, named);
    return closed;
}
