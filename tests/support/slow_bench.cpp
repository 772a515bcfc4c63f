// bench-sse2's kernel made slow: each row sleeps 40 ms after its counts, so that one view of
// sixteen workers takes over a second and a run's time ends well inside a view.
#include <unistd.h>

#include "run/session/bench_main.h"

namespace {

std::uint32_t slow_row(WorkerScratch& scratch, std::uint32_t* row_pixels, double ci, double x_min, double step,
                       const std::uint32_t* colour_lut) {
    const std::uint32_t count = kVectorRowKernel.render_row(scratch, row_pixels, ci, x_min, step, colour_lut);
    usleep(40'000);
    return count;
}

void slow_prepare(WorkerScratch& scratch, double step) {
    if (kVectorRowKernel.prepare != nullptr) kVectorRowKernel.prepare(scratch, step);
}

const RowKernel kSlowKernel{slow_prepare, slow_row};

constexpr KernelEntry kSlow{"sse2", "slow-bench", "SSE2", kSse2Kernel.pass_iterations, kSse2Kernel.needs,
                            kSse2Kernel.reference_rule, &kSlowKernel};

}  // namespace

int main(int argc, char** argv) { return bench_main(argc, argv, kSlow); }
