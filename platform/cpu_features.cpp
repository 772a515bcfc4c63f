#include "platform/cpu_features.h"

// GCC's answer comes from CPUID leaf 7 (the AVX2 bit) and from OSXSAVE and XGETBV (the
// operating system saves the YMM state); either missing gives false.
bool processor_supports_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

// GCC 12's libgcc sets "avx512f" only when OSXSAVE is set, XGETBV's XCR0 has bits 1, 2, 5, 6
// and 7 (SSE, AVX, opmask and both halves of the ZMM state saved by the operating system) and
// CPUID leaf 7 has EBX bit 16.
bool processor_supports_avx512f() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
}
