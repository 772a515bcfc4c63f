/*
 * Holds the colour and view tables to literal figures, so a changed entry shows up even where the
 * tables still agree with one another. kColourCycle is the base: its own words are pinned by a
 * fold and by samples, and ColourLut and kBasePalette are then compared with it. ColourLut is
 * shared and filled at run time, so each test that reads it calls build_colour_lut() first and
 * does not depend on test order.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "core/tables.h"

namespace {

TEST(ColourLut, EntriesFollowTheCycleAndEndInBlack) {
    build_colour_lut();
    EXPECT_EQ(ColourLut[0], 0x00D4D484u);
    EXPECT_EQ(ColourLut[59], 0x00D8D890u);
    EXPECT_EQ(ColourLut[60], ColourLut[0]);
    EXPECT_EQ(ColourLut[2399], 0x00D8D890u);
    // Continuing the cycle would give entry 0's colour here, as 2400 % 60 is 0; the black entry is
    // a deliberate break in the pattern.
    EXPECT_EQ(ColourLut[2400], 0u);
    for (std::size_t n = 0; n < kMaxIterations; ++n) {
        // ASSERT stops at the first bad entry instead of reporting up to 2400 of them.
        ASSERT_EQ(ColourLut[n], kColourCycle[n % 60]) << "entry " << n;
        ASSERT_EQ(ColourLut[n] >> 24, 0u) << "top byte of entry " << n;
    }
}

// FNV-1a folded over whole words: a fault in any single entry changes it.
template <typename Words>
std::uint32_t fold(const Words& words) {
    std::uint32_t hash = 0x811C9DC5u;
    // Xor comes before the multiply, and the product wraps modulo 2^32; the expected folds hold
    // only for this order.
    for (const std::uint32_t word : words) hash = (hash ^ word) * 0x01000193u;
    return hash;
}

// The cycle and the lookup table against figures taken from the published colour table, not
// from tables.cpp: the fold of all entries, entries at the ends of the ramps, and the ramps'
// shape (every channel moves by a multiple of 4, also from entry 59 back to entry 0).
TEST(ColourCycle, MatchesThePublishedTable) {
    EXPECT_EQ(fold(kColourCycle), 0x82CCF261u);
    struct Entry {
        std::size_t index;
        std::uint32_t word;
    };
    for (const Entry e : {Entry{0, 0xD4D484}, Entry{19, 0x8C1404}, Entry{20, 0x8C1410}, Entry{35, 0x508CC4},
                          Entry{36, 0x5C8CC8}, Entry{49, 0xF8F4FC}, Entry{50, 0xFCFCFC}, Entry{59, 0xD8D890}}) {
        EXPECT_EQ(kColourCycle[e.index], e.word) << "entry " << e.index;
    }
    for (std::size_t i = 0; i < kColourCycle.size(); ++i) {
        const std::uint32_t from = kColourCycle[i];
        const std::uint32_t to = kColourCycle[(i + 1) % kColourCycle.size()];
        for (int shift : {0, 8, 16}) {
            // Channels can fall, so the subtraction is done in int. From entry 59 (0xD8D890) to
            // entry 0 (0xD4D484) the deltas are -12, -4 and -4, and % 4 gives 0 for each.
            const int delta = static_cast<int>((to >> shift) & 0xFF) - static_cast<int>((from >> shift) & 0xFF);
            EXPECT_EQ(delta % 4, 0) << "entry " << i << " channel at bit " << shift;
        }
    }
    build_colour_lut();
    EXPECT_EQ(fold(ColourLut), 0xFFCA9C9Fu);
}

TEST(ColourLut, BasePaletteIsTheCycleFourTimes) {
    for (std::size_t i = 0; i < 60; ++i) {
        EXPECT_EQ(kBasePalette[i], kColourCycle[i]);
        EXPECT_EQ(kBasePalette[i + 60], kColourCycle[i]);
        EXPECT_EQ(kBasePalette[i + 120], kColourCycle[i]);
        EXPECT_EQ(kBasePalette[i + 180], kColourCycle[i]);
    }
}

TEST(ViewTable, ValuesAreTheShortestDecimalsOfTheBitPatterns) {
    struct Case {
        double x_min, x_max, y_min;
    };
    // Row 1 runs from right to left, with x_max below x_min; swapping the two would fail the test.
    const Case decimals[kViewCount] = {
        {-1.2628982302747565, -1.2619650731628362, 0.4076901165449772},
        {-0.7341329919203172, -0.7345329919203172, 0.20776161786144387},
        {-0.743640116609113, -0.7431488550749462, 0.13165751267841905},
        {-0.6328505902630734, -0.6319630030106475, 0.4006223364424014},
        {-0.6347612977114849, -0.6107649517005366, 0.3841630933471495},
        {-0.7407678830723505, -0.7332690249439291, 0.20453135545269255},
        {-0.11022029, -0.095409, 0.948442},
        {-2.25, 2.25, -2.25},
    };
    for (int v = 0; v < kViewCount; ++v) {
        // Exact equality is intended: a shortest round-trip decimal parses back to the same
        // double, so a last-bit difference fails.
        EXPECT_EQ(kViewTable[v].x_min, decimals[v].x_min) << "view " << v;
        EXPECT_EQ(kViewTable[v].x_max, decimals[v].x_max) << "view " << v;
        EXPECT_EQ(kViewTable[v].y_min, decimals[v].y_min) << "view " << v;
    }
    // Compares the stored bits directly, without going through a decimal literal.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(kViewTable[6].y_min), 0x3FEE59A30984E400u);
}

}  // namespace
