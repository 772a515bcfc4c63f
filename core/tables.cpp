/*
 * Holds the views, the colours and the escape-count lookup table that the renderers share. The
 * views and palettes are constants, while ColourLut starts zeroed and is filled by
 * build_colour_lut, which must run before a kernel turns counts into pixels.
 */
#include "core/tables.h"

#include <bit>

namespace {

constexpr View view_from_bits(std::uint64_t x_min, std::uint64_t x_max, std::uint64_t y_min) {
    return View{std::bit_cast<double>(x_min), std::bit_cast<double>(x_max),
                std::bit_cast<double>(y_min)};
}

constexpr std::array<std::uint32_t, 240> repeat_cycle(const std::array<std::uint32_t, 60>& cycle) {
    std::array<std::uint32_t, 240> palette{};
    // The index wraps at 60, so entry 61 takes cycle[1] and the cycle appears four times.
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = cycle[i % cycle.size()];
    return palette;
}

}  // namespace

// The second view has x_max below x_min, which works because view_step takes the absolute width.
// The last runs from -2.25 to 2.25, a step of 4.5 / 600 = 0.0075.
constexpr std::array<View, kViewCount> kViewTableValue = {
    view_from_bits(0xBFF434D4C6534D3C, 0xBFF4310249DEDBAA, 0x3FDA1798495DA386),
    view_from_bits(0xBFE77E0478E6CBF0, 0xBFE7814B55442F78, 0x3FCA97EEC50A1B10),
    view_from_bits(0xBFE7CBE65B9A8D73, 0xBFE7C7E01B936A65, 0x3FC0DA27439CFE73),
    view_from_bits(0xBFE4404FE18DE4F0, 0xBFE4390A79C6CE47, 0x3FD9A3CBDE444D62),
    view_from_bits(0xBFE44FF6ECCDFEC0, 0xBFE38B62F0A3192F, 0x3FD89620CC90659E),
    view_from_bits(0xBFE7B45ED8F721FA, 0xBFE776F09A29BA3C, 0x3FCA2E155D5682C5),
    view_from_bits(0xBFBC37659CE7D7C0, 0xBFB86CB966BE7AFA, 0x3FEE59A30984E400),
    view_from_bits(0xC002000000000000, 0x4002000000000000, 0xC002000000000000),
};
const std::array<View, kViewCount> kViewTable = kViewTableValue;

constexpr std::array<std::uint32_t, 60> kColourCycleValue = {
    0xD4D484, 0xD0D078, 0xCCCC6C, 0xC8C860, 0xC4C454, 0xC4BC3C, 0xC0B038, 0xBCA434, 0xB89830, 0xB48C2C,
    0xB08028, 0xAC7424, 0xA86820, 0xA45C1C, 0xA05018, 0x9C4414, 0x983810, 0x942C0C, 0x902008, 0x8C1404,
    0x8C1410, 0x881C1C, 0x842428, 0x802C34, 0x7C3440, 0x783C4C, 0x744458, 0x704C64, 0x6C5470, 0x685C7C,
    0x646488, 0x606C94, 0x5C74A0, 0x587CAC, 0x5484B8, 0x508CC4, 0x5C8CC8, 0x6894CC, 0x749CD0, 0x80A4D4,
    0x8CACD8, 0x98B4DC, 0xA4BCE0, 0xB0C4E4, 0xBCCCE8, 0xC8D4EC, 0xD4DCF0, 0xE0E4F4, 0xECECF8, 0xF8F4FC,
    0xFCFCFC, 0xF8F8F0, 0xF4F4E4, 0xF0F0D8, 0xECECCC, 0xE8E8C0, 0xE4E4B4, 0xE0E0A8, 0xDCDC9C, 0xD8D890,
};
const std::array<std::uint32_t, 60> kColourCycle = kColourCycleValue;
const std::array<std::uint32_t, 240> kBasePalette = repeat_cycle(kColourCycleValue);

ColourLutTable ColourLut{};

void build_colour_lut() {
    constexpr std::size_t kBlock = kBasePalette.size();
    // Ten blocks of 240 fill entries 0 to 2399, so the 10 must change with kMaxIterations.
    for (std::size_t block = 0; block < 10; ++block) {
        for (std::size_t i = 0; i < kBlock; ++i) ColourLut[block * kBlock + i] = kBasePalette[i];
    }
    // A point that passes all 2400 checks indexes this extra entry, which the blocks don't reach.
    ColourLut[kMaxIterations] = 0;
}
