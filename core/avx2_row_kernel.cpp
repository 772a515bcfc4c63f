#include "core/avx2_row_kernel.h"

#include <immintrin.h>

#include <cstdint>

#include "core/tables.h"

// This file alone is built with -mavx2. It defines nothing that another file could share
// (no inline or template code of a header is used here, and nothing runs at start-up), so no
// AVX2 instruction leaves it; the program checks the processor before calling in.
namespace {

constexpr int kMaxVectors = 6;
constexpr int kMaxLanes = 4 * kMaxVectors;
// Ended lanes wait to be refilled until this many have ended (or the row's remaining columns
// would all fit): leaving the pass loop costs far more than a few idle lanes.
constexpr int kRefillAt = 6;
// Two checks per pass: a lane that passes all checks of 1200 passes has its 2400.
constexpr std::int32_t kPassLimit = static_cast<std::int32_t>(kMaxIterations / 2);
constexpr std::int32_t kNoDeadline = 0x7FFFFFFF;

// A pass in which lanes ended for the first time: which lanes (bit 4 * vector + lane) and
// which of all lanes passed the pass's first check.
struct Ending {
    std::int32_t pass;
    std::uint32_t lanes;
    std::uint32_t first_passed;
};

// The lanes of one row on the kernel's own frame. A lane that has ended (its bit in `ended`)
// is ignored by the pass loop and holds c = 0, z = 0 until it is refilled.
struct alignas(32) RowLanes {
    double zr[kMaxVectors][4];
    double zi[kMaxVectors][4];
    double cr[kMaxVectors][4];
    double ci[kMaxVectors][4];
    std::int32_t column[kMaxLanes];
    std::int32_t start[kMaxLanes];  // the pass in which the lane's pixel began
    std::uint32_t ended;
    std::int32_t ending_count;
    Ending endings[kMaxLanes + 1];  // each entry but the last ends a lane, each lane at most once
};

double& lane_of(double (&values)[kMaxVectors][4], int lane) { return values[lane / 4][lane % 4]; }

// Passes over the first W vectors until `leave_at` lanes have ended since entry or the pass
// count reaches `deadline` (the oldest live lane's last pass). Endings are logged without a
// branch; returns the passes done so far.
template <int W>
[[gnu::noinline]] std::int32_t run_passes(RowLanes& l, std::int32_t pass, std::int32_t deadline,
                                          std::int32_t leave_at) {
    constexpr std::uint32_t kAll = (1u << (4 * W)) - 1;
    __m256d zr[W];
    __m256d zi[W];
    for (int w = 0; w < W; ++w) {
        zr[w] = _mm256_load_pd(l.zr[w]);
        zi[w] = _mm256_load_pd(l.zi[w]);
    }
    __m256d two = _mm256_set1_pd(2.0);
    // Hidden from the optimiser, which would otherwise turn the doubling multiply into zi + zi
    // and move work from the multipliers to the adders.
    asm("" : "+x"(two));
    const __m256d bailout = _mm256_set1_pd(kBailout);

    auto iterate = [&](int w) __attribute__((always_inline)) {
        const __m256d t = _mm256_mul_pd(_mm256_mul_pd(two, zi[w]), zr[w]);
        const __m256d zi2 = _mm256_mul_pd(zi[w], zi[w]);
        const __m256d zr2 = _mm256_mul_pd(zr[w], zr[w]);
        const __m256d m = _mm256_add_pd(zi2, zr2);
        const __m256d passed = _mm256_cmp_pd(m, bailout, _CMP_LE_OQ);
        zr[w] = _mm256_add_pd(_mm256_sub_pd(zr2, zi2), _mm256_load_pd(l.cr[w]));
        zi[w] = _mm256_add_pd(_mm256_load_pd(l.ci[w]), t);
        return static_cast<std::uint32_t>(_mm256_movemask_pd(passed));
    };

    std::uint32_t ended = l.ended;
    std::int32_t count = l.ending_count;
    std::int32_t ended_here = 0;
    for (;;) {
        std::uint32_t first = 0;
        for (int w = 0; w < W; ++w) first |= iterate(w) << (4 * w);
        std::uint32_t both = first;
        std::uint32_t second = 0;
        for (int w = 0; w < W; ++w) second |= iterate(w) << (4 * w);
        both &= second;
        const std::uint32_t newly = ~(both | ended) & kAll;
        l.endings[count] = Ending{pass, newly, first};
        count += newly != 0 ? 1 : 0;
        ended |= newly;
        ended_here += __builtin_popcount(newly);
        ++pass;
        if (ended_here >= leave_at || pass == deadline) [[unlikely]] break;
    }
    for (int w = 0; w < W; ++w) {
        _mm256_store_pd(l.zr[w], zr[w]);
        _mm256_store_pd(l.zi[w], zi[w]);
    }
    l.ended = ended;
    l.ending_count = count;
    return pass;
}

std::int32_t run_vectors(int vectors, RowLanes& l, std::int32_t pass, std::int32_t deadline, std::int32_t leave_at) {
    switch (vectors) {
        case 1: return run_passes<1>(l, pass, deadline, leave_at);
        case 2: return run_passes<2>(l, pass, deadline, leave_at);
        case 3: return run_passes<3>(l, pass, deadline, leave_at);
        case 4: return run_passes<4>(l, pass, deadline, leave_at);
        case 5: return run_passes<5>(l, pass, deadline, leave_at);
        default: return run_passes<6>(l, pass, deadline, leave_at);
    }
}

struct Row {
    std::uint32_t* pixels;
    std::int32_t column_count;
    std::int32_t next_column;
    double ci;
    double x_min;
    double step;
    const std::uint32_t* colour_lut;
    std::uint32_t sum;
};

void finish_lane(RowLanes& l, Row& row, int lane, std::uint32_t count) {
    row.pixels[l.column[lane]] = row.colour_lut[count];
    row.sum += count;
    lane_of(l.zr, lane) = 0.0;
    lane_of(l.zi, lane) = 0.0;
    lane_of(l.cr, lane) = 0.0;
    lane_of(l.ci, lane) = 0.0;
    l.ended |= 1u << lane;
}

void start_lane(RowLanes& l, Row& row, int lane, std::int32_t pass) {
    const std::int32_t column = row.next_column++;
    const double product = row.step * static_cast<double>(column);
    const double cr = product + row.x_min;
    lane_of(l.zr, lane) = cr;
    lane_of(l.zi, lane) = row.ci;
    lane_of(l.cr, lane) = cr;
    lane_of(l.ci, lane) = row.ci;
    l.column[lane] = column;
    l.start[lane] = pass;
    l.ended &= ~(1u << lane);
}

// A lane that ended in pass p passed two checks in each pass before p and, in p, the first
// check or none.
void settle_endings(RowLanes& l, Row& row) {
    for (std::int32_t e = 0; e < l.ending_count; ++e) {
        const Ending& ending = l.endings[e];
        for (std::uint32_t lanes = ending.lanes; lanes != 0; lanes &= lanes - 1) {
            const int lane = __builtin_ctz(lanes);
            const std::uint32_t count = 2u * static_cast<std::uint32_t>(ending.pass - l.start[lane]) +
                                        ((ending.first_passed >> lane) & 1u);
            finish_lane(l, row, lane, count);
        }
    }
    l.ending_count = 0;
}

// Moves the live lanes of vectors at and above `vectors` into ended lanes below it.
void compact(RowLanes& l, int vectors) {
    int free_lane = 0;
    for (int lane = 4 * vectors; lane < kMaxLanes; ++lane) {
        if ((l.ended >> lane) & 1u) continue;
        while (((l.ended >> free_lane) & 1u) == 0) ++free_lane;
        lane_of(l.zr, free_lane) = lane_of(l.zr, lane);
        lane_of(l.zi, free_lane) = lane_of(l.zi, lane);
        lane_of(l.cr, free_lane) = lane_of(l.cr, lane);
        lane_of(l.ci, free_lane) = lane_of(l.ci, lane);
        l.column[free_lane] = l.column[lane];
        l.start[free_lane] = l.start[lane];
        l.ended &= ~(1u << free_lane);
        lane_of(l.zr, lane) = 0.0;
        lane_of(l.zi, lane) = 0.0;
        lane_of(l.cr, lane) = 0.0;
        lane_of(l.ci, lane) = 0.0;
        l.ended |= 1u << lane;
    }
}

std::uint32_t render_columns(std::uint32_t* row_pixels, std::int32_t column_count, double ci, double x_min,
                             double step, const std::uint32_t* colour_lut) {
    RowLanes l;
    for (int lane = 0; lane < kMaxLanes; ++lane) {
        lane_of(l.zr, lane) = 0.0;
        lane_of(l.zi, lane) = 0.0;
        lane_of(l.cr, lane) = 0.0;
        lane_of(l.ci, lane) = 0.0;
        l.column[lane] = 0;
        l.start[lane] = 0;
    }
    l.ended = ~0u;
    l.ending_count = 0;
    Row row{row_pixels, column_count, 0, ci, x_min, step, colour_lut, 0};

    std::int32_t pass = 0;
    int vectors = kMaxVectors;
    for (;;) {
        settle_endings(l, row);
        int live = 0;
        for (int lane = 0; lane < kMaxLanes; ++lane) {
            if (((l.ended >> lane) & 1u) == 0) {
                if (pass - l.start[lane] == kPassLimit) {
                    finish_lane(l, row, lane, kMaxIterations);
                } else {
                    ++live;
                }
            }
        }
        const std::int32_t remaining = row.column_count - row.next_column;
        const int idle = 4 * vectors - live;
        if (remaining > 0 && (idle >= kRefillAt || idle >= remaining)) {
            for (int lane = 0; lane < 4 * vectors && row.next_column < row.column_count; ++lane) {
                if ((l.ended >> lane) & 1u) {
                    start_lane(l, row, lane, pass);
                    ++live;
                }
            }
        }
        if (live == 0) break;

        std::int32_t leave_at;
        if (row.next_column < row.column_count) {
            const std::int32_t still = row.column_count - row.next_column;
            leave_at = (still < kRefillAt ? still : kRefillAt) - (4 * vectors - live);
            if (leave_at < 1) leave_at = 1;
        } else {
            const int needed = (live + 3) / 4;
            if (needed < vectors) {
                compact(l, needed);
                vectors = needed;
            }
            // Leave again once the live lanes fit in one vector fewer.
            leave_at = live - 4 * (vectors - 1);
        }
        std::int32_t deadline = kNoDeadline;
        for (int lane = 0; lane < 4 * vectors; ++lane) {
            if (((l.ended >> lane) & 1u) == 0 && l.start[lane] + kPassLimit < deadline) {
                deadline = l.start[lane] + kPassLimit;
            }
        }
        pass = run_vectors(vectors, l, pass, deadline, leave_at);
    }
    return row.sum;
}

std::uint32_t render_row(WorkerScratch&, std::uint32_t* row_pixels, double ci, double x_min, double step,
                         const std::uint32_t* colour_lut) {
    return render_columns(row_pixels, kImageSize, ci, x_min, step, colour_lut);
}

}  // namespace

std::uint32_t avx2_row_kernel(WorkerScratch& scratch, std::uint32_t* row_pixels, double ci, double x_min,
                              double step, const std::uint32_t* colour_lut) {
    return render_row(scratch, row_pixels, ci, x_min, step, colour_lut);
}

std::uint32_t avx2_render_columns(std::uint32_t* row_pixels, std::int32_t column_count, double ci, double x_min,
                                  double step, const std::uint32_t* colour_lut) {
    return render_columns(row_pixels, column_count, ci, x_min, step, colour_lut);
}

constinit const RowKernel kAvx2RowKernel{nullptr, render_row};
