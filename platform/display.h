#pragma once

#include "platform/frame_target.h"

// The display operations the run driver calls, over whichever backend open_display chose: the
// window backend where a display is reachable, otherwise the off-screen surface. The display
// is handed finished texts; it formats nothing.
void open_display(const char* window_title);
FrameTarget lock_frame();
void unlock_frame();
// Gives the display back to the desktop (full-screen mode ends, the window is minimised).
void close_display();
// Shows the report under its caption where the backend has a way to, and returns once the
// user has dismissed it; the off-screen surface has none.
void show_report(const char* report_text, const char* caption);
const char* display_backend_name();
