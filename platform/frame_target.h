#pragma once

#include <cstddef>
#include <cstdint>

// The display mode the frame memory has: one 32-bit word per pixel.
inline constexpr int kScreenWidth = 800;
inline constexpr int kScreenHeight = 600;

// Where a frame is drawn: lines are always addressed through pitch, never through 800 x 4.
struct FrameTarget {
    std::byte* base = nullptr;
    std::int32_t pitch = 0;
};
