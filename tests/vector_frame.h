#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

#include "core/row_kernel.h"
#include "core/tables.h"
#include "core/vector_row_kernel.h"
#include "platform/fp_state.h"
#include "run/render_worker.h"

// Pixel words equal to their escape counts, so rendered pixels read back as counts.
inline std::vector<std::uint32_t> identity_lut() {
    std::vector<std::uint32_t> lut(kMaxIterations + 1);
    std::iota(lut.begin(), lut.end(), 0u);
    return lut;
}

struct RenderedView {
    std::vector<std::uint32_t> pixels;  // row-major, 600 x 600
    std::vector<std::uint32_t> row_sums;
};

// Every row of a view through kVectorRowKernel as the workers call it, spread over a few threads
// that each start in the workers' floating-point state and keep their own scratch.
inline RenderedView render_view(int view_index, const std::uint32_t* colour_lut) {
    const View view = kViewTable[static_cast<std::size_t>(view_index)];
    RenderedView result{std::vector<std::uint32_t>(static_cast<std::size_t>(kImageSize) * kImageSize),
                        std::vector<std::uint32_t>(kImageSize)};
    const int thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    std::vector<std::thread> threads;
    for (int first_row = 0; first_row < thread_count; ++first_row) {
        threads.emplace_back([&, first_row] {
            enter_worker_fp_state();
            const double step = view_step(view.x_min, view.x_max);
            WorkerScratch scratch;
            kVectorRowKernel.prepare(scratch, step);
            for (std::int32_t row = first_row; row < kImageSize; row += thread_count) {
                std::uint32_t* row_pixels = result.pixels.data() + static_cast<std::size_t>(row) * kImageSize;
                result.row_sums[static_cast<std::size_t>(row)] = kVectorRowKernel.render_row(
                    scratch, row_pixels, row_ci(step, row, view.y_min), view.x_min, step, colour_lut);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    return result;
}
