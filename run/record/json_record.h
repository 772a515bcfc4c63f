#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run/result/session_facts.h"

inline constexpr int kRecordSchemaVersion = 1;

// The --json document: everything one invocation of a program has to say, from the session's
// facts, its result, the warnings said on stderr and the exit code it ends with.
nlohmann::ordered_json record_json(const SessionFacts& facts, const SessionResult& result,
                                   const std::vector<std::string>& warnings, int exit_code);
