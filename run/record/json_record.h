#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "run/result/session_facts.h"

inline constexpr int kRecordSchemaVersion = 4;

// The --json document: everything one invocation of a program has to say, from the session's
// facts, its result, the warnings said on stderr and the exit code it ends with. The part every
// mode shares comes first; a stability run's section ("stability", "intervals") follows it.
// `reason` says why the exit code is not 0 (empty when it is). docs/record.schema.json is its
// contract.
nlohmann::ordered_json record_json(const SessionFacts& facts, const ModeResult& result,
                                   const std::vector<std::string>& warnings, int exit_code,
                                   const std::string& reason = "");

// The record of a command line refused (exit code 2) whose --json was valid: the program, the
// host and `reason`, the refusal's words; what the command line would have asked for is null.
nlohmann::ordered_json refused_record_json(const SessionFacts& facts, const std::string& reason);

// The record that memory running out leaves: the invocation, the outcome and the runs' own
// figures (`series`, when there were runs), without the conditions or the warnings. Formed in a
// buffer of its own, allocating nothing; the text stays valid until the next call.
std::string_view fallback_record_text(const SessionFacts& facts, const SeriesOutcome* series, int exit_code,
                                      const char* reason);
