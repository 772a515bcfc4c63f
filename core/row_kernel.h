#pragma once

#include <cstddef>
#include <cstdint>

// Private block of one worker on its own stack; a kernel keeps its per-worker constants and
// lane state here. Large enough for the six-lane kernel's scratch, aligned for its vectors.
struct alignas(64) WorkerScratch {
    std::byte bytes[256];
};

// One kernel per program, chosen when the program is built. render_row writes the 600 words
// row_pixels[0..599] with colour_lut[escape count] and returns the sum of the 600 counts.
struct RowKernel {
    // Forms the per-worker constants once, before the worker's first row; may be null.
    void (*prepare)(WorkerScratch& scratch, double step);
    std::uint32_t (*render_row)(WorkerScratch& scratch, std::uint32_t* row_pixels, double ci,
                                double x_min, double step, const std::uint32_t* colour_lut);
};
