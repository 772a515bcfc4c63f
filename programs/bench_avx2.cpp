/*
 * Hands bench_main the AVX2 kernel with its pass iterations, a processor check and the text that
 * names bench-sse2 instead.
 */
#include "core/avx2_row_kernel.h"
#include "platform/cpu_features.h"
#include "run/bench_main.h"
#include "run/report_text.h"

int main(int argc, char** argv) {
    return bench_main(argc, argv,
                      Program{"bench-avx2", kCaptionAvx2, &kAvx2RowKernel, kAvx2KernelPassIterations,
                              processor_supports_avx2, "this processor does not support AVX2; run bench-sse2"});
}
