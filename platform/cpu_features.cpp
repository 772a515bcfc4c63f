#include "platform/cpu_features.h"

// GCC's answer comes from CPUID leaf 7 (the AVX2 bit) and from OSXSAVE and XGETBV (the
// operating system saves the YMM state); either missing gives false.
bool processor_supports_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}
