#pragma once

#include <string>

// Now, in UTC, as "2026-12-22T07:04:52Z".
std::string utc_time_stamp();
