#pragma once

#if defined(__x86_64__)
// Whether this processor, and the operating system's saving of the wide registers, let a
// program run AVX2 or AVX-512F code. Built for the x86-64 baseline, so it answers on any x86-64.
bool processor_supports_avx2();
bool processor_supports_avx512f();
#elif defined(__aarch64__)
// Whether the processor has SVE and the kernel saves its registers (HWCAP_SVE says both).
// Built for the aarch64 baseline, so it answers on any aarch64.
bool processor_supports_sve();
#endif
