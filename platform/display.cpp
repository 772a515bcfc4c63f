#include "platform/display.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/display_backend.h"
#include "platform/offscreen/offscreen_display.h"
#if BENCH_HAVE_SDL
#include "platform/sdl/sdl_display.h"
#endif

namespace {

const DisplayBackend* active = nullptr;

const DisplayBackend& backend() {
    if (active == nullptr) active = &offscreen_display_backend();
    return *active;
}

}  // namespace

void open_display(const char* window_title) {
#if BENCH_HAVE_SDL
    // Only a named display is tried; without one SDL would pick an invisible driver.
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && display[0] != '\0') {
        const char* why = "";
        active = open_sdl_display(window_title, why);
        if (active != nullptr) return;
        std::fprintf(stderr, "%s: note: no window on DISPLAY=%s (%s); drawing off-screen\n",
                     program_invocation_short_name, display, why);
    }
#endif
    active = &offscreen_display_backend();
}

FrameTarget lock_frame() { return backend().lock_frame(); }

void unlock_frame() { backend().unlock_frame(); }

void close_display() { backend().close_display(); }

void show_report(const char* report_text, const char* caption) { backend().show_report(report_text, caption); }

const char* display_backend_name() { return backend().name; }
