#pragma once

#include <cstdint>
#include <vector>

#include "core/row_kernel.h"

// The image of one view as the programs draw it: the real workers, row dispenser and
// `kernel`, drawn into the off-screen surface. 600 x 600 words, row by row.
std::vector<std::uint32_t> render_reference_view(const RowKernel& kernel, int view_index);
