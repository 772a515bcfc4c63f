#pragma once

#include <cstdint>

#include "run/frame_target.h"

// The display operations the run driver calls, over whichever backend open_display chose: the
// window backend where a display is reachable, otherwise the off-screen surface.
void open_display();
FrameTarget lock_frame();
void unlock_frame();
// Gives the display back without a report (used when a run cannot be completed).
void close_display();
// Forms the report text, gives the display back and shows the report; returns once the user
// has dismissed it.
void finish_display(std::uint32_t score, const char* caption);
const char* display_backend_name();
// True when the connection to the display broke during the run or while the report was shown.
bool display_connection_lost();
