#pragma once

#include <cstdint>

// A long run that ends on SIGINT, SIGTERM or SIGHUP by finishing what it was saying: from
// catch_stop_signals() on, those signals only note their number, which the run reads between
// rows and views. Call it from the main thread before any worker exists.
void catch_stop_signals();
// The first stop signal that arrived, or 0.
int stop_signal();

// Sleeps the calling thread for `ms` milliseconds (less when a signal arrives).
void sleep_milliseconds(std::uint32_t ms);

// Whether stderr is a terminal, where a progress line may be redrawn in place.
bool stderr_is_terminal();
