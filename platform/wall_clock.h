#pragma once

#include <cstdint>
#include <string>

// Now, in UTC, as "2026-12-22T07:04:52Z".
std::string utc_time_stamp();

// Now, in milliseconds since 1970 (UTC).
std::int64_t utc_milliseconds();

// `ms` since 1970 as "2026-12-22T07:04:52.125Z".
std::string utc_text(std::int64_t ms);
