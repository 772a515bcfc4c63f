#include "platform/display.h"

#include "platform/display_backend.h"
#include "platform/offscreen/offscreen_display.h"
#include "run/report_text.h"

namespace {

const DisplayBackend* active = nullptr;

const DisplayBackend& backend() {
    if (active == nullptr) active = &offscreen_display_backend();
    return *active;
}

}  // namespace

void open_display() { active = &offscreen_display_backend(); }

FrameTarget lock_frame() { return backend().lock_frame(); }

void unlock_frame() { backend().unlock_frame(); }

void close_display() { backend().close_display(); }

void finish_display(std::uint32_t score, const char* caption) {
    format_score(score);
    backend().close_display();
    backend().show_report(report_text(), caption);
}

const char* display_backend_name() { return backend().name; }
