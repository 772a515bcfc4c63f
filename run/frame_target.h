#pragma once

#include <cstddef>
#include <cstdint>

#include "core/tables.h"

// Where a frame is drawn: lines are always addressed through pitch, never through 800 x 4.
struct FrameTarget {
    std::byte* base = nullptr;
    std::int32_t pitch = 0;
};

// The image starts kImageLeft pixels into screen line `row`; row * pitch is a signed 32-bit product.
inline std::uint32_t* image_row_pixels(const FrameTarget& frame, std::int32_t row) {
    const std::int32_t line_offset = row * frame.pitch;
    return reinterpret_cast<std::uint32_t*>(frame.base + line_offset + kImageLeft * 4);
}
