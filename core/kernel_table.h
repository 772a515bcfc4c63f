#pragma once

#include <array>
#include <cstdint>

#include "core/row_kernel.h"

// What a kernel needs of the processor beyond the x86-64 baseline (x87 and SSE2 are on every
// x86-64 processor).
enum class InstructionSet { X87, Sse2, Avx2, Avx512f };

// How the independent per-pixel reference forms a pixel's real part and orders one iteration,
// so that it derives the counts this kernel must give.
enum class ReferenceRule {
    PerColumn,  // cr = step * column + x_min for every column; the x87 kernel's order
    SixLane,    // cr by the six-lane kernel's group additions; its order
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
};

// Each kernel's library defines its RowKernel; a program links only its own.
extern const RowKernel kScalarRowKernel;
extern const RowKernel kVectorRowKernel;
extern const RowKernel kAvx2RowKernel;
extern const RowKernel kAvx512RowKernel;

inline constexpr KernelEntry kFpuKernel{
    "fpu", "bench-fpu", "FPU", 996316099, InstructionSet::X87, ReferenceRule::PerColumn, &kScalarRowKernel};
inline constexpr KernelEntry kSse2Kernel{
    "sse2", "bench-sse2", "SSE2", 996289067, InstructionSet::Sse2, ReferenceRule::SixLane, &kVectorRowKernel};

// Not one of the two classic programs: four-lane AVX2 vectors with per-column real parts, so
// the x87 kernel's counts.
inline constexpr KernelEntry kAvx2Kernel{
    "avx2", "bench-avx2", "AVX2", 996316099, InstructionSet::Avx2, ReferenceRule::PerColumn, &kAvx2RowKernel};
// The same counts in eight-lane AVX-512F vectors.
inline constexpr KernelEntry kAvx512Kernel{"avx512", "bench-avx512", "AVX512", 996316099, InstructionSet::Avx512f,
                                           ReferenceRule::PerColumn, &kAvx512RowKernel};

// Every kernel, for the tests that run one body over all of them.
inline constexpr std::array kKernelTable{kFpuKernel, kSse2Kernel, kAvx2Kernel, kAvx512Kernel};
