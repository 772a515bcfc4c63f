#pragma once

#include <nlohmann/json.hpp>

#include "run/result/session_facts.h"

// The record's "scaling" section: each point's figures, then what the curve says of shared
// processors (with the warning line, when the summary said one).
nlohmann::ordered_json scaling_record(const SessionFacts& facts, const ScalingCurve& curve);
