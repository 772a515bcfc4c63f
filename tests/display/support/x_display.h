#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

// An X server that a test started (Xvfb or Xephyr) on a display number the server picked
// itself as free. The destructor ends it by its PID.
class XServer {
public:
    // `argv` is the server's command line without a display number; -displayfd is added.
    // Null, with `error` set, when the server did not come up.
    static std::unique_ptr<XServer> start(std::vector<std::string> argv, const EnvChanges& env, std::string& error);
    ~XServer();

    // Ends the server now (by its PID) and waits for it to be gone; the destructor then has
    // nothing left to do.
    void stop();

    const std::string& display() const { return display_; }
    EnvChanges env() const { return {{"DISPLAY", display_}}; }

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
// Polls until a window named `name` is on the display; empty when `program` ends or `limit`
// passes first.
std::optional<XWindow> wait_for_window(ChildProcess& program, const std::string& display, const std::string& name,
                                       std::chrono::milliseconds limit);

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
