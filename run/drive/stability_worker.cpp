#include "run/drive/stability_worker.h"

#include <algorithm>
#include <array>
#include <new>

#include "run/drive/view_rows.h"

namespace {

// Thrown by a worker that comes back from the kernel to find the watchdog gave up on it.
struct GivenUp {};

#ifndef BENCH_NO_ROW_CHECKS
// --inject-fault: true for the first row this processor renders in the current pass.
bool inject_here(RunState::Stability& state, int processor) {
    if (state.inject_kernel != nullptr && state.inject_kernel != state.kernel_name) return false;
    const auto found = std::find(state.inject.begin(), state.inject.end(), processor);
    if (found == state.inject.end()) return false;
    const auto entry = static_cast<std::size_t>(found - state.inject.begin());
    return state.injected_pass[entry].exchange(state.pass) != state.pass;
}
#endif

// The stability run's rows: drawn into a buffer of the worker's own (no display is open), the
// processor read before and after, the count checked against the table, and the rows of each
// processor counted for the driver. Only a miscount allocates: memory that runs short must not
// end a worker that renders right.
class CheckRow {
public:
    explicit CheckRow(int worker_index)
        : state_(run_state.stability),
          expected_rows_((*state_.row_counts)[static_cast<std::size_t>(run_state.view_index)]),
          light_(state_.light.empty() ? nullptr : &state_.light[static_cast<std::size_t>(worker_index)]),
          watch_(state_.watch[static_cast<std::size_t>(worker_index)]),
          serial_(static_cast<std::uint64_t>(state_.view_serial) << 32) {}

    bool stopping() const {
        return state_.stop.load(std::memory_order_relaxed) ||
               (state_.stop_signal != nullptr && state_.stop_signal() != 0) ||
               (state_.end_by_us != 0 && state_.microseconds() >= state_.end_by_us);
    }

    template <class Render>
    std::uint32_t row([[maybe_unused]] std::int32_t row, const Render& render) {
        if (light_ != nullptr) light_gap();
#ifdef BENCH_NO_ROW_CHECKS
        // The rows still count, on no processor, so that the driver sees each view complete.
        const std::uint32_t count = watched(render);
        count_row(-1);
        return count;
#else
        const int processor = state_.current_processor();
        std::uint32_t count = watched(render);
        const int processor_after = state_.current_processor();
        const bool injected = !state_.inject.empty() && inject_here(state_, processor);
        if (injected) ++count;
        count_row(processor);
        const std::uint32_t expected = expected_rows_[static_cast<std::size_t>(row)];
        if (count != expected) {
            RowMiscount miscount{processor, processor_after, run_state.view_index, row, state_.pass,
                                 expected,  count,           0.0,                  injected};
            miscount.seconds = static_cast<double>(state_.microseconds() - state_.start_us) / 1e6;
            miscount.kernel = state_.kernel_name;
            const std::lock_guard lock(state_.mutex);
            state_.miscounts.push_back(miscount);
            if (state_.on_miscount != nullptr) state_.on_miscount->miscount(miscount);
            if (state_.stop_on_error) state_.stop.store(true);
        }
        return count;
#endif
    }

    // The view's rows by processor, added to the driver's once the worker is done.
    void hand_over_rows() {
        const std::lock_guard lock(state_.mutex);
        state_.rows.insert(state_.rows.end(), rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(entries_));
    }

private:
    // The kernel's call, seen by the watchdog; nothing of the row is kept if it gave up meanwhile.
    template <class Render>
    std::uint32_t watched(const Render& render) {
        const std::uint64_t rows = static_cast<std::uint64_t>(rows_rendered_) << 1;
        watch_.store(serial_ | rows | 1, std::memory_order_release);
        const std::uint32_t count = render(pixels_);
        std::uint64_t in_kernel = serial_ | rows | 1;
        ++rows_rendered_;
        if (!watch_.compare_exchange_strong(in_kernel, serial_ | (rows + 2), std::memory_order_acq_rel)) throw GivenUp{};
        return count;
    }

    // --load light: once a burst's rows are done, the worker idles before the next row, in
    // slices, so that a stop cuts the gap short, each to the gap's end by the clock, so that the
    // late wake-ups of a busy machine do not add up over a gap's slices.
    void light_gap() {
        if (light_->rows_left > 0) {
            --light_->rows_left;
            return;
        }
        const std::uint64_t begin = state_.microseconds();
        const std::uint64_t end = begin + 1000ull * light_->gaps.next_light_gap_ms();
        std::uint64_t now = begin;
        for (; now < end && !stopping(); now = state_.microseconds())
            state_.sleep_ms(static_cast<std::uint32_t>(std::min<std::uint64_t>(20, (end - now + 999) / 1000)));
        state_.idle_us.fetch_add(now - begin, std::memory_order_relaxed);
        state_.light_gaps.fetch_add(1, std::memory_order_relaxed);
        light_->rows_left = light_->gaps.next_light_rows() - 1;
    }

    // A new entry only when the processor changed: never more entries than rows.
    void count_row(int processor) {
        if (entries_ == 0 || rows_[entries_ - 1].processor != processor) rows_[entries_++] = {processor, 0};
        ++rows_[entries_ - 1].rows;
    }

    RunState::Stability& state_;
    const std::array<std::uint32_t, kImageSize>& expected_rows_;
    std::uint32_t pixels_[kImageSize];
    std::array<RowsOnProcessor, kImageSize> rows_;
    std::size_t entries_ = 0;
    RunState::Stability::LightLoad* light_;
    std::atomic<std::uint64_t>& watch_;
    const std::uint64_t serial_;
    std::uint32_t rows_rendered_ = 0;
};

}  // namespace

void stability_worker(int worker_index) {
    CheckRow check(worker_index);
    try {
        const std::uint32_t worker_sum = render_rows(worker_index, check);
        run_state.pass_total.fetch_add(worker_sum, std::memory_order_seq_cst);
        run_state.stability.iterations.fetch_add(worker_sum, std::memory_order_seq_cst);
    } catch (const std::bad_alloc&) {
        // A miscount could not be kept: the run ends at this view, which stays incomplete.
        run_state.stability.out_of_memory.store(true);
        run_state.stability.stop.store(true);
    } catch (const GivenUp&) {
        // The driver has moved on: this view's state is no longer this worker's.
        return;
    }
    check.hand_over_rows();
}
