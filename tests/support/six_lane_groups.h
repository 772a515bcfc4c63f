#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/vector_row_kernel.h"

// The first group of a row (columns 0 to 5) of the six-lane rule, chosen to drive every state
// of the six-lane kernel and every kind of exit: the counts (which the reference must give too),
// and the states and final budget of the kernel's group.
struct FirstGroupCase {
    const char* what;
    double x_min;
    double step;
    double ci;
    std::array<std::uint32_t, 6> counts;
    std::uint32_t final_budget;
    std::vector<GroupState> states;
};

namespace six_lane {

using enum GroupState;

inline const FirstGroupCase kFirstGroupCases[] = {
    {"every lane outside at once (view 7, row 0)", -2.25, 0.0075, -2.25, {0, 0, 0, 0, 0, 0}, 2400, {Active012}},
    {"squared modulus of exactly 4.0 passes", -2.0, 0.2, 0.0, {2400, 2400, 2400, 2400, 2400, 2400}, 0, {Active012}},
    {"failed lane beside a lane that never fails", -2.1, 0.2, 0.0, {0, 2400, 2400, 2400, 2400, 2400}, 0, {Active012}},
    {"pairs 0 and 1 end in one pass; 1 is carried into Active12", -3.0, 0.4, 1.0, {0, 0, 0, 0, 2, 2}, 2398,
     {Active012, Active12}},
    {"all pairs end in the second pass", -1.4, 0.2, 1.0, {2, 2, 2, 2, 3, 3}, 2398, {Active012}},
    {"Active12 drops pair 1", -1.45, 0.1, 0.3, {4, 5, 9, 19, 12, 12}, 2382, {Active012, Active12, Active1}},
    {"Active12 drops pair 2", -2.0, 0.1, 0.1, {0, 3, 3, 5, 5, 6}, 2394, {Active012, Active12, Active2}},
    {"Active02 drops pair 2", -1.4, 0.02, 0.1, {11, 20, 13, 12, 16, 13}, 2380, {Active012, Active02, Active0}},
    {"Active02 drops pair 0", -1.2, 0.05, 0.3, {15, 19, 11, 12, 34, 12}, 2366, {Active012, Active02, Active2}},
    {"Active01 drops pair 1", -1.25, 0.1, 0.3, {9, 19, 12, 12, 8, 10}, 2382, {Active012, Active01, Active0}},
    {"Active01 drops pair 0", -1.4, 0.01, 0.1, {11, 14, 20, 14, 13, 12}, 2380, {Active012, Active01, Active1}},
    // Pair 1 ends in the very last pass while pair 0 is still live: the budget step ends the group
    // instead of the drop into Active0.
    {"budget reaches 0 in the pass a pair ends", -0.499998288154602, 0.375, 0.0, {2400, 2400, 2398, 3, 1, 1}, 0,
     {Active012, Active01}},
    // The last active pair ends in the last pass: no budget step, so 2 is left.
    {"last pair ends in the last pass", 0.2500017106533051, 0.5, 0.0, {2399, 2, 1, 1, 0, 0}, 2,
     {Active012, Active02, Active0}},
};

}  // namespace six_lane
