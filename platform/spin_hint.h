#pragma once

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Tells the processor that this thread is spinning on a shared variable, so that it yields
// issue slots to its sibling thread and saves power meanwhile.
inline void spin_hint() {
#if defined(__x86_64__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}
