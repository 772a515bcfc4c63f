#pragma once

#include "run/drive/run_platform.h"

// The fan-out every driver shares: `workers` suspended threads of `routine` (argument: the
// worker's index), pinned to processor_of(j) only when all of them could be created, then
// resumed and joined. Split in two so that a driver can set up shared state, or read its
// clock, between creating and starting them.

// Returns how many were created; `pinned` counts the pins that held, and pin_held[j], where
// given, says whether worker j's did.
template <class ProcessorOf>
int create_and_pin(const RunPlatform& platform, ThreadHandle* handles, int workers, void (*routine)(int),
                   ProcessorOf processor_of, int& pinned, bool* pin_held = nullptr) {
    int created = 0;
    while (created < workers && platform.create_suspended(handles[created], routine, created)) ++created;
    pinned = 0;
    if (created == workers) {
        for (int j = 0; j < workers; ++j) {
            const bool held = platform.pin(handles[j], processor_of(j));
            pinned += held ? 1 : 0;
            if (pin_held != nullptr) pin_held[j] = held;
        }
    }
    return created;
}

inline void start_and_join(const RunPlatform& platform, ThreadHandle* handles, int created) {
    for (int j = 0; j < created; ++j) platform.resume(handles[j]);
    platform.wait_all(handles, created);
    for (int j = 0; j < created; ++j) platform.release(handles[j]);
}
