#pragma once

#include <atomic>

#include "run/drive/fan_out.h"
#include "run/drive/run_state.h"

// One view over run_state: run_state.worker_count fresh workers of `routine`, worker j pinned
// to processor_of(j), the row dispenser set after they are created and before they start, and
// all of them joined. False when not all could be created (those that were are still run to
// their end and joined); `pinned` receives how many pins held, and pin_held[j], where given,
// whether worker j's did.
template <class ProcessorOf>
bool run_view(const RunPlatform& platform, void (*routine)(int), ProcessorOf processor_of, int& pinned,
              bool* pin_held = nullptr) {
    const int created = create_and_pin(platform, run_state.worker_handles, run_state.worker_count, routine,
                                       processor_of, pinned, pin_held);
    run_state.next_row.store(run_state.worker_count - 1, std::memory_order_relaxed);
    start_and_join(platform, run_state.worker_handles, created);
    return created == run_state.worker_count;
}
