#include "run/drive/whole_run_worker.h"

#include <chrono>

#include "core/view_geometry.h"
#include "platform/spin_hint.h"
#include "run/drive/image_rows.h"
#include "run/drive/run_state.h"

namespace {

// view_progress: rows done in the high bits, their sum of counts in the low 42, wide enough
// for 600 rows of any count a kernel can return, so that a wrong kernel gives a wrong total
// (which the result check reports) and never a wrong number of rows.
constexpr int kSumBits = 42;
constexpr std::uint64_t kOneRow = std::uint64_t{1} << kSumBits;
static_assert(std::uint64_t{kImageSize} * 0xFFFFFFFFu < kOneRow);
static_assert(std::uint64_t{kImageSize} < (std::uint64_t{1} << (64 - kSumBits)));

// The view table's index of view number `number` (0..39): each pass renders views 7..0.
std::int32_t view_index_of(std::uint32_t number) {
    return kViewCount - 1 - static_cast<std::int32_t>(number % kViewCount);
}

// Measured on 15 processors: 200 us of spinning gave 2 % more than sleeping at once.
constexpr std::chrono::microseconds kSpinBeforeSleeping{200};

// Waits until every view before view `number` is done. A view's wait is its slowest row's
// last moments, usually microseconds, and waking a sleeping thread can take longer than that:
// a pinned worker spins on the counter for a while before it sleeps. The unpinned ones share
// processors and sleep at once, so that at most one worker per processor spins and none takes
// a processor for long from a worker with a row.
void wait_for_view(std::uint32_t number, bool spins_first) {
    if (run_state.views_done.load() >= number) return;
    if (spins_first) {
        const auto spin_until = std::chrono::steady_clock::now() + kSpinBeforeSleeping;
        for (unsigned spins = 1; run_state.views_done.load() < number; ++spins) {
            spin_hint();
            if (spins % 64 == 0 && std::chrono::steady_clock::now() >= spin_until) break;
        }
    }
    for (std::uint32_t done = run_state.views_done.load(); done < number; done = run_state.views_done.load())
        run_state.views_done.wait(done);
}

// By the worker that ended view `number`'s last row, while every other worker waits for the
// next view or is still to claim a ticket of it.
void close_view(std::uint32_t number, std::uint64_t sum) {
    run_state.pass_totals[number / kViewCount] += static_cast<std::uint32_t>(sum);
    run_state.view_progress.store(0);
    run_state.view_index = view_index_of(number + 1);
    run_state.views_done.store(number + 1);
    run_state.views_done.notify_all();
}

// The next ticket, claimed only once its view has begun, so that a worker that waits, or
// sleeps on a processor another worker is using, holds no row the others need.
std::uint32_t claim_ticket(bool spins_first) {
    std::uint32_t ticket = run_state.next_ticket.load();
    while (ticket < kRunTickets) {
        wait_for_view(ticket / kImageSize, spins_first);
        if (run_state.next_ticket.compare_exchange_weak(ticket, ticket + 1)) break;
    }
    return ticket;
}

}  // namespace

void whole_run_worker(int worker_index) {
    if (run_state.given_up) return;
    const bool spins_first = run_state.worker_pinned[worker_index];
    const RowKernel& kernel = *run_state.row_kernel;
    WorkerScratch scratch;
    std::uint32_t view_number = kRunTickets;  // none yet
    View view{};
    double step = 0.0;
    for (std::uint32_t ticket = claim_ticket(spins_first); ticket < kRunTickets;
         ticket = claim_ticket(spins_first)) {
        const std::uint32_t number = ticket / kImageSize;
        const std::int32_t index = view_index_of(number);
        if (number != view_number) {
            view_number = number;
            view = kViewTable[static_cast<std::size_t>(index)];
            step = view_step(view.x_min, view.x_max);
            if (kernel.prepare != nullptr) kernel.prepare(scratch, step);
        }
        const std::int32_t row =
            (*run_state.row_order)[static_cast<std::size_t>(index)][ticket % kImageSize];
        const std::uint32_t count = kernel.render_row(scratch, image_row_pixels(run_state.frame, row),
                                                      row_ci(step, row, view.y_min), view.x_min, step,
                                                      ColourLut.data());
        const std::uint64_t progress = run_state.view_progress.fetch_add(kOneRow + count) + kOneRow + count;
        if (progress >> kSumBits == kImageSize) close_view(number, progress & (kOneRow - 1));
    }
}
