#pragma once

#include "platform/display_backend.h"

// Chooses the display for a run: the window backend where a display is reachable, otherwise
// the off-screen surface. The run holds the table it returns for as long as it draws; the
// display is handed finished texts and formats nothing.
const DisplayBackend& open_display(const char* window_title);
