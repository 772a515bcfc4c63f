/*
 * Ranks each view's rows independently by sorting row numbers, with the counts serving only as
 * keys.
 */
#include "run/drive/row_order.h"

#include <algorithm>
#include <numeric>

RowOrder heaviest_rows_first(const RowCounts& counts) {
    RowOrder order{};
    for (std::size_t view = 0; view < counts.size(); ++view) {
        auto& rows = order[view];
        std::iota(rows.begin(), rows.end(), std::int16_t{0});
        const auto& count = counts[view];
        // Equal counts keep iota's ascending order only because this sort is stable.
        std::stable_sort(rows.begin(), rows.end(), [&](std::int16_t a, std::int16_t b) {
            return count[static_cast<std::size_t>(a)] > count[static_cast<std::size_t>(b)];
        });
    }
    return order;
}
