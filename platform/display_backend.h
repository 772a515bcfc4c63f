#pragma once

#include "platform/frame_target.h"

// What one display backend provides, as one function table: open_display (platform/display.h)
// picks a backend and the run holds its table.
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
    // True once the connection to the display broke; the run goes on without the screen.
    bool (*connection_lost)();
};
