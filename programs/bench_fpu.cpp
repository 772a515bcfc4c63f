/*
 * Hands bench_main the scalar kernel and its pass iterations, with no processor check.
 */
#include "core/scalar_row_kernel.h"
#include "run/bench_main.h"
#include "run/report_text.h"

int main(int argc, char** argv) {
    return bench_main(argc, argv, Program{"bench-fpu", kCaptionFpu, &kScalarRowKernel, kScalarKernelPassIterations});
}
