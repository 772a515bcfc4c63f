#pragma once

#include <array>
#include <cstdint>

#include "core/row_counts.h"
#include "core/tables.h"

// The order in which a view's rows are handed out: place -> image row, for every view.
using RowOrder = std::array<std::array<std::int16_t, kImageSize>, kViewCount>;

// Every view's rows from the most iterations to the fewest (ties top row first), so that a
// view's last rows to be handed out are its shortest and its workers end close together.
RowOrder heaviest_rows_first(const RowCounts& counts);
