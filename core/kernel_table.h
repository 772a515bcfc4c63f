#pragma once

#include <array>
#include <cstdint>

#include "core/row_kernel.h"

#if defined(__x86_64__)
// What a kernel needs of the processor beyond the x86-64 baseline (x87 and SSE2 are on every
// x86-64 processor).
enum class InstructionSet { X87, Sse2, Avx2, Avx512f };
#elif defined(__aarch64__)
// NEON (Advanced SIMD) is on every aarch64 processor; SVE is not.
enum class InstructionSet { Neon, Sve };
#endif

// How the independent per-pixel reference forms a pixel's real part and orders one iteration,
// so that it derives the counts this kernel must give.
enum class ReferenceRule {
    PerColumn,  // cr = step * column + x_min for every column; the x87 kernel's order
    SixLane,    // cr by the six-lane kernel's group additions; its order
};

// How a program's runs are timed and staffed.
enum class RunDesign {
    // Workers per view (bench-fpu, bench-sse2): sixteen fresh workers for every view, the elapsed
    // milliseconds and each pass total folded to quarters before the division.
    WorkersPerView,
    // Workers per run (bench-avx2, bench-avx512; on aarch64 bench-neon, bench-sve): the workers
    // live for the whole run, which is timed to the microsecond with no fold.
    WorkersPerRun,
};

// One kernel the tree builds, with everything that tells it apart. A program names its entry;
// the tests run over the whole table.
struct KernelEntry {
    const char* name;          // short name, also the tests' parameter name
    const char* program;       // the program that runs it
    const char* caption_word;  // the caption's last word
    // Iterations one pass over the eight views must count (the result check), as the reference
    // derives them under `reference_rule` (a test keeps the two equal).
    std::uint32_t pass_iterations;
    InstructionSet needs;
    ReferenceRule reference_rule;
    const RowKernel* kernel;
    // A kernel that needs more than the x86-64 baseline runs with workers per run unless its entry
    // says otherwise.
#if defined(__x86_64__)
    RunDesign design = needs == InstructionSet::X87 || needs == InstructionSet::Sse2 ? RunDesign::WorkersPerView
                                                                                     : RunDesign::WorkersPerRun;
#else
    RunDesign design = RunDesign::WorkersPerRun;
#endif
};

#if defined(__x86_64__)
// Each kernel's library defines its RowKernel; a program links only its own.
extern const RowKernel kScalarRowKernel;
extern const RowKernel kVectorRowKernel;
extern const RowKernel kAvx2RowKernel;
extern const RowKernel kAvx512RowKernel;

inline constexpr KernelEntry kFpuKernel{
    "fpu", "bench-fpu", "FPU", 996316099, InstructionSet::X87, ReferenceRule::PerColumn, &kScalarRowKernel};
inline constexpr KernelEntry kSse2Kernel{
    "sse2", "bench-sse2", "SSE2", 996289067, InstructionSet::Sse2, ReferenceRule::SixLane, &kVectorRowKernel};

// Beyond the x86-64 baseline: four-lane AVX2 vectors with per-column real parts, so
// the x87 kernel's counts.
inline constexpr KernelEntry kAvx2Kernel{
    "avx2", "bench-avx2", "AVX2", 996316099, InstructionSet::Avx2, ReferenceRule::PerColumn, &kAvx2RowKernel,
    RunDesign::WorkersPerRun};
// The same counts in eight-lane AVX-512F vectors.
inline constexpr KernelEntry kAvx512Kernel{
    "avx512", "bench-avx512", "AVX512", 996316099, InstructionSet::Avx512f, ReferenceRule::PerColumn, &kAvx512RowKernel,
    RunDesign::WorkersPerRun};

// Every kernel, for the tests that run one body over all of them.
inline constexpr std::array kKernelTable{kFpuKernel, kSse2Kernel, kAvx2Kernel, kAvx512Kernel};
// The program that runs on every processor of the family (its name only: a program links only
// its own kernel).
inline constexpr const char* kBaselineProgram = kFpuKernel.program;
#elif defined(__aarch64__)
extern const RowKernel kNeonRowKernel;
extern const RowKernel kSveRowKernel;

// Two-lane binary64 NEON vectors with per-column real parts: the x87 kernel's counts.
inline constexpr KernelEntry kNeonKernel{
    "neon", "bench-neon", "NEON", 996316099, InstructionSet::Neon, ReferenceRule::PerColumn, &kNeonRowKernel};
// The same counts in SVE vectors of whatever length the processor has.
inline constexpr KernelEntry kSveKernel{
    "sve", "bench-sve", "SVE", 996316099, InstructionSet::Sve, ReferenceRule::PerColumn, &kSveRowKernel};

inline constexpr std::array kKernelTable{kNeonKernel, kSveKernel};
inline constexpr const char* kBaselineProgram = kNeonKernel.program;
#endif
