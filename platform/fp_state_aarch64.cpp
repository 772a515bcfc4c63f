/*
 * Sets and reads the calling thread's FPCR, which moves through a general register.
 */
#include "platform/fp_state.h"

void enter_worker_fp_state() {
    const std::uint64_t fpcr = kWorkerFpcr;
    asm volatile("msr fpcr, %0" : : "r"(fpcr));
}

std::uint64_t current_fpcr() {
    std::uint64_t fpcr = 0;
    asm volatile("mrs %0, fpcr" : "=r"(fpcr));
    return fpcr;
}
