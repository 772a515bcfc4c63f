/*
 * Hands bench_main the vector kernel and its pass iterations, with no processor check.
 */
#include "core/vector_row_kernel.h"
#include "run/bench_main.h"
#include "run/report_text.h"

int main(int argc, char** argv) {
    return bench_main(argc, argv, Program{"bench-sse2", kCaptionSse2, &kVectorRowKernel, kVectorKernelPassIterations});
}
