#pragma once

#include <cstdint>

#include "core/kernel_table.h"

// Escape counts known independently of any kernel, each figure in one place: the reference test
// pins the reference to them and the kernel tests hold every kernel to them.

// Single points, the same under every rule.
struct KnownPoint {
    const char* what;
    double cr, ci;
    std::uint32_t count;
};
inline constexpr KnownPoint kKnownPoints[] = {
    {"c = 2: |z0|^2 is exactly 4 and stays in, then 36 escapes", 2.0, 0.0, 1},
    {"c = 1: 1, then exactly 4, then 25", 1.0, 0.0, 2},
    {"c = -2 stays at 4 for ever (a test of m >= 4 would give 0)", -2.0, 0.0, 2400},
    {"c = 0", 0.0, 0.0, 2400},
    {"c = 0.25", 0.25, 0.0, 2400},
    {"c = i", 0.0, 1.0, 2400},
    {"c = -2.25 - 2.25i, view 7's top-left corner, m = 10.125", -2.25, -2.25, 0},
};

// Sums of whole image rows of the views.
struct KnownRow {
    ReferenceRule rule;
    int view;
    std::int32_t row;
    std::uint32_t sum;
};
inline constexpr KnownRow kKnownRows[] = {
    {ReferenceRule::SixLane, 7, 300, 720593},  // ci = 0 exactly: the real axis
    {ReferenceRule::PerColumn, 7, 300, 720593},
    {ReferenceRule::SixLane, 0, 300, 582548},
    {ReferenceRule::SixLane, 7, 0, 0},  // ci = -2.25: every point outside at once
    {ReferenceRule::PerColumn, 7, 0, 0},
};

// On the real axis of view 7 (row 300) exactly the columns sampling -1.995 .. 0.2475 stay in.
inline constexpr int kRealAxisView = 7;
inline constexpr std::int32_t kRealAxisRow = 300;
inline constexpr int kRealAxisFirstInside = 34;
inline constexpr int kRealAxisLastInside = 333;

// Pixels where the two ways of forming the real part part company: in view 1, row 0, the
// six-lane additions land one unit in the last place below step * column + x_min.
struct KnownPixel {
    ReferenceRule rule;
    int view;
    std::int32_t row;
    int column;
    std::uint32_t count;
};
inline constexpr KnownPixel kKnownPixels[] = {
    {ReferenceRule::SixLane, 1, 0, 466, 590},   {ReferenceRule::PerColumn, 1, 0, 466, 591},
    {ReferenceRule::SixLane, 1, 0, 485, 477},   {ReferenceRule::PerColumn, 1, 0, 485, 479},
    {ReferenceRule::SixLane, 1, 0, 536, 564},   {ReferenceRule::PerColumn, 1, 0, 536, 625},
};

// A whole frame: its 360,000 counts' sum and how many reach the limit.
struct KnownFrame {
    ReferenceRule rule;
    int view;
    std::uint64_t sum;
    int at_limit;
};
inline constexpr KnownFrame kKnownFrames[] = {
    {ReferenceRule::SixLane, 6, 7642278, 35},
};

inline const char* rule_name(ReferenceRule rule) { return rule == ReferenceRule::PerColumn ? "PerColumn" : "SixLane"; }
