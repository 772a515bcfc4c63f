// A program like the real ones whose kernel miscounts one pixel in the second pass: every
// pixel counts 1, so a pass must total 8 x 600 x 600, and the second pass counts one more.
#include <atomic>

#include "core/tables.h"
#include "run/session/bench_main.h"
#include "run/drive/run_state.h"

namespace {

std::atomic<int> marked_row_renders{0};

std::uint32_t miscounting_row(WorkerScratch&, std::uint32_t* row_pixels, double ci, double, double,
                              const std::uint32_t* colour_lut) {
    for (int j = 0; j < kImageSize; ++j) row_pixels[j] = colour_lut[1];
    // Row 0 of view 3 (its ci is that view's y_min), rendered once per pass; the second time
    // one pixel counts 2.
    if (run_state.view_index == 3 && ci == kViewTable[3].y_min && ++marked_row_renders == 2) return kImageSize + 1;
    return kImageSize;
}

const RowKernel kMiscountingKernel{nullptr, miscounting_row};

constexpr KernelEntry kMiscounting{"miscounting", "miscounting-bench", "MISCOUNTING", 8u * kImageSize * kImageSize,
                                   InstructionSet::X87, ReferenceRule::PerColumn, &kMiscountingKernel};

}  // namespace

int main(int argc, char** argv) { return bench_main(argc, argv, kMiscounting); }
