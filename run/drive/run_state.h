#pragma once

#include <atomic>
#include <cstdint>

#include "core/row_kernel.h"
#include "platform/frame_target.h"
#include "platform/threads.h"
#include "run/drive/run_shape.h"

// The run state shared by the driver and the workers. The driver writes view_index, frame,
// row_kernel and worker_count only while no worker runs; workers change next_row and pass_total only through
// sequentially consistent atomic read-modify-writes.
struct RunState {
    std::int32_t view_index = 0;
    std::atomic<std::int32_t> next_row{0};
    std::atomic<std::uint32_t> pass_total{0};
    std::uint32_t scaled_total = 0;
    ThreadHandle worker_handles[kMaxWorkers];
    // Workers per view: sixteen for the standard score.
    std::int32_t worker_count = kWorkerCount;
    std::uint32_t start_tick = 0;
    FrameTarget frame{};
    // The program's kernel; the worker is written once for all of them.
    const RowKernel* row_kernel = nullptr;
};

extern RunState run_state;
