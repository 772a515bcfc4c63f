#include "run/session/bench_main.h"

namespace {

// The baseline kernel's entry: the x87 one on x86-64, NEON on aarch64.
#if defined(__x86_64__)
constexpr const KernelEntry& kBaseline = kFpuKernel;
#else
constexpr const KernelEntry& kBaseline = kNeonKernel;
#endif

// The program's name and caption; the kernels it runs are the table's own entries.
constexpr KernelEntry kStabilityProgram{"mix",
                                        "bench-stability",
                                        "STABILITY",
                                        kBaseline.pass_iterations,
                                        kBaseline.needs,
                                        ReferenceRule::PerColumn,
                                        kBaseline.kernel};

}  // namespace

int main(int argc, char** argv) { return stability_main(argc, argv, kStabilityProgram, kKernelTable); }
