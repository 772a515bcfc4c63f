#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/row_counts.h"
#include "core/row_kernel.h"
#include "platform/threads.h"
#include "run/drive/run_shape.h"
#include "run/drive/stability_outcome.h"

// What a processor's rows came to in one view, handed from the workers to the driver.
struct RowsOnProcessor {
    int processor = -1;
    std::uint64_t rows = 0;
};

// The record shared by the stability driver and its workers. The driver sets the fields above
// `next_row` while no worker runs; the workers change the atomics, and everything under `mutex`
// only while holding it.
struct StabilityState {
    const RowKernel* row_kernel = nullptr;
    const RowCounts* row_counts = nullptr;
    int view_index = 0;
    std::uint64_t pass = 1;
    int worker_count = 1;
    std::uint64_t start_us = 0;
    std::uint64_t (*microseconds)() = nullptr;
    int (*current_processor)() = nullptr;
    int (*stop_signal)() = nullptr;
    bool stop_on_error = false;
    std::vector<int> inject;  // --inject-fault processors
    // Per entry of `inject`: the last pass whose first row on that processor had one added.
    std::unique_ptr<std::atomic<std::uint64_t>[]> injected_pass;
    // Called under `mutex` by the worker that found a miscount, before it goes on.
    std::function<void(const RowMiscount&)> on_miscount;

    std::atomic<std::int32_t> next_row{0};
    std::atomic<std::uint32_t> pass_total{0};
    std::atomic<std::uint64_t> iterations{0};
    std::atomic<bool> stop{false};  // --stop-on-error saw a miscount

    std::mutex mutex;
    std::vector<RowMiscount> miscounts;
    std::vector<RowsOnProcessor> rows;  // of the view being rendered

    ThreadHandle worker_handles[kMaxWorkers];
};

extern StabilityState stability_state;

// The thread routine: renders row worker_index, then claimed rows, like the standard worker,
// and checks each row's count against the table as soon as the kernel returns it (one compare
// per row, outside the kernel). Stops claiming rows once a stop signal came or, with
// --stop-on-error, a miscount was seen.
void stability_worker(int worker_index);
