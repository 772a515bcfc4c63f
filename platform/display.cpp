/*
 * Picks the drawing backend: a window when SDL is built in and DISPLAY names a display that opens,
 * otherwise the off-screen one.
 */
#include "platform/display.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/offscreen/offscreen_display.h"
#if BENCH_HAVE_SDL
#include "platform/sdl/sdl_display.h"
#endif

const DisplayBackend& open_display([[maybe_unused]] const char* window_title) {
#if BENCH_HAVE_SDL
    // Only a named display is tried; without one SDL would pick an invisible driver.
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && display[0] != '\0') {
        const char* why = "";
        // Null means no window; that costs only a note on stderr, and the run continues
        // off-screen.
        if (const DisplayBackend* window = open_sdl_display(window_title, why)) return *window;
        std::fprintf(stderr, "%s: note: no window on DISPLAY=%s (%s); drawing off-screen\n",
                     program_invocation_short_name, display, why);
    }
#endif
    return offscreen_display_backend();
}
