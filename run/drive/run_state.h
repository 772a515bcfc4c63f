#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/row_counts.h"
#include "core/row_kernel.h"
#include "run/drive/load_gaps.h"
#include "platform/frame_target.h"
#include "platform/threads.h"
#include "run/drive/row_order.h"
#include "run/drive/run_shape.h"
#include "run/drive/stability_outcome.h"

// What a processor's rows came to in one view of the stability run, handed from the workers to
// the driver.
struct RowsOnProcessor {
    int processor = -1;
    std::uint64_t rows = 0;
};

// Who hears of a miscount as soon as a stability worker has found it.
class MiscountListener {
public:
    virtual void miscount(const RowMiscount& miscount) = 0;

protected:
    ~MiscountListener() = default;
};

// The run state shared by the driver and the workers. The driver writes view_index, frame,
// row_kernel and worker_count only while no worker runs; workers change next_row and pass_total only through
// sequentially consistent atomic read-modify-writes. Workers for the whole run take
// row tickets instead (whole_run_worker.h); the worker that ends a view's last row writes view_index,
// pass_totals and the view progress for the next view, then advances views_done, which the
// others wait on.
struct RunState {
    std::int32_t view_index = 0;
    std::atomic<std::int32_t> next_row{0};
    std::atomic<std::uint32_t> pass_total{0};
    std::uint32_t scaled_total = 0;
    ThreadHandle worker_handles[kMaxWorkers];
    // This run's workers (per view or per run); kWorkerCount for the standard score.
    std::int32_t worker_count = kWorkerCount;
    std::uint32_t start_tick = 0;
    FrameTarget frame{};
    // The program's kernel; the worker is written once for all of them.
    const RowKernel* row_kernel = nullptr;

    // Workers for the whole run: the next of the run's 40 x 600 row tickets, the current view's
    // rows done and their sum of counts in one word, the views finished so far (0..40), each
    // pass's total, the order each view's rows are handed out in, and whether the run was given
    // up before it began (not every worker could be created). The counters every row touches
    // have cache lines of their own.
    alignas(64) std::atomic<std::uint32_t> next_ticket{0};
    alignas(64) std::atomic<std::uint64_t> view_progress{0};
    alignas(64) std::atomic<std::uint32_t> views_done{0};
    std::uint32_t pass_totals[kPassCount] = {};
    const RowOrder* row_order = nullptr;
    bool given_up = false;
    // Whether each worker's pin held: only pinned workers spin while they wait for a view.
    bool worker_pinned[kMaxWorkers] = {};
    // The processor each worker index is pinned to, set by the driver before its fan-outs; an
    // index past the end goes to its own number, as the standard run's workers do.
    std::vector<int> worker_pins;
    int pin_of(int worker) const {
        return static_cast<std::size_t>(worker) < worker_pins.size() ? worker_pins[static_cast<std::size_t>(worker)] : worker;
    }

    // What only the stability run's workers use beside the view's own (stability_worker.h). The
    // driver sets the fields above `iterations` while no worker runs; the workers change the
    // atomics, and everything under `mutex` only while holding it.
    struct Stability {
        const RowCounts* row_counts = nullptr;
        std::uint64_t pass = 1;  // the pass the view belongs to, counting from 1
        std::uint64_t start_us = 0;
        std::uint64_t (*microseconds)() = nullptr;
        int (*current_processor)() = nullptr;
        int (*stop_signal)() = nullptr;
        std::uint64_t end_by_us = 0;  // the plan's
        bool stop_on_error = false;
        std::vector<int> inject;  // --inject-fault processors
        // The mix's kernel now rendering (null for one kernel) and the one --inject-fault is
        // limited to (null: any).
        const char* kernel_name = nullptr;
        const char* inject_kernel = nullptr;
        // Per entry of `inject`: the last pass whose first row on that processor had one added.
        std::unique_ptr<std::atomic<std::uint64_t>[]> injected_pass;
        // Told under `mutex` by the worker that found a miscount, before it goes on; may be null.
        MiscountListener* on_miscount = nullptr;
        // --load light: each worker index's sequence and the rows left of its burst, touched
        // only by that index's worker (one at a time: the workers are joined between views);
        // empty under the other loads.
        struct LightLoad {
            LoadGaps gaps;
            std::uint32_t rows_left;
        };
        std::vector<LightLoad> light;
        void (*sleep_ms)(std::uint32_t) = nullptr;

        std::atomic<std::uint64_t> iterations{0};
        std::atomic<bool> stop{false};  // --stop-on-error saw a miscount
        std::atomic<bool> out_of_memory{false};  // a worker's allocation threw
        std::atomic<std::uint64_t> light_gaps{0};
        std::atomic<std::uint64_t> idle_us{0};  // the light gaps' time, all workers' summed
        // The watchdog's view of each worker index: the view's serial (high 32 bits), the rows
        // it has rendered (bits 1 to 31) and whether it is in the kernel (bit 0). The driver
        // gives up on a worker stuck in the kernel by swapping its word for kGivenUp; a worker
        // coming back from the kernel swaps its own word and, finding another, touches nothing
        // shared again. The serial tells a stale worker from a later view's on the same index;
        // neither is ever reset or freed, as a stuck worker may come back in a later run.
        static constexpr std::uint64_t kGivenUp = ~0ull;
        std::uint32_t view_serial = 0;
        std::atomic<std::uint64_t> watch[kMaxWorkers] = {};

        std::mutex mutex;
        std::vector<RowMiscount> miscounts;
        // Of the view being rendered: never more than its rows, and held at that size from the
        // start, so that a worker handing its rows over allocates nothing.
        std::vector<RowsOnProcessor> rows;
    } stability;
};

extern RunState run_state;
