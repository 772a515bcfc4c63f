#pragma once

#include <optional>
#include <string>

#include "run/result/scaling_curve.h"

// The curve's table for stderr, its lines ending in newlines: a heading, then a row a point
// with its workers, median M iterations/s, speed-up over one worker, efficiency (speed-up ÷
// workers) and processors; the standard count's row marked as the report line's.
std::string scaling_table(const char* program, const ScalingCurve& curve);

// The line that says the processors share cores: the SMT siblings sysfs shows, or an all-core
// efficiency below kLowestAllCoreEfficiency; none otherwise. No trailing newline.
std::optional<std::string> shared_processors_line(const char* program, const SharedProcessors& shared);
