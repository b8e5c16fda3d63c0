#include "image/Bounds.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

using tvk::img::SBounds;

TEST(Bounds, VolumeSizesAtTheVoxelLimit)
{
    struct Case
    {
        std::int64_t x, y, z;
        int margin;
        bool fits;
    };
    // 2042 + 6, 1018 + 6 and 762 + 6 voxels with margins multiply to 3 * 2^29 exactly.
    const Case cases[] = {
        {1024, 1024, 1024, 3, true},  // a CBCT of 1024^3, 1030^3 with its margins
        {1024, 1024, 1000, 3, true},
        {2042, 1018, 762, 3, true},   // exactly at the limit
        {2043, 1018, 762, 3, false},  // one column more
        {2042, 1019, 762, 3, false},  // one row more
        {2042, 1018, 763, 3, false},  // one plane more
        {2048, 1024, 768, 0, true},   // the limit without margins
        {2048, 1024, 769, 0, false},
        {1, 1, 1, 0, true},
        {16384, 16384, 5, 0, true},  // the longest sides
        {16385, 1, 1, 0, false},
        {1, 1, 16385, 0, false},
        {16384, 16384, 16384, 3, false},
        {0, 1, 1, 0, false},
        {1, -1, 1, 0, false},
        {1, 1, 1, -1, false},
        {1, 1, 1, INT_MAX, false},  // a margin that would overflow the count
    };
    for (const Case& c : cases)
        EXPECT_EQ(SBounds::isVolumeSize(c.x, c.y, c.z, c.margin), c.fits)
            << c.x << " x " << c.y << " x " << c.z << ", margin " << c.margin;
    EXPECT_EQ(SBounds::voxelsWithMargin(2042, 1018, 762, 3), SBounds::MAX_VOXELS);
    EXPECT_EQ(SBounds::voxelsWithMargin(1024, 1024, 1024, 3), 1030LL * 1030 * 1030);
}
