#pragma once

#include <cstdint>
#include <string>

// Microseconds of the monotonic clock, the clock the millisecond tick counts.
std::uint64_t monotonic_microseconds();

// Now, in UTC, as "2026-12-22T07:04:52Z".
std::string utc_time_stamp();
