#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/display_backend.h"

// An 800 x 600 x 32 surface in static storage; its pitch can be padded (tests do).
inline constexpr std::int32_t kOffscreenDefaultPitch = 800 * 4;
inline constexpr std::int32_t kOffscreenMaxPitch = 1024 * 4;

const DisplayBackend& offscreen_display_backend();
// Sets the pitch of the next lock_frame; values outside 3200..kOffscreenMaxPitch (or not a
// multiple of 4) are refused with false.
bool set_offscreen_pitch(std::int32_t pitch);
// The surface's memory, for reading back what was drawn.
const std::byte* offscreen_pixels();
