#pragma once

#include <cstdint>

#include "core/tables.h"

// What the NEON and the SVE kernels share: a block of lanes, each one pixel of the row, iterated
// in rounds of two checks by the kernel's vector loop, and the row's bookkeeping between those
// loops (a lane that ends takes the row's next column; at the row's end the live lanes move into
// fewer vectors). Each kernel includes this into its own file, with internal linkage, so that
// its copy is built with its own flags.
namespace {

// The count of a lane without a pixel: it never reaches the limit, so only `live` tells.
constexpr std::uint64_t kParkedCount = std::uint64_t{1} << 62;

template <int kMaxLanes>
struct alignas(64) LaneBlock {
    double zr[kMaxLanes];
    double zi[kMaxLanes];
    double cr[kMaxLanes];
    std::uint64_t count[kMaxLanes];  // checks passed so far
    std::uint64_t alive[kMaxLanes];  // all ones while every check has passed
    std::uint64_t live[kMaxLanes];   // all ones while the lane holds a pixel
    std::int32_t column[kMaxLanes];
};

// A vector loop: runs rounds over the first `vectors` vectors of the block until at least one
// live lane has failed a check or passed kMaxIterations of them, and leaves the lanes' state in
// the block.
template <int kMaxLanes>
using RunVectors = void (*)(LaneBlock<kMaxLanes>& block, int vectors, double ci);

template <int kMaxLanes>
void park_lane(LaneBlock<kMaxLanes>& b, int lane) {
    b.zr[lane] = b.zi[lane] = b.cr[lane] = 0.0;
    b.count[lane] = kParkedCount;
    b.alive[lane] = ~std::uint64_t{0};
    b.live[lane] = 0;
    b.column[lane] = -1;
}

// c = step * column + x_min, the product and the sum each rounded to binary64; z0 = c.
template <int kMaxLanes>
void start_lane(LaneBlock<kMaxLanes>& b, int lane, std::int32_t column, double ci, double x_min, double step) {
    const double product = step * static_cast<double>(column);
    const double cr = product + x_min;
    b.zr[lane] = cr;
    b.zi[lane] = ci;
    b.cr[lane] = cr;
    b.count[lane] = 0;
    b.alive[lane] = ~std::uint64_t{0};
    b.live[lane] = ~std::uint64_t{0};
    b.column[lane] = column;
}

template <int kMaxLanes>
void move_lane(LaneBlock<kMaxLanes>& b, int to, int from) {
    b.zr[to] = b.zr[from];
    b.zi[to] = b.zi[from];
    b.cr[to] = b.cr[from];
    b.count[to] = b.count[from];
    b.alive[to] = b.alive[from];
    b.live[to] = b.live[from];
    b.column[to] = b.column[from];
    park_lane(b, from);
}

// Columns 0 .. column_count-1 of a row through `run`, `lanes_per_vector` lanes per vector and
// up to `max_vectors` vectors (lanes_per_vector * max_vectors <= kMaxLanes).
template <int kMaxLanes>
std::uint32_t render_lanes(LaneBlock<kMaxLanes>& b, RunVectors<kMaxLanes> run, int lanes_per_vector, int max_vectors,
                           std::uint32_t* row_pixels, std::int32_t column_count, double ci, double x_min, double step,
                           const std::uint32_t* colour_lut) {
    const int lanes = lanes_per_vector * max_vectors;
    std::int32_t next_column = 0;
    for (int lane = 0; lane < lanes; ++lane) {
        if (next_column < column_count) {
            start_lane(b, lane, next_column++, ci, x_min, step);
        } else {
            park_lane(b, lane);
        }
    }
    int vectors = (next_column + lanes_per_vector - 1) / lanes_per_vector;
    std::uint32_t sum = 0;
    while (vectors > 0) {
        run(b, vectors, ci);
        int live = 0;
        for (int lane = 0; lane < vectors * lanes_per_vector; ++lane) {
            if (b.live[lane] == 0) continue;
            if (b.alive[lane] != 0 && b.count[lane] != kMaxIterations) {
                ++live;
                continue;
            }
            const auto count = static_cast<std::uint32_t>(b.count[lane]);
            row_pixels[b.column[lane]] = colour_lut[count];
            sum += count;
            if (next_column < column_count) {
                start_lane(b, lane, next_column++, ci, x_min, step);
                ++live;
            } else {
                park_lane(b, lane);
            }
        }
        // Past the row's last column, the live lanes move into as few vectors as hold them.
        const int needed = (live + lanes_per_vector - 1) / lanes_per_vector;
        if (next_column == column_count && needed < vectors) {
            int to = 0;
            for (int from = needed * lanes_per_vector; from < vectors * lanes_per_vector; ++from) {
                if (b.live[from] == 0) continue;
                while (b.live[to] != 0) ++to;
                move_lane(b, to, from);
            }
            vectors = needed;
        }
    }
    return sum;
}

}  // namespace
