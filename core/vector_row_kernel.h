#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/row_kernel.h"

// The pass loops of a group, named by their set of active pairs: bit p is set while pair p is
// iterated. GroupDone, the empty set, is where the counts are read out.
enum class GroupState : std::uint8_t {
    GroupDone = 0,
    Active0 = 1,
    Active1 = 2,
    Active01 = 3,
    Active2 = 4,
    Active02 = 5,
    Active12 = 6,
    Active012 = 7,
};

// How one group ran: every state it entered, in order, and the budget it ended with.
struct GroupTrace {
    std::array<GroupState, 4> states{};
    std::size_t state_count = 0;
    std::uint32_t final_budget = 0;
};

// Forms the per-worker constants from the view's step, once before the worker's first row.
void vector_prepare(WorkerScratch& scratch, double step);

// Six pixels at a time in three two-lane binary64 pairs, with the real parts of each group of
// six built by additions from its first column. Needs vector_prepare with the same step.
std::uint32_t vector_row_kernel(WorkerScratch& scratch, std::uint32_t* row_pixels, double ci,
                                double x_min, double step, const std::uint32_t* colour_lut);

// The group of six pixels starting at `column` (a multiple of 6) of the row, exactly as
// vector_row_kernel renders it: writes row_pixels[column..column+5], returns their sum and, when
// `trace` is given, reports the states and the final budget.
std::uint32_t vector_render_group(WorkerScratch& scratch, std::uint32_t* row_pixels, double ci,
                                  double x_min, double step, std::int32_t column,
                                  const std::uint32_t* colour_lut, GroupTrace* trace);
