#pragma once

#include <cstdint>

#if defined(__x86_64__)
// The floating-point state every worker starts with, as on the platform the benchmark was
// defined on: x87 at 53-bit precision, round to nearest, all exceptions masked; SSE round to
// nearest, all masked, no flush-to-zero. Linux starts threads at 64-bit x87 precision, which
// rounds step, ci and the x87 kernel differently, so the thread layer sets this state itself.
inline constexpr std::uint16_t kWorkerX87ControlWord = 0x027F;
inline constexpr std::uint32_t kWorkerMxcsr = 0x1F80;

void enter_worker_fp_state();
std::uint16_t current_x87_control_word();
std::uint32_t current_mxcsr();
#elif defined(__aarch64__)
// On aarch64 the same counts need only binary64 at round to nearest, subnormals kept and NaNs
// propagated: FPCR 0 (no flush-to-zero, no default NaN, no traps). A thread inherits its
// creator's FPCR, so the thread layer sets it for every worker.
inline constexpr std::uint64_t kWorkerFpcr = 0;

void enter_worker_fp_state();
std::uint64_t current_fpcr();
#endif
