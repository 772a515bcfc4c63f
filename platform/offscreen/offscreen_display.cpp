#include "platform/offscreen/offscreen_display.h"

namespace {

alignas(64) std::byte surface[static_cast<std::size_t>(kOffscreenMaxPitch) * kScreenHeight];
std::int32_t pitch = kOffscreenDefaultPitch;

FrameTarget lock() { return FrameTarget{surface, pitch}; }

void unlock() {}

void close() {}

// Off-screen there is nothing to show the report in; it is on stdout already.
void show(const char*, const char*) {}

const DisplayBackend backend{"offscreen", lock, unlock, close, show};

}  // namespace

const DisplayBackend& offscreen_display_backend() { return backend; }

bool set_offscreen_pitch(std::int32_t new_pitch) {
    if (new_pitch < kScreenWidth * 4 || new_pitch > kOffscreenMaxPitch || new_pitch % 4 != 0) return false;
    pitch = new_pitch;
    return true;
}

const std::byte* offscreen_pixels() { return surface; }
