/*
 * Starts and stops X servers for the tests and looks at their screens by running command-line X
 * tools and parsing what they print. Window polling goes from the window tree to the details of
 * one window, and can collect decoded screen dumps on the way. The tools get their display through
 * the DISPLAY variable or an argument, so calls for different servers don't mix. Failures of a
 * tool come back as an empty result, and where the caller passes an error string it says why.
 */
#include "tests/display/support/x_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Takes the bytes from the most significant down, so little-endian input is read from its last
// byte back. The bytes 01 02 03 give 0x010203 as big-endian and 0x030201 as little-endian. The
// caller must make sure that `size` bytes, at most 4, exist from `at` on.
std::uint32_t read_uint(const std::string& bytes, std::size_t at, int size, bool big_endian) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) {
        const auto byte = static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(big_endian ? i : size - 1 - i)]);
        value = (value << 8) | byte;
    }
    return value;
}

// Scales the bits under `mask` to 8 bits.
std::uint32_t channel(std::uint32_t pixel, std::uint32_t mask) {
    // Without this the search below for the lowest set bit would never find one.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0) ++shift;
    const std::uint32_t max = mask >> shift;
    // With mask 0xF800 the shift is 11 and max is 31, so a field of 16 gives 16 * 255 / 31 = 131.
    // An 8-bit field keeps its value.
    return ((pixel & mask) >> shift) * 255u / max;
}

// Looks for a socket file, a lock file and an abstract socket, since a server need not have all
// three. If /proc/net/unix can't be read, the two files alone decide.
bool display_in_use(int number) {
    struct stat info{};
    const std::string n = std::to_string(number);
    if (stat(("/tmp/.X11-unix/X" + n).c_str(), &info) == 0) return true;
    if (stat(("/tmp/.X" + n + "-lock").c_str(), &info) == 0) return true;
    std::ifstream sockets("/proc/net/unix");
    const std::string abstract_name = "@/tmp/.X11-unix/X" + n;
    std::string line;
    while (std::getline(sockets, line)) {
        // The name must end the line: a plain search for X9 would also hit the socket of X90.
        if (line.size() >= abstract_name.size() &&
            line.compare(line.size() - abstract_name.size(), abstract_name.size(), abstract_name) == 0) {
            return true;
        }
    }
    return false;
}

ToolResult run_x_tool(const std::vector<std::string>& argv, const std::string& display) {
    return run_tool(argv, {{"DISPLAY", display}}, kServerWait);
}

// Returns the text for all outputs, not just one; the two callers find the connected output in it
// themselves.
std::optional<std::string> first_output_block(const std::string& display) {
    const ToolResult xrandr = run_x_tool({"xrandr", "--query"}, display);
    if (xrandr.exit_code != 0) return std::nullopt;
    return xrandr.out;
}

}  // namespace

// The display number comes from the server itself through a pipe, so no number has to be guessed
// beforehand. `argv` must hold at least the program name, because the added options go right after
// it.
std::unique_ptr<XServer> XServer::start(std::vector<std::string> argv, const EnvChanges& env, std::string& error) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        error = "no pipe";
        return nullptr;
    }
    argv.insert(argv.begin() + 1, {"-displayfd", "3", "-noreset"});
    auto process = std::make_unique<ChildProcess>(argv, env, pipe_fds[1]);
    // The server must hold the only write end. With this copy open, read() would not report the
    // end of the pipe when the server dies, and the loop would wait out the whole deadline.
    close(pipe_fds[1]);
    std::string number;
    pollfd ready{pipe_fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + kServerWait;
    // The server writes its display number and a newline once it accepts connections.
    while (number.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Each poll gets only what is left of the one deadline, however many pieces the number
        // arrives in. A timeout (0) and an error (-1) both end the loop.
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) != 1) break;
        char chunk[16];
        const ssize_t n = read(pipe_fds[0], chunk, sizeof chunk);
        if (n <= 0) break;
        number.append(chunk, static_cast<std::size_t>(n));
    }
    close(pipe_fds[0]);
    // A number without its newline may be cut short, so it counts as a failure too. Whether the
    // process still runs tells a slow server from one that ended.
    if (!process->started() || number.find('\n') == std::string::npos) {
        const bool timed_out = process->running();
        error = argv[0] + (timed_out ? " wrote no display number within " + std::to_string(kServerWait.count()) + " s"
                                     : " did not come up (" + process->describe_end() + ")") +
                ": " + process->err();
        return nullptr;
    }
    // "97" and its newline become "97", and the display name ":97".
    number.resize(number.find('\n'));
    return std::unique_ptr<XServer>(new XServer(std::move(process), ":" + number));
}

bool XServer::answers(std::string& error) const {
    const auto deadline = std::chrono::steady_clock::now() + kServerWait;
    std::string last;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Every try gets at least a second, even when the deadline is nearly reached, so the whole
        // wait can run slightly over kServerWait.
        const ToolResult xdpyinfo = run_tool({"xdpyinfo", "-display", display_}, {}, std::max(left, std::chrono::milliseconds(1000)));
        if (xdpyinfo.exit_code == 0) return true;
        last = xdpyinfo.exit_code == -1 ? "no answer" : xdpyinfo.err;
        // Checked after each failed try, so that a dead server is reported at once with its own
        // stderr instead of after the full wait.
        if (!process_->running()) {
            error = "the X server on " + display_ + " ended (" + process_->describe_end() + "): " + process_->err();
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    error = "the X server on " + display_ + " did not answer xdpyinfo within " + std::to_string(kServerWait.count()) +
            " s: " + last;
    return false;
}

std::unique_ptr<ChildProcess> XServer::start_program(const std::string& program, std::string& error) const {
    if (!answers(error)) return nullptr;
    auto run = std::make_unique<ChildProcess>(std::vector<std::string>{program}, env());
    if (run->started()) return run;
    error = program + " did not start";
    return nullptr;
}

XServer::~XServer() { stop(); }

// SIGTERM comes first so that the server can clean up after itself; SIGKILL follows only if it is
// still there after 10 s. The last wait covers the killed process, which makes 20 s the longest
// this takes.
void XServer::stop() {
    process_->send(SIGTERM);
    if (!process_->wait(std::chrono::seconds(10))) process_->send(SIGKILL);
    process_->wait(std::chrono::seconds(10));
}

std::string missing_tool(const std::vector<std::string>& tools) {
    for (const std::string& tool : tools) {
        if (find_on_path(tool).empty()) return tool;
    }
    return {};
}

std::optional<int> unused_display_number() {
    // The number is only seen to be free, not reserved. If 90 to 199 are all in use the result is
    // empty.
    for (int number = 90; number < 200; ++number) {
        if (!display_in_use(number)) return number;
    }
    return std::nullopt;
}

// An empty list can also mean that xwininfo failed; callers can't tell the two apart.
std::vector<XWindow> list_windows(const std::string& display) {
    std::vector<XWindow> windows;
    const ToolResult xwininfo = run_x_tool({"xwininfo", "-root", "-tree"}, display);
    if (xwininfo.exit_code != 0) return windows;
    // e.g.    0x600002 "caption": ()  366x100+217+166  +217+166
    // The last two fields are the size with the place in the parent, then the place on the screen.
    for (const std::string& line : split_lines(xwininfo.out)) {
        XWindow window;
        std::istringstream fields(line);
        fields >> window.id;
        // Skips the headings and the lines about the root window and its parent, which don't begin
        // with an id.
        if (window.id.rfind("0x", 0) != 0) continue;
        const std::size_t quote = line.find('"');
        const std::size_t name_end = line.find("\": ");
        // A window without a quoted name stays in the list with an empty one.
        if (quote != std::string::npos && name_end != std::string::npos && name_end > quote) {
            window.name = line.substr(quote + 1, name_end - quote - 1);
        }
        std::vector<std::string> tokens;
        for (std::string token; fields >> token;) tokens.push_back(token);
        if (tokens.size() < 2) continue;
        // Counted from the end, because a caption with spaces splits into a varying number of
        // tokens.
        const std::string& size = tokens[tokens.size() - 2];
        const std::string& place = tokens.back();
        char* end = nullptr;
        if (std::sscanf(size.c_str(), "%dx%d", &window.width, &window.height) != 2 || place.empty() || place[0] != '+') continue;
        // For "+217+166" the first strtol reads 217 and stops at the second plus sign, after which
        // 166 is read. A place left of the screen, such as "+-5+10", gives -5.
        window.x = static_cast<int>(std::strtol(place.c_str() + 1, &end, 10));
        if (end == nullptr || *end != '+') continue;
        window.y = static_cast<int>(std::strtol(end + 1, nullptr, 10));
        windows.push_back(window);
    }
    return windows;
}

std::optional<XWindow> find_window(const std::string& display, const std::string& name) {
    // The name must match exactly, and the first match in xwininfo's order wins.
    for (const XWindow& window : list_windows(display)) {
        if (window.name == name) return window;
    }
    return std::nullopt;
}

std::optional<XWindow> shown(const std::string& display, const std::string& id) {
    const ToolResult xwininfo = run_x_tool({"xwininfo", "-id", id}, display);
    if (xwininfo.exit_code != 0) return std::nullopt;
    XWindow window;
    window.id = id;
    bool viewable = false;
    int fields = 0;
    for (const std::string& line : split_lines(xwininfo.out)) {
        // Stores the number after `label` if this line has it, and counts it, so that the end of
        // the function can tell whether all four values were found.
        const auto value = [&](const char* label, int& into) {
            const std::size_t at = line.find(label);
            if (at == std::string::npos) return;
            into = static_cast<int>(std::strtol(line.c_str() + at + std::strlen(label), nullptr, 10));
            ++fields;
        };
        value("Absolute upper-left X:", window.x);
        value("Absolute upper-left Y:", window.y);
        value("Width:", window.width);
        value("Height:", window.height);
        if (line.find("Map State: IsViewable") != std::string::npos) viewable = true;
        const std::size_t quote = line.find('"');
        // The name runs from the first quote to the one that ends the line, so quotes inside a
        // caption are kept.
        if (line.rfind("xwininfo: Window id:", 0) == 0 && quote != std::string::npos && line.back() == '"') {
            window.name = line.substr(quote + 1, line.size() - quote - 2);
        }
    }
    // A partly read window is refused as well, so a caller never gets a default 0 in place of a
    // missing size or position.
    if (!viewable || fields != 4) return std::nullopt;
    return window;
}

WindowWait wait_for_window(ChildProcess& program, const std::string& display, const std::string& name,
                           bool keep_screenshots) {
    WindowWait wait;
    const auto deadline = std::chrono::steady_clock::now() + kRunWait;
    for (;;) {
        // The tree gives the id but not whether the window is viewable, so a second query decides.
        // Looking before the checks below means that a window already up counts even on the last
        // round.
        if (const std::optional<XWindow> named = find_window(display, name)) {
            wait.window = shown(display, named->id);
            if (wait.window) return wait;
        }
        if (!program.running()) {
            wait.failure = "the program ended (" + program.describe_end() + ") before a window \"" + name + "\" showed";
            return wait;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            wait.failure = "no window \"" + name + "\" within " + std::to_string(kRunWait.count()) + " s";
            return wait;
        }
        std::string error;
        // Taking a screenshot needs time of its own and replaces the pause. A failed one is
        // dropped and polling goes on.
        if (!keep_screenshots) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } else if (auto shot = take_screenshot(display, error)) {
            wait.screens_before.push_back(std::move(*shot));
        }
    }
}

// Naming the window sends the key to it directly, whether or not it has the keyboard focus.
bool press_return(const std::string& display, const XWindow& window) {
    return run_x_tool({"xdotool", "key", "--window", window.id, "Return"}, display).exit_code == 0;
}

std::optional<Screenshot> take_screenshot(const std::string& display, std::string& error) {
    const ToolResult xwd = run_x_tool({"xwd", "-root", "-silent"}, display);
    if (xwd.exit_code != 0) {
        error = "xwd failed: " + xwd.err;
        return std::nullopt;
    }
    return decode_xwd(xwd.out, error);
}

std::optional<Screenshot> decode_xwd(const std::string& bytes, std::string& error) {
    // The header is 25 big-endian words, then the window name, then the colour map entries
    // (12 bytes each), then the image.
    constexpr std::size_t kHeaderWords = 25;
    if (bytes.size() < kHeaderWords * 4) {
        error = "short XWD header";
        return std::nullopt;
    }
    // Header words are big-endian whatever the pixels use; the byte order in word 7 applies to the
    // image only.
    auto word = [&](int index) { return read_uint(bytes, static_cast<std::size_t>(index) * 4, 4, true); };
    const std::uint32_t header_size = word(0);
    const std::uint32_t version = word(1);
    const std::uint32_t pixmap_format = word(2);
    const std::uint32_t width = word(4);
    const std::uint32_t height = word(5);
    const std::uint32_t byte_order = word(7);
    const std::uint32_t bits_per_pixel = word(11);
    const std::uint32_t bytes_per_line = word(12);
    const std::uint32_t red_mask = word(14);
    const std::uint32_t green_mask = word(15);
    const std::uint32_t blue_mask = word(16);
    const std::uint32_t colour_count = word(19);
    // xwd writes 24 bits per pixel, packed, when the screen shows windows of several visuals.
    if (version != 7 || pixmap_format != 2 || (bits_per_pixel != 32 && bits_per_pixel != 24)) {
        error = "unsupported XWD: version " + std::to_string(version) + ", format " + std::to_string(pixmap_format) +
                ", " + std::to_string(bits_per_pixel) + " bits per pixel";
        return std::nullopt;
    }
    // header_size already includes the window name. A header of 107 bytes with 256 colours puts
    // the image at 107 + 256 * 12 = 3179.
    const std::size_t image_at = header_size + static_cast<std::size_t>(colour_count) * 12;
    const int pixel_bytes = static_cast<int>(bits_per_pixel / 8);
    // read_uint checks no bounds, so the sizes are compared before any pixel is read. A row of 800
    // pixels needs 2400 bytes at 24 bits per pixel and 3200 at 32.
    if (bytes_per_line < width * static_cast<std::uint32_t>(pixel_bytes) || bytes.size() < image_at + static_cast<std::size_t>(bytes_per_line) * height) {
        error = "truncated XWD image";
        return std::nullopt;
    }
    Screenshot shot;
    shot.width = static_cast<int>(width);
    shot.height = static_cast<int>(height);
    shot.pixels.reserve(static_cast<std::size_t>(width) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Rows are bytes_per_line apart, which may be more than the pixels fill, so padding at
            // the end of a row is stepped over.
            const std::size_t at = image_at + static_cast<std::size_t>(y) * bytes_per_line + x * static_cast<std::size_t>(pixel_bytes);
            const std::uint32_t pixel = read_uint(bytes, at, pixel_bytes, byte_order == 1);
            shot.pixels.push_back(channel(pixel, red_mask) << 16 | channel(pixel, green_mask) << 8 | channel(pixel, blue_mask));
        }
    }
    return shot;
}

std::string to_string(const ScreenMode& mode) { return std::to_string(mode.width) + "x" + std::to_string(mode.height); }

// A connected output that is switched off has no geometry, so the scan fails and the search moves
// on to the next line.
std::optional<ScreenMode> current_mode(const std::string& display) {
    const std::optional<std::string> out = first_output_block(display);
    if (!out) return std::nullopt;
    // e.g. "default connected 800x600+0+0 (normal left ...": the output's mode now.
    for (const std::string& line : split_lines(*out)) {
        std::istringstream fields(line);
        std::string output, state, geometry;
        fields >> output >> state >> geometry;
        // Compared as a whole word, so "disconnected" does not match.
        if (state != "connected") continue;
        // xrandr puts "primary" before the geometry of the primary output, so the geometry is one
        // field further on.
        if (geometry == "primary") fields >> geometry;
        ScreenMode mode;
        if (std::sscanf(geometry.c_str(), "%dx%d+", &mode.width, &mode.height) == 2) return mode;
    }
    return std::nullopt;
}

std::vector<ScreenMode> offered_modes(const std::string& display) {
    std::vector<ScreenMode> modes;
    const std::optional<std::string> out = first_output_block(display);
    if (!out) return modes;
    bool in_first_output = false;
    for (const std::string& line : split_lines(*out)) {
        // The leading space keeps "disconnected" from matching. The second connected output ends
        // the list, so its modes are not mixed in.
        if (line.find(" connected") != std::string::npos) {
            if (in_first_output) break;
            in_first_output = true;
            continue;
        }
        // The output's modes are the indented lines under it: "   800x600   60.00 ".
        ScreenMode mode;
        // Indented lines that don't start with a size, and whatever comes before the first
        // connected output, are passed over.
        if (in_first_output && !line.empty() && line[0] == ' ' &&
            std::sscanf(line.c_str(), " %dx%d", &mode.width, &mode.height) == 2) {
            modes.push_back(mode);
        }
    }
    return modes;
}
