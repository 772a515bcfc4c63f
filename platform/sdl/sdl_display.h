#pragma once

#include "platform/display_backend.h"

// The window backend: one borderless 800 x 600 window titled `window_title` on the X display
// named by DISPLAY, in the exclusive 800 x 600 mode where the display offers exactly that mode,
// its surface presented every 16 ms while the frame is locked. Null when no usable window could be had;
// `why` then says why, in a few words, and nothing of the attempt is left behind but the
// signal guard.
const DisplayBackend* open_sdl_display(const char* window_title, const char*& why);
