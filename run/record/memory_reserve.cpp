#include "run/record/memory_reserve.h"

#include <errno.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "run/texts/exit_codes.h"

namespace {

std::atomic<bool> ran_short{false};
// Taken by exactly one thread: the stability run's workers may all fail to allocate at once.
std::atomic<void*> reserve{nullptr};

void give_back_reserve() {
    void* const held = reserve.exchange(nullptr);
    ran_short.store(true);
    if (held == nullptr) {
        // Nothing left to give: the allocation throws.
        std::set_new_handler(nullptr);
        return;
    }
    std::free(held);
}

std::terminate_handler terminate_before = nullptr;

[[noreturn]] void out_of_memory_at_start() {
    std::fprintf(stderr, "%s: error: out of memory; no score\n", program_invocation_short_name);
    std::_Exit(kExitNoThreadOrMemory);
}

// 64 KiB, or as much of it as can be had: enough to unwind the record's JSON and to write the
// short record. More would come out of the address space that the workers' stacks need.
void hold_reserve() {
    for (std::size_t size = std::size_t{64} << 10; reserve.load() == nullptr && size >= 4096; size /= 2)
        reserve.store(std::malloc(size));
    std::set_new_handler(give_back_reserve);
    const std::terminate_handler previous = std::set_terminate(out_of_memory_at_start);
    if (previous != out_of_memory_at_start) terminate_before = previous;
}

// Before the other objects of the program are made, which may allocate already.
struct ReserveAtStart {
    ReserveAtStart() { hold_reserve(); }
};
ReserveAtStart reserve_at_start __attribute__((init_priority(101)));

}  // namespace

bool memory_ran_short() { return ran_short.load(); }

void check_memory() {
    if (ran_short.load()) throw std::bad_alloc();
}

void renew_memory_reserve() {
    hold_reserve();
    ran_short.store(false);
}

void runs_begin() { std::set_terminate(terminate_before); }
