/*
 * Finds a processor's model name by scanning cpuinfo-style text through plain read calls and fixed
 * buffers. The scan gathers bytes into one line at a time and tests each finished line with
 * value_of_key; the first usable model name ends it. On aarch64 the same lines also fill an
 * ArmIds, which name_arm_core turns into a name once the input has ended. processor_model keeps
 * the answer for /proc/cpuinfo in a static buffer.
 */
#include "platform/processor_info.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kUnknown[] = "unknown processor";
constexpr char kKey[] = "model name";

// A size of 0 must return first, since size - 1 would wrap to a huge count. With size 8, "unknown
// processor" becomes "unknown" and its terminator.
void copy_cut(char* out, std::size_t size, const char* text, std::size_t length) {
    if (size == 0) return;
    const std::size_t n = length < size - 1 ? length : size - 1;
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// The value of a "key : value" line, or false for any other line.
bool value_of_key(const char* line, std::size_t length, const char* key, const char*& value,
                  std::size_t& value_length) {
    const std::size_t key_length = std::strlen(key);
    // The length test keeps memcmp inside the line, which has no terminator.
    if (length < key_length || std::memcmp(line, key, key_length) != 0) return false;
    const char* colon = static_cast<const char*>(std::memchr(line, ':', length));
    if (colon == nullptr) return false;
    const char* end = line + length;
    value = colon + 1;
    while (value < end && *value == ' ') ++value;
    value_length = static_cast<std::size_t>(end - value);
    // An empty value counts as no match, so the scan goes on to later lines.
    return value_length > 0;
}

#if defined(__aarch64__)
// aarch64's cpuinfo names no model: the first processor's "CPU implementer" and "CPU part".
struct ArmIds {
    // -1 means not seen yet, because 0 is a number a line may hold.
    long implementer = -1;
    long part = -1;
};

void note_arm_id(const char* line, std::size_t length, ArmIds& ids) {
    const char* value = nullptr;
    std::size_t value_length = 0;
    char text[32];
    const auto parse = [&](const char* key, long& id) {
        // A number already found is kept, so later processors' lines change nothing.
        if (id >= 0 || !value_of_key(line, length, key, value, value_length)) return;
        // strtol needs a terminated string, and the value points into an unterminated line.
        copy_cut(text, sizeof text, value, value_length);
        char* end = nullptr;
        const long parsed = std::strtol(text, &end, 16);
        if (end != text && parsed >= 0) id = parsed;
    };
    parse("CPU implementer", ids.implementer);
    parse("CPU part", ids.part);
}
#endif

}  // namespace

void read_processor_model(const char* path, char* out, std::size_t size) noexcept {
    // The fallback goes in first, so each early return leaves a valid string.
    copy_cut(out, size, kUnknown, sizeof kUnknown - 1);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    // Lines longer than this are cut; the key and a model name fit in it.
    char line[256];
    // Kept across reads, because a line can begin in one chunk and end in the next.
    std::size_t line_length = 0;
    char chunk[4096];
#if defined(__aarch64__)
    ArmIds ids;
#endif
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        // At the end, a last line without a newline still counts.
        const bool at_end = got <= 0;
        // One pass with no byte behind it plays the part of the missing newline; a failed read
        // ends the scan the same way.
        const std::size_t count = at_end ? 1 : static_cast<std::size_t>(got);
        for (std::size_t i = 0; i < count; ++i) {
            if (!at_end && chunk[i] != '\n') {
                if (line_length < sizeof line) line[line_length++] = chunk[i];
                continue;
            }
            const char* value = nullptr;
            std::size_t value_length = 0;
            if (value_of_key(line, line_length, kKey, value, value_length)) {
                copy_cut(out, size, value, value_length);
                close(fd);
                return;
            }
#if defined(__aarch64__)
            note_arm_id(line, line_length, ids);
#endif
            line_length = 0;
        }
        if (at_end) break;
    }
    close(fd);
#if defined(__aarch64__)
    if (ids.implementer >= 0 && ids.part >= 0) name_arm_core(ids.implementer, ids.part, out, size);
#endif
}

const char* processor_model() noexcept {
    static char model[128];
    static const bool read_once = (read_processor_model("/proc/cpuinfo", model, sizeof model), true);
    (void)read_once;
    return model;
}
