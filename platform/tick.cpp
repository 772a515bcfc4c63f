/*
 * Reads the monotonic clock as wrapping milliseconds or as microseconds, and places the process's
 * start on the same clock so the results can be set against one another. No state is kept between
 * calls. The start is found through the process's age, measured on the boot-time clock and then
 * taken back from the monotonic one.
 */
#include "platform/tick.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

std::uint32_t tick_count_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                             static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    // The cut to 32 bits wraps after 4294967296 ms, about 49.7 days; an unsigned difference of two
    // counts stays right across one wrap.
    return static_cast<std::uint32_t>(ms);
}

std::uint64_t monotonic_microseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

std::optional<std::uint64_t> process_start_microseconds() {
    // The start time is in clock ticks since boot, suspend included: the boot-time clock's.
    std::FILE* file = std::fopen("/proc/self/stat", "re");
    if (file == nullptr) return std::nullopt;
    char text[1024];
    const std::size_t read = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[read] = '\0';
    // Field 22; the name in brackets (field 2) may hold spaces and brackets of its own.
    const char* at = std::strrchr(text, ')');
    if (at == nullptr) return std::nullopt;
    // From the bracket that ends field 2, each step moves to the next space; 20 steps stop at the
    // space before field 22.
    for (int field = 2; field < 22 && at != nullptr; ++field) at = std::strchr(at + 1, ' ');
    if (at == nullptr) return std::nullopt;
    const unsigned long long ticks = std::strtoull(at + 1, nullptr, 10);
    const long per_second = sysconf(_SC_CLK_TCK);
    timespec boot{}, now{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto us = [](const timespec& t) {
        return static_cast<std::uint64_t>(t.tv_sec) * 1000000u + static_cast<std::uint64_t>(t.tv_nsec) / 1000u;
    };
    if (per_second <= 0) return std::nullopt;
    // At 100 ticks a second, 12345 ticks give 123450000 us; multiplying before dividing keeps the
    // fraction of a second.
    const std::uint64_t started_after_boot_us = ticks * 1000000u / static_cast<std::uint64_t>(per_second);
    const std::uint64_t age_us = us(boot) > started_after_boot_us ? us(boot) - started_after_boot_us : 0;
    // The subtraction is unsigned, so an age beyond the monotonic count gives 0 instead of
    // wrapping.
    return us(now) > age_us ? us(now) - age_us : 0;
}
