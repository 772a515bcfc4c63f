#pragma once

#include <array>
#include <cstdint>

// The whole workload is fixed at build time; every program shares these values.
inline constexpr std::int32_t kImageSize = 600;
inline constexpr std::uint32_t kMaxIterations = 2400;
inline constexpr double kBailout = 4.0;
inline constexpr int kViewCount = 8;

// x_max only contributes its distance from x_min; the image always runs to larger real parts.
struct View {
    double x_min;
    double x_max;
    double y_min;
};
static_assert(sizeof(View) == 3 * sizeof(double));

// Built from the bit patterns, which are the authoritative form of the views.
extern const std::array<View, kViewCount> kViewTable;

extern const std::array<std::uint32_t, 60> kColourCycle;
extern const std::array<std::uint32_t, 240> kBasePalette;

// Escape count -> pixel word (0x00RRGGBB); entry 2400 is black. Filled once, read-only after.
using ColourLutTable = std::array<std::uint32_t, kMaxIterations + 1>;
extern ColourLutTable ColourLut;

void build_colour_lut();
