#pragma once

#include <X11/Xlib.h>

// Without a window manager nothing gives a newly mapped window the keyboard focus: the report
// box would come up with the focus still on the program's window, and Return would not reach
// it. While a BoxFocus lives, a window named `caption` that is mapped on the display gets the
// focus, and the program's window goes below it. Where a window manager runs it does nothing:
// focus is the manager's to give.
class BoxFocus {
public:
    // `display_name` is the program's display; `own` its window.
    BoxFocus(const char* display_name, const char* caption, Window own);
    ~BoxFocus();
    BoxFocus(const BoxFocus&) = delete;
    BoxFocus& operator=(const BoxFocus&) = delete;
};
