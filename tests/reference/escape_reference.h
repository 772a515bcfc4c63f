#pragma once

#include <cstdint>
#include <vector>

#include "core/kernel_table.h"
#include "core/tables.h"

// An independent, per-pixel account of the escape counts, written for clarity rather than speed,
// against which the row kernels are checked. All arithmetic is plain binary64 (SSE2 scalar
// doubles; the build forbids contraction into FMA), so every value is rounded at 53 bits.
namespace reference {

// How a pixel's real part is formed and in which order one iteration's operations are done;
// each kernel-table entry names the rule whose counts it must give.
using Rule = ReferenceRule;

// |x_max - x_min| / 600.
double step_of(const View& view);

// step * row + y_min: the product rounded, then the sum rounded.
double ci_of(double step, int row, double y_min);

// Real part sampled by image column 0..599 under the rule.
double real_part(Rule rule, const View& view, double step, int column);

// Escape count of one point c = cr + ci*i, 0..2400, iterated in the rule's order of operations.
std::uint32_t escape_count(Rule rule, double cr, double ci);

// All 360,000 counts of a view, row-major: index row * 600 + column.
std::vector<std::uint32_t> view_counts(Rule rule, const View& view);

// Sum of the 360,000 counts of a view.
std::uint64_t view_sum(Rule rule, const View& view);

// view_counts of the table's view `view_index`, computed once per rule and view in a process and
// kept: the kernels that share a rule share them.
const std::vector<std::uint32_t>& table_view_counts(Rule rule, int view_index);

// Sum of table_view_counts over the eight views: one pass under the rule.
std::uint64_t table_pass_sum(Rule rule);

}  // namespace reference
