/*
 * Formats UTC times, either now or a given millisecond count, and reads the realtime clock in
 * milliseconds. gmtime_r fills a local tm, so calls share no buffer.
 */
#include "platform/wall_clock.h"

#include <stdio.h>
#include <time.h>

std::string utc_time_stamp() {
    const time_t now = time(nullptr);
    tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::string utc_text(std::int64_t ms) {
    const time_t whole = static_cast<time_t>(ms / 1000);
    tm parts{};
    gmtime_r(&whole, &parts);
    char text[48];
    const std::size_t length = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    // Written over strftime's terminator: 1125 ms is 1 whole second with 125 left, which appends
    // ".125Z".
    snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(ms % 1000));
    return text;
}

std::int64_t utc_milliseconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}
