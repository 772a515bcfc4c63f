#include "platform/sdl/box_focus.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <string>

#include "platform/sdl/helper_thread.h"

namespace {

// One box at a time: the watcher's state is the process's.
Display* connection = nullptr;
std::string box_caption;
Window own_window = 0;
int wake[2] = {-1, -1};
pthread_t watcher{};
bool watching = false;

// ICCCM managers own the WM_Sn selection; EWMH ones name themselves on the root.
bool window_manager_runs(Display* display) {
    const std::string selection = "WM_S" + std::to_string(DefaultScreen(display));
    if (XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) != None) return true;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    const bool named = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &items, &after, &data) == Success && items > 0;
    if (data != nullptr) XFree(data);
    return named;
}

// The display library names its box in the locale's encoding, not always as STRING, which
// XFetchName wants: the name's bytes are compared (the caption is ASCII, alike in all of them).
bool is_box(Display* display, Window window) {
    if (window == own_window) return false;
    XTextProperty name{};
    if (XGetWMName(display, window, &name) == 0 || name.value == nullptr) return false;
    const bool same = box_caption == std::string(reinterpret_cast<const char*>(name.value), name.nitems);
    XFree(name.value);
    return same;
}

void* watch(void*) {
    pollfd fds[2] = {{ConnectionNumber(connection), POLLIN, 0}, {wake[0], POLLIN, 0}};
    while (true) {
        while (XPending(connection) > 0) {
            XEvent event;
            XNextEvent(connection, &event);
            if (event.type != MapNotify || !is_box(connection, event.xmap.window)) continue;
            XSetInputFocus(connection, event.xmap.window, RevertToPointerRoot, CurrentTime);
            XLowerWindow(connection, own_window);
            XFlush(connection);
            return nullptr;
        }
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents != 0 || (fds[0].revents & (POLLHUP | POLLERR)) != 0) return nullptr;
    }
}

// A broken connection only ends the watch; the program's own connection says the loss.
void stay_after_loss(Display*, void*) {}

}  // namespace

BoxFocus::BoxFocus(const char* display_name, const char* caption, Window own) {
    connection = XOpenDisplay(display_name);
    if (connection == nullptr) return;
    XSetIOErrorExitHandler(connection, stay_after_loss, nullptr);
    if (window_manager_runs(connection) || pipe2(wake, O_CLOEXEC) != 0) {
        XCloseDisplay(connection);
        connection = nullptr;
        return;
    }
    box_caption = caption;
    own_window = own;
    // Selected before the box exists, so that its mapping cannot be missed.
    XSelectInput(connection, DefaultRootWindow(connection), SubstructureNotifyMask);
    XSync(connection, False);
    watching = start_helper_thread(watcher, watch);
}

BoxFocus::~BoxFocus() {
    if (connection == nullptr) return;
    if (watching) {
        const char byte = 0;
        (void)!write(wake[1], &byte, 1);
        pthread_join(watcher, nullptr);
        watching = false;
    }
    close(wake[0]);
    close(wake[1]);
    XCloseDisplay(connection);
    connection = nullptr;
}
