#pragma once

#include <string>

#include "core/row_counts.h"
#include "tests/reference/escape_reference.h"

namespace reference {

// Every row's count of every view under the rule, from the per-pixel reference (its kept
// counts, derived once per rule and view).
RowCounts row_counts_of(Rule rule);

// The whole text of core/row_counts.cpp for these tables.
std::string row_counts_source(const RowCounts& per_column, const RowCounts& six_lane);

}  // namespace reference
