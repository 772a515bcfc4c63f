#pragma once

#include <array>
#include <cstdint>

#include "core/kernel_table.h"
#include "core/tables.h"

// The iterations every image row of every view must count under a reference rule, for the
// stability run's check after each row. The table is generated from the independent per-pixel
// reference (tests/tools/generate_row_counts), never from a kernel's output.
using RowCounts = std::array<std::array<std::uint32_t, kImageSize>, kViewCount>;

const RowCounts& row_counts(ReferenceRule rule);
