#include "graph/vr/LookupTables.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

using namespace QsVR;

namespace
{
std::array<int, 4> entry(int table, int i)
{
    const std::uint16_t* e = getLookupTable(table) + 4 * i;
    return {e[0], e[1], e[2], e[3]};
}
}  // namespace

TEST(LookupTables, EntryZeroIsBlackAndTransparentInEveryTable)
{
    for (int t = 0; t < LOOKUP_TABLE_COUNT; ++t)
        EXPECT_EQ(entry(t, 0), (std::array<int, 4>{0, 0, 0, 65535})) << "table " << t;
    EXPECT_EQ(getLookupTable(-1), nullptr);
    EXPECT_EQ(getLookupTable(8), nullptr);
}

TEST(LookupTables, KnotsAndHandInterpolatedEntries)
{
    struct SCase
    {
        int table, index;
        std::array<int, 4> rgba;
    };
    // Midpoints worked out by hand from the knots: (a + b) / 2 between two knots.
    const SCase cases[] = {
        {0, 504, {57054, 46260, 17219, 0}},
        {0, 252, {28527, 23130, 8610, 32768}},  // 8609.5 and 32767.5 round up
        {0, 754, {28527, 23130, 8610, 32768}},
        {0, 2000, {0, 0, 0, 65535}},
        {1, 712, {0, 0, 0, 65535}},  // still transparent
        {1, 2185, {64764, 64764, 64764, 0}},
        {1, 3140, {65150, 65150, 65150, 0}},  // 955 of 1910 entries from 2185 to 4095
        {1, 4095, {65535, 65535, 65535, 0}},
        {2, 1266, {1028, 2570, 7196, 65535}},
        {2, 1267, {0, 0, 0, 65535}},
        {3, 605, {0, 0, 0, 65535}},
        {3, 606, {2827, 4626, 6682, 65535}},  // dark blue-grey, still transparent
        {3, 4095, {65535, 65535, 65535, 0}},
        {4, 430, {0, 0, 0, 65535}},
        {4, 431, {0, 0, 0, 62850}},
        {4, 570, {26728, 64764, 62965, 52114}},
        {5, 1687, {51657, 55255, 65535, 0}},
        {6, 416, {65378, 65122, 64609, 157}},  // one entry before the knot: 416/417 of the way
        {6, 417, {65535, 65278, 64764, 0}},
        {6, 2256, {49087, 48959, 48702, 0}},  // halfway from 417 to 4095
        {6, 4095, {32639, 32639, 32639, 0}},
        {7, 705, {0, 0, 0, 65535}},
        {7, 706, {24929, 16962, 4369, 65535}},
        {7, 905, {45232, 41248, 34952, 32768}},  // halfway from 706 to 1104
        {7, 1104, {65535, 65535, 65535, 0}},
    };
    for (const SCase& c : cases)
    {
        const auto got = entry(c.table, c.index);
        for (int k = 0; k < 4; ++k)
            EXPECT_LE(std::abs(got[k] - c.rgba[k]), 1)
                << "table " << c.table << " entry " << c.index << " channel " << k;
    }
}

TEST(LookupTables, TablesThreeAndSixGrowOpaqueAsDescribed)
{
    // Table 3: opacity grows monotonically from 606 to white at 4095.
    for (int i = 607; i < 4096; ++i) EXPECT_LE(entry(3, i)[3], entry(3, i - 1)[3]) << i;
    // Table 6 is opaque from 417 on and fades from white to mid grey.
    for (int i = 418; i < 4096; ++i)
    {
        EXPECT_EQ(entry(6, i)[3], 0) << i;
        EXPECT_LE(entry(6, i)[0], entry(6, i - 1)[0]) << i;
    }
}

TEST(LookupTables, PresetNames)
{
    const char* names[] = {"Soft tissues", "Bone tissues", "Enhance soft", "Enhance hard",
                           "Air pockets",  "Transparent",  "Skin surface", "Bone surface"};
    for (int t = 0; t < LOOKUP_TABLE_COUNT; ++t) EXPECT_STREQ(getLookupTableName(t), names[t]);
    EXPECT_EQ(getLookupTableName(LOOKUP_TABLE_COUNT), nullptr);
}
