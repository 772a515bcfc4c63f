#include "run/session/bench_main.h"

namespace {

// The program's name and caption; the kernels it runs are the table's own entries.
constexpr KernelEntry kStabilityProgram{"mix",
                                        "bench-stability",
                                        "STABILITY",
                                        kFpuKernel.pass_iterations,
                                        InstructionSet::X87,
                                        ReferenceRule::PerColumn,
                                        &kScalarRowKernel};

}  // namespace

int main(int argc, char** argv) { return stability_main(argc, argv, kStabilityProgram, kKernelTable); }
