/*
 * Recomputes escape counts one pixel at a time in double arithmetic, under two rules that round a
 * column's real part differently. view_counts derives the step, then samples and iterates c for
 * each pixel on a pool of threads. table_view_counts keeps such results behind a mutex, and
 * table_pass_sum adds up the kept counts, while view_sum computes its view afresh on each call.
 */
#include "tests/reference/escape_reference.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numeric>
#include <thread>
#include <utility>

namespace reference {

// fabs keeps the step positive when x_max lies below x_min; columns still run upward from x_min.
double step_of(const View& view) {
    return std::fabs(view.x_max - view.x_min) / static_cast<double>(kImageSize);
}

double ci_of(double step, int row, double y_min) {
    const double product = step * static_cast<double>(row);
    return product + y_min;
}

double real_part(Rule rule, const View& view, double step, int column) {
    if (rule == Rule::PerColumn) {
        const double product = step * static_cast<double>(column);
        return product + view.x_min;
    }
    // Six-lane: the group's first column by the per-column rule, the other five lanes by the
    // chain of additions pair0 = (gx, gx) + (0, step), pair1 = pair0 + 2step, pair2 = pair1 + 2step.
    const int first = column - column % 6;
    const double product = step * static_cast<double>(first);
    const double group_x = product + view.x_min;
    const double two_step = step + step;
    const int lane = column % 2;  // lane within the pair
    const int pair = (column % 6) / 2;
    double cr = group_x + (lane == 0 ? 0.0 : step);
    // Column 11 has first = 6, lane 1 and pair 2, so two_step is added twice to group_x + step.
    // Each addition rounds; adding pair * two_step at once could land an ulp away and change a
    // count.
    for (int p = 0; p < pair; ++p) cr = cr + two_step;
    return cr;
}

namespace {

// z starts at c, not 0, so a point outside from the start counts 0: cr = 3 gives m = 9 at the
// first check.
std::uint32_t per_column_count(double cr, double ci) {
    double zr = cr;
    double zi = ci;
    std::uint32_t count = 0;
    while (count < kMaxIterations) {
        const double a = zr * zr;
        const double b = zi * zi;
        const double p = zr * zi;
        const double m = a + b;
        const double d = p + p;
        const double s = a - b;
        if (m > kBailout) break;  // equality and NaN stay in
        // d and s were both taken from the old z, so zi can be overwritten before zr.
        zi = d + ci;
        zr = s + cr;
        ++count;
    }
    return count;
}

std::uint32_t six_lane_count(double cr, double ci) {
    double zr = cr;
    double zi = ci;
    std::uint32_t count = 0;
    while (count < kMaxIterations) {
        const double t = (2.0 * zi) * zr;
        const double zi2 = zi * zi;
        const double zr2 = zr * zr;
        const double m = zi2 + zr2;
        if (!(m <= kBailout)) break;  // the check passes on <= 4.0; NaN fails
        zr = (zr2 - zi2) + cr;
        zi = ci + t;
        ++count;
    }
    return count;
}

}  // namespace

std::uint32_t escape_count(Rule rule, double cr, double ci) {
    return rule == Rule::PerColumn ? per_column_count(cr, ci) : six_lane_count(cr, ci);
}

std::vector<std::uint32_t> view_counts(Rule rule, const View& view) {
    constexpr int kSize = kImageSize;
    std::vector<std::uint32_t> counts(static_cast<std::size_t>(kSize) * kSize);
    const double step = step_of(view);

    // Rows are dealt round-robin; each row is written by exactly one thread.
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    // With 4 threads, worker 1 takes rows 1, 5, 9 up to 597. No two workers touch the same
    // element, so counts needs no lock.
    auto work = [&](unsigned first_row) {
        for (int row = static_cast<int>(first_row); row < kSize; row += static_cast<int>(threads)) {
            const double ci = ci_of(step, row, view.y_min);
            for (int column = 0; column < kSize; ++column) {
                const double cr = real_part(rule, view, step, column);
                counts[static_cast<std::size_t>(row) * kSize + column] = escape_count(rule, cr, ci);
            }
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work, t);
    // The workers hold references to counts and step, so they must all end before this function
    // returns.
    for (auto& thread : pool) thread.join();
    return counts;
}

std::uint64_t view_sum(Rule rule, const View& view) {
    const auto counts = view_counts(rule, view);
    return std::accumulate(counts.begin(), counts.end(), std::uint64_t{0});
}

const std::vector<std::uint32_t>& table_view_counts(Rule rule, int view_index) {
    static std::mutex mutex;
    static std::map<std::pair<Rule, int>, std::vector<std::uint32_t>> kept;
    const std::lock_guard lock(mutex);
    auto [entry, added] = kept.try_emplace({rule, view_index});
    if (added) entry->second = view_counts(rule, kViewTable[static_cast<std::size_t>(view_index)]);
    // Map nodes do not move on later insertions, so the reference stays valid after the lock is
    // released.
    return entry->second;
}

std::uint64_t table_pass_sum(Rule rule) {
    std::uint64_t sum = 0;
    for (int view = 0; view < kViewCount; ++view) {
        const std::vector<std::uint32_t>& counts = table_view_counts(rule, view);
        // The 64-bit start value matters: eight views of 360,000 pixels at 2400 each reach
        // 6,912,000,000, beyond 32 bits.
        sum = std::accumulate(counts.begin(), counts.end(), sum);
    }
    return sum;
}

}  // namespace reference
