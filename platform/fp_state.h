#pragma once

#include <cstdint>

// The floating-point state every worker starts with, as on the platform the benchmark was
// defined on: x87 at 53-bit precision, round to nearest, all exceptions masked; SSE round to
// nearest, all masked, no flush-to-zero. Linux starts threads at 64-bit x87 precision, which
// rounds step, ci and the x87 kernel differently, so the thread layer sets this state itself.
inline constexpr std::uint16_t kWorkerX87ControlWord = 0x027F;
inline constexpr std::uint32_t kWorkerMxcsr = 0x1F80;

void enter_worker_fp_state();
std::uint16_t current_x87_control_word();
std::uint32_t current_mxcsr();
