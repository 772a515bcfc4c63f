#include "platform/offscreen/offscreen_display.h"

#include <cstdio>

#include "core/tables.h"

namespace {

alignas(64) std::byte surface[static_cast<std::size_t>(kOffscreenMaxPitch) * kScreenHeight];
std::int32_t pitch = kOffscreenDefaultPitch;

FrameTarget lock() { return FrameTarget{surface, pitch}; }

void unlock() {}

void close() {}

void show(const char* report_text, const char* caption) {
    std::printf("%s\n%s\n", caption, report_text);
    std::fflush(stdout);
}

bool lost() { return false; }

const DisplayBackend backend{"offscreen", lock, unlock, close, show, lost};

}  // namespace

const DisplayBackend& offscreen_display_backend() { return backend; }

bool set_offscreen_pitch(std::int32_t new_pitch) {
    if (new_pitch < kScreenWidth * 4 || new_pitch > kOffscreenMaxPitch || new_pitch % 4 != 0) return false;
    pitch = new_pitch;
    return true;
}

const std::byte* offscreen_pixels() { return surface; }

std::int32_t offscreen_pitch() { return pitch; }
