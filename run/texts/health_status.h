#pragma once

#include <string>

#include "run/result/session_facts.h"

// What --health-check tells a scheduler or a monitor, in the kinds their plugins know.
enum class CheckKind { Ok, Fault, Unknown };

// A code of the programs' own table as a kind: 0 OK, 3 FAULT (a miscount or a hang), anything
// else UNKNOWN: the check could not say.
CheckKind check_kind(int own_code);

// The check's one stdout line, at most kStatusLineMost characters, starting with its kind:
// "OK no miscount on 16 processors in 9.9 s", "FAULT processors 2,5 miscounted", "UNKNOWN
// processor 4 not tested". A processor list too long for the line is cut after a number.
inline constexpr std::size_t kStatusLineMost = 80;
std::string health_status_line(const StabilityResult& result, int own_code);
// The line of a check that found other runs holding the machine up to its latest start.
std::string busy_status_line(double waited_s);
// The line of a check whose command line was refused: "UNKNOWN usage: " and the refusal, cut to
// the line's length.
std::string usage_status_line(const std::string& refusal);
// The line of a check that ended before any work for `reason` (a processor without the kernel's
// instructions): "UNKNOWN " and the reason, cut to the line's length.
std::string unknown_status_line(const std::string& reason);

// How the process's exit code is told: the programs' own table; "monitor", the classic
// monitoring plugins' 0 OK / 1 WARNING / 2 CRITICAL / 3 UNKNOWN; "problem", a problem
// detector's 0 OK / 1 problem / 2 unknown. No check here is a WARNING: a core counts right or
// it does not.
enum class ExitConvention { Own, Monitor, Problem };
int convention_code(ExitConvention convention, int own_code);
