#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

// How long a test waits for an X server to come up or to answer. The servers run at normal
// priority and a program's real-time workers leave them little of a loaded two-processor
// machine while it runs (its whole run takes about 20 s there).
constexpr std::chrono::seconds kServerWait{120};
// How long a test waits for a program to reach a state in its run (a mode, its box).
constexpr std::chrono::seconds kRunWait{240};

// An X server that a test started (Xvfb or Xephyr) on a display number the server picked
// itself as free. It keeps serving when its last client leaves (-noreset): a server that
// reset between two runs would turn away the second, which would then draw off-screen. The
// destructor ends it by its PID.
class XServer {
public:
    // `argv` is the server's command line without a display number; -displayfd and -noreset
    // are added. Null, with `error` set, when the server did not come up.
    static std::unique_ptr<XServer> start(std::vector<std::string> argv, const EnvChanges& env, std::string& error);
    ~XServer();

    // Ends the server now (by its PID) and waits for it to be gone; the destructor then has
    // nothing left to do.
    void stop();

    const std::string& display() const { return display_; }
    EnvChanges env() const { return {{"DISPLAY", display_}}; }

    // Waits until the server answers a round trip (xdpyinfo), so that the next program finds
    // it serving; false, with `error` saying so, when it has not within kServerWait.
    bool answers(std::string& error) const;
    // Starts `program` on this display once the server answers; null, with `error` set, when
    // it does not answer or the program does not start.
    std::unique_ptr<ChildProcess> start_program(const std::string& program, std::string& error) const;

private:
    explicit XServer(std::unique_ptr<ChildProcess> process, std::string display)
        : process_(std::move(process)), display_(std::move(display)) {}
    std::unique_ptr<ChildProcess> process_;
    std::string display_;
};

// The first of `tools` that is not on PATH, or empty when all are there.
std::string missing_tool(const std::vector<std::string>& tools);

// A display number with no server and no lock file, for "no server there".
std::optional<int> unused_display_number();

struct XWindow {
    std::string id;  // as xwininfo prints it, 0x...
    std::string name;
    int x = 0;       // position on the screen
    int y = 0;
    int width = 0;
    int height = 0;
};

// Every window of the display, from `xwininfo -root -tree`.
std::vector<XWindow> list_windows(const std::string& display);
std::optional<XWindow> find_window(const std::string& display, const std::string& name);
// The window `id` with its place on the screen, when it is mapped and viewable.
std::optional<XWindow> shown(const std::string& display, const std::string& id);
// Sends Return to `window` (xdotool); false when that failed.
bool press_return(const std::string& display, const XWindow& window);

struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, line by line
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
};

// The whole screen through `xwd -root -silent`; empty, with `error` set, when it fails.
std::optional<Screenshot> take_screenshot(const std::string& display, std::string& error);

// Decodes an XWD image of 24 or 32 bits per pixel, either byte order.
std::optional<Screenshot> decode_xwd(const std::string& bytes, std::string& error);

struct WindowWait {
    std::optional<XWindow> window;
    // Empty when the window came; otherwise which wait ran out: the program ended first, or
    // kRunWait passed.
    std::string failure;
    // Screens taken while the program ran and before the window was there, when asked for.
    std::vector<Screenshot> screens_before;
};

// Polls `display` until a window named `name` is shown, the program has ended or kRunWait has
// passed. A window counts once it is viewable: the display library names its message box
// before it moves it to its place and maps it.
WindowWait wait_for_window(ChildProcess& program, const std::string& display, const std::string& name,
                           bool keep_screenshots);

struct ScreenMode {
    int width = 0;
    int height = 0;
    bool operator==(const ScreenMode&) const = default;
};
std::string to_string(const ScreenMode& mode);

// The mode of the first connected output, from `xrandr`.
std::optional<ScreenMode> current_mode(const std::string& display);
// Every mode xrandr lists for the first connected output.
std::vector<ScreenMode> offered_modes(const std::string& display);
