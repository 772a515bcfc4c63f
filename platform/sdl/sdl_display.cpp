#include "platform/sdl/sdl_display.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/sdl/box_focus.h"
#include "platform/sdl/helper_thread.h"
#include "platform/sdl/signal_guard.h"

namespace {

constexpr long kRefreshPeriodNs = 16'000'000;
// Under a starved X server one present can take long; the restore on a signal waits for it.
constexpr time_t kRestoreLockWaitSeconds = 5;

constexpr SDL_EventType kInputEvents[] = {
    SDL_KEYDOWN,         SDL_KEYUP,       SDL_TEXTEDITING, SDL_TEXTINPUT,  SDL_MOUSEMOTION,
    SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL, SDL_FINGERDOWN, SDL_FINGERUP,
    SDL_FINGERMOTION,
};

// Every SDL call is made holding this lock, so the main thread, the refresh thread and the
// signal guard's restore never call into SDL at the same time.
pthread_mutex_t sdl_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t refresh_wake;
pthread_t refresh_thread{};
bool refreshing = false;
bool refresh_stop = false;

SDL_Window* window = nullptr;
SDL_Surface* surface = nullptr;
bool video_up = false;
bool full_screen = false;
// Set once the guard has restored the desktop: the process is ending and SDL stays untouched.
bool ending = false;
// Set when the connection to the X server broke; from then on nothing calls SDL's video again.
std::atomic<bool> connection_lost{false};
pid_t display_owner = 0;
// The X display and window under SDL's, for giving the report box the focus.
const char* x_display_name = nullptr;
Window x_window = 0;

char failure[256];

struct Held {
    Held() { pthread_mutex_lock(&sdl_lock); }
    ~Held() { pthread_mutex_unlock(&sdl_lock); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

void leave_full_screen() {
    if (!full_screen || connection_lost.load()) return;
    SDL_SetWindowFullscreen(window, 0);
    full_screen = false;
}

void restore_desktop() {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += kRestoreLockWaitSeconds;
    if (ending || pthread_mutex_timedlock(&sdl_lock, &deadline) != 0) return;
    // The lock stays held: nothing calls SDL again before the process ends.
    ending = true;
    leave_full_screen();
}

// Xlib calls these when the connection breaks; by default it prints a line and exits with 1.
// The run does not need the screen, so it goes on and the program says at its end that the
// display went. A process SDL forked to show the box has a connection of its own: it just ends,
// and its parent sees the box fail.
int on_connection_lost(Display*) {
    if (getpid() != display_owner) _exit(1);
    connection_lost.store(true);
    return 0;
}

void go_on_after_loss(Display*, void*) {
    if (getpid() != display_owner) _exit(1);
}

void watch_connection() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    display_owner = getpid();
    x_display_name = DisplayString(info.info.x11.display);
    x_window = info.info.x11.window;
    XSetIOErrorHandler(on_connection_lost);
    XSetIOErrorExitHandler(info.info.x11.display, go_on_after_loss, nullptr);
}

void note_small_screen() {
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &bounds) != 0) return;
    if (bounds.w >= kScreenWidth && bounds.h >= kScreenHeight) return;
    std::fprintf(stderr, "%s: note: the screen is %dx%d, smaller than the %dx%d window: part of the frame lies "
                         "off-screen (the run and its score are unaffected)\n",
                 program_invocation_short_name, bounds.w, bounds.h, kScreenWidth, kScreenHeight);
}

bool is_xrgb8888(const SDL_Surface* s) {
    const SDL_PixelFormat* format = s->format;
    return format->BytesPerPixel == 4 && format->Amask == 0 && format->Rmask == 0xFF0000 && format->Gmask == 0xFF00 &&
           format->Bmask == 0xFF;
}

// The exclusive mode is taken only when the display offers exactly 800 x 600; SDL would
// otherwise pick a larger mode and the image would not sit where it belongs.
void enter_full_screen() {
    const SDL_DisplayMode wanted{SDL_PIXELFORMAT_XRGB8888, kScreenWidth, kScreenHeight, 0, nullptr};
    SDL_DisplayMode offered{};
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display < 0 || SDL_GetClosestDisplayMode(display, &wanted, &offered) == nullptr) return;
    if (offered.w != kScreenWidth || offered.h != kScreenHeight) return;
    if (SDL_SetWindowDisplayMode(window, &offered) != 0) return;
    full_screen = true;
    if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0) {
        leave_full_screen();
        return;
    }
    const SDL_Surface* s = SDL_GetWindowSurface(window);
    if (s == nullptr || s->w != kScreenWidth || s->h != kScreenHeight) leave_full_screen();
}

void clear_surface() {
    auto* line = static_cast<std::byte*>(surface->pixels);
    for (int y = 0; y < surface->h; ++y, line += surface->pitch) std::memset(line, 0, static_cast<std::size_t>(surface->w) * 4);
}

void shut_down() {
    leave_full_screen();
    if (window != nullptr) SDL_DestroyWindow(window);
    window = nullptr;
    surface = nullptr;
    if (video_up) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_up = false;
}

const char* fail(const char* what) {
    std::snprintf(failure, sizeof failure, "%s: %s", what, SDL_GetError());
    shut_down();
    return failure;
}

const char* open_window(const char* window_title) {
    // Hints before SDL initialises: ask for X11 by name (SDL otherwise falls back to an
    // invisible driver without a word); a shared-memory X image for the surface, with no GL
    // and no threads of SDL's own; and no SDL signal handlers, which would swallow SIGTERM.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail("SDL video did not start");
    video_up = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) {
        SDL_SetError("video driver is %s, not x11", driver == nullptr ? "none" : driver);
        return fail("no X11 video");
    }
    // At 0,0 and never centred: a mode switch keeps the top-left corner, so the window then
    // covers the whole 800 x 600 screen.
    window = SDL_CreateWindow(window_title, 0, 0, kScreenWidth, kScreenHeight,
                              SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
    if (window == nullptr) return fail("no window");
    watch_connection();
    enter_full_screen();
    surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) return fail("no window surface");
    if (!is_xrgb8888(surface) || surface->w < kScreenWidth || surface->h < kScreenHeight) {
        SDL_SetError("window surface is %dx%d %s", surface->w, surface->h,
                     SDL_GetPixelFormatName(surface->format->format));
        return fail("unusable surface");
    }
    clear_surface();
    SDL_UpdateWindowSurface(window);
    if (!full_screen) note_small_screen();
    return nullptr;
}

// Linux has no screen memory that a program writes directly: while the workers draw into the
// surface, this thread shows it at a fixed rate.
void* refresh_main(void*) {
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    Held held;
    while (!refresh_stop) {
        next.tv_nsec += kRefreshPeriodNs;
        if (next.tv_nsec >= 1'000'000'000) {
            next.tv_nsec -= 1'000'000'000;
            ++next.tv_sec;
        }
        if (pthread_cond_timedwait(&refresh_wake, &sdl_lock, &next) != ETIMEDOUT || refresh_stop) continue;
        if (connection_lost.load()) break;
        SDL_UpdateWindowSurface(window);
        // After a long stall, start the period afresh rather than present in a burst.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > next.tv_sec || (now.tv_sec == next.tv_sec && now.tv_nsec > next.tv_nsec)) next = now;
    }
    return nullptr;
}

bool start_refresh_thread() { return start_helper_thread(refresh_thread, refresh_main); }

FrameTarget lock() {
    Held held;
    for (const SDL_EventType type : kInputEvents) SDL_EventState(type, SDL_IGNORE);
    refresh_stop = false;
    refreshing = start_refresh_thread();
    return FrameTarget{static_cast<std::byte*>(surface->pixels), surface->pitch};
}

void unlock() {
    if (refreshing) {
        {
            Held held;
            refresh_stop = true;
            pthread_cond_signal(&refresh_wake);
        }
        pthread_join(refresh_thread, nullptr);
        refreshing = false;
    }
    Held held;
    if (connection_lost.load()) return;
    SDL_UpdateWindowSurface(window);
    // Input that came while the frame was locked is dropped, not delivered late.
    SDL_PumpEvents();
    for (const SDL_EventType type : kInputEvents) SDL_EventState(type, SDL_ENABLE);
}

void close() {
    Held held;
    if (connection_lost.load()) return;
    leave_full_screen();
    SDL_MinimizeWindow(window);
}

// After the box failed: whether it was the connection that broke (reading from it tells).
bool connection_broke() {
    Held held;
    if (!connection_lost.load()) SDL_PumpEvents();
    return connection_lost.load();
}

void show(const char* report_text, const char* caption) {
    if (connection_lost.load()) return;
    int shown = 0;
    {
        // Not under the lock: the box waits for the user, and the desktop mode is back already.
        const BoxFocus focus(x_display_name, caption, x_window);
        shown = SDL_ShowSimpleMessageBox(0, caption, report_text, nullptr);
    }
    if (shown != 0 && !connection_broke()) {
        std::fprintf(stderr, "%s: note: the report box could not be shown (%s); the report is on stdout\n",
                     program_invocation_short_name, SDL_GetError());
    }
}

bool lost() { return connection_lost.load(); }

DisplayBackend backend{"window", lock, unlock, close, show, lost};

}  // namespace

const DisplayBackend* open_sdl_display(const char* window_title, const char*& why) {
    start_signal_guard(restore_desktop);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&refresh_wake, &attributes);
    pthread_condattr_destroy(&attributes);

    Held held;
    why = open_window(window_title);
    if (why != nullptr) return nullptr;
    backend.name = full_screen ? "window (full screen 800x600)" : "window (desktop mode)";
    return &backend;
}
