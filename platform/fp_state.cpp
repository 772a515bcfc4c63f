/*
 * Sets and reads the x87 control word and MXCSR of the calling thread. fldcw and ldmxcsr take a
 * memory operand, so the constants are copied to locals.
 */
#include "platform/fp_state.h"

void enter_worker_fp_state() {
    const std::uint16_t control_word = kWorkerX87ControlWord;
    const std::uint32_t mxcsr = kWorkerMxcsr;
    asm volatile("fldcw %0" : : "m"(control_word));
    asm volatile("ldmxcsr %0" : : "m"(mxcsr));
}

std::uint16_t current_x87_control_word() {
    std::uint16_t control_word = 0;
    asm volatile("fnstcw %0" : "=m"(control_word));
    return control_word;
}

std::uint32_t current_mxcsr() {
    std::uint32_t mxcsr = 0;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    return mxcsr;
}
