#include "run/drive/run_worker.h"

#include <immintrin.h>

#include <chrono>

#include "core/view_geometry.h"
#include "run/drive/image_rows.h"
#include "run/drive/run_state.h"

namespace {

// view_progress: rows done in the high bits, their sum of counts in the low 40.
constexpr int kSumBits = 40;
constexpr std::uint64_t kOneRow = std::uint64_t{1} << kSumBits;

// The view table's index of view number `number` (0..39): each pass renders views 7..0.
std::int32_t view_index_of(std::uint32_t number) {
    return kViewCount - 1 - static_cast<std::int32_t>(number % kViewCount);
}

// Measured here: 200 us of spinning gave 2 % more than sleeping at once; spinning longer
// would only take a shared processor from a worker that has a row to render.
constexpr std::chrono::microseconds kSpinBeforeSleeping{200};

// Waits until every view before view `number` is done. A view's wait is its slowest row's
// last moments, usually microseconds: the worker spins on the counter for a while rather than
// sleep at once, since waking a sleeping thread can take longer than that.
void wait_for_view(std::uint32_t number) {
    if (run_state.views_done.load() >= number) return;
    const auto spin_until = std::chrono::steady_clock::now() + kSpinBeforeSleeping;
    for (unsigned spins = 1; run_state.views_done.load() < number; ++spins) {
        _mm_pause();
        if (spins % 64 == 0 && std::chrono::steady_clock::now() >= spin_until) break;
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
std::uint32_t claim_ticket() {
    std::uint32_t ticket = run_state.next_ticket.load();
    while (ticket < kRunTickets) {
        wait_for_view(ticket / kImageSize);
        if (run_state.next_ticket.compare_exchange_weak(ticket, ticket + 1)) break;
    }
    return ticket;
}

}  // namespace

void run_worker(int) {
    if (run_state.given_up) return;
    const RowKernel& kernel = *run_state.row_kernel;
    WorkerScratch scratch;
    std::uint32_t view_number = kRunTickets;  // none yet
    View view{};
    double step = 0.0;
    for (std::uint32_t ticket = claim_ticket(); ticket < kRunTickets; ticket = claim_ticket()) {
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
