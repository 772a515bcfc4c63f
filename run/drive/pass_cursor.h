#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "run/drive/result_check.h"

// A pass that has just ended: its number, its total and, where the total is not the kernel's,
// the mismatch (at most one).
struct ClosedPass {
    std::uint64_t number = 0;  // counting from 1
    std::uint32_t total = 0;
    std::vector<PassMismatch> mismatches;
};

// Where a run of views stands, for every driver that renders view by view: the views 7..0 of
// one pass after another in run_state.view_index, and the end of each pass, whose total is
// taken out of run_state.pass_total and checked against the kernel's.
class PassCursor {
public:
    // Pass 1 at view 7.
    explicit PassCursor(std::uint32_t expected_pass_total);

    // Before each view: after the end of a pass, view 7 of the next one.
    void begin_view();
    // After a whole view: the view below it, which after view 0 is -1, the end of the pass.
    std::optional<ClosedPass> end_view();

    // The current pass's total is to be `total` (a mix of kernels whose rules count otherwise).
    void expect(std::uint32_t total) { expected_ = total; }

    // The pass the current view belongs to, counting from 1.
    std::uint64_t pass() const { return pass_; }

private:
    std::uint32_t expected_;
    std::uint64_t pass_ = 1;
};
