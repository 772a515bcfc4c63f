#pragma once

#include "platform/frame_target.h"

// What one display backend provides; open_display picks one and the rest of the program only
// sees the display operations of platform/display.h.
struct DisplayBackend {
    const char* name;
    // Returns frame memory of at least 600 lines of 700 pixel words, writable from every
    // thread and valid until unlock_frame.
    FrameTarget (*lock_frame)();
    void (*unlock_frame)();
    // Gives the display back to the desktop (full-screen mode ends, the window is minimised).
    void (*close_display)();
    // Shows the report under its caption and returns when the user has dismissed it.
    void (*show_report)(const char* report_text, const char* caption);
};
