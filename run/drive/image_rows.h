#pragma once

#include <cstdint>

#include "core/tables.h"
#include "platform/frame_target.h"

// The image fills screen columns 100 to 699: 400 bytes into every screen line.
inline constexpr int kImageLeft = 100;

// The first pixel of image row `row`; row * pitch is a signed 32-bit product.
inline std::uint32_t* image_row_pixels(const FrameTarget& frame, std::int32_t row) {
    const std::int32_t line_offset = row * frame.pitch;
    return reinterpret_cast<std::uint32_t*>(frame.base + line_offset + kImageLeft * 4);
}
