/*
 * Checks that CCoordinatesConv keeps voxel sizes, their inverses and the real extent (size times
 * count) in step through construction, setters, reset and copies, and that it converts between
 * millimetres and voxel indices. Each test builds a converter, changes it, then compares all nine
 * getters through expectSizes or compares whole objects against a default-built one.
 */
#include "data/volume/CoordinatesConv.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

using data::CCoordinatesConv;

namespace
{
// Compares all nine getters at once; each array holds the x, y and z values in that order.
void expectSizes(const CCoordinatesConv& c, const double voxel[3], const double inv[3],
                 const double real[3])
{
    EXPECT_DOUBLE_EQ(c.getVoxelSizeX(), voxel[0]);
    EXPECT_DOUBLE_EQ(c.getVoxelSizeY(), voxel[1]);
    EXPECT_DOUBLE_EQ(c.getVoxelSizeZ(), voxel[2]);
    EXPECT_DOUBLE_EQ(c.getInvVoxelSizeX(), inv[0]);
    EXPECT_DOUBLE_EQ(c.getInvVoxelSizeY(), inv[1]);
    EXPECT_DOUBLE_EQ(c.getInvVoxelSizeZ(), inv[2]);
    EXPECT_DOUBLE_EQ(c.getRealSizeX(), real[0]);
    EXPECT_DOUBLE_EQ(c.getRealSizeY(), real[1]);
    EXPECT_DOUBLE_EQ(c.getRealSizeZ(), real[2]);
}

const double ONES[3] = {1, 1, 1};
const double SIXTY_FOUR[3] = {64, 64, 64};
}  // namespace

TEST(CoordinatesConvTest, DefaultIsUnitVoxelsOf64Cube)
{
    CCoordinatesConv c;
    expectSizes(c, ONES, ONES, SIXTY_FOUR);
}

TEST(CoordinatesConvTest, BuiltFromSizesAndCounts)
{
    const CCoordinatesConv c(0.3, 0.3, 0.5, 512, 512, 300);
    // Each real size is voxel size times count: 0.3 * 512 = 153.6 and 0.5 * 300 = 150.
    const double voxel[3] = {0.3, 0.3, 0.5}, inv[3] = {1 / 0.3, 1 / 0.3, 2.0},
                 real[3] = {153.6, 153.6, 150.0};
    expectSizes(c, voxel, inv, real);
}

TEST(CoordinatesConvTest, NonPositiveCountKeepsDefaultRealSizeAndZeroSizeHasZeroInverse)
{
    // The zero y count leaves all three real sizes at the default 64, not only y; the zero x size
    // gives an inverse of 0 rather than infinity.
    const CCoordinatesConv c(0.0, 2.0, 4.0, 10, 0, 10);
    const double voxel[3] = {0.0, 2.0, 4.0}, inv[3] = {0.0, 0.5, 0.25};
    expectSizes(c, voxel, inv, SIXTY_FOUR);
    // With an inverse of 0, any millimetre value maps to voxel 0.
    EXPECT_EQ(c.toVoxelX(123.0), 0);
}

TEST(CoordinatesConvTest, SetVoxelSizeTakesOnlyAllPositiveSizes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct SCase
    {
        double dx, dy, dz;
        bool taken;
    };
    // Only the first case has all three sizes positive; a zero, a negative or a NaN size must
    // leave the converter equal to a default one.
    const SCase cases[] = {
        {0.25, 0.5, 2.0, true},
        {0.0, 1.0, 1.0, false},
        {1.0, -1.0, 1.0, false},
        {1.0, 1.0, nan, false},
    };
    for (const auto& c : cases)
    {
        CCoordinatesConv conv;
        conv.setVoxelSize(c.dx, c.dy, c.dz);
        if (c.taken)
        {
            const double voxel[3] = {c.dx, c.dy, c.dz}, inv[3] = {1 / c.dx, 1 / c.dy, 1 / c.dz};
            expectSizes(conv, voxel, inv, SIXTY_FOUR);
        }
        else
        {
            EXPECT_EQ(conv, CCoordinatesConv()) << c.dx << " " << c.dy << " " << c.dz;
        }
    }
}

TEST(CoordinatesConvTest, VoxelCountsScaleTheCurrentVoxelSize)
{
    CCoordinatesConv c;
    c.setVoxelSize(0.5, 0.25, 2.0);
    // While any count is zero the real sizes stay at 64; once all three are positive, each real
    // size is count times the size set earlier: 0.5 * 100 = 50, 0.25 * 200 = 50, 2 * 30 = 60.
    c.setVoxelCounts(100, 200, 0);
    EXPECT_DOUBLE_EQ(c.getRealSizeX(), 64.0);
    c.setVoxelCounts(100, 200, 30);
    const double voxel[3] = {0.5, 0.25, 2.0}, inv[3] = {2.0, 4.0, 0.5}, real[3] = {50, 50, 60};
    expectSizes(c, voxel, inv, real);
    c.reset();
    EXPECT_EQ(c, CCoordinatesConv());
}

TEST(CoordinatesConvTest, CopiesCarryAllNineValues)
{
    const CCoordinatesConv a(0.3, 0.4, 0.5, 10, 20, 30);
    CCoordinatesConv b(a);
    EXPECT_EQ(b, a);
    CCoordinatesConv c;
    c = a;
    EXPECT_EQ(c, a);
    EXPECT_NE(c, CCoordinatesConv());
}

TEST(CoordinatesConvTest, ConversionsBetweenMillimetresAndVoxels)
{
    const CCoordinatesConv c(0.4, 0.5, 2.0, 100, 100, 50);
    struct SCase
    {
        double mm;
        int x, y, z;
    };
    // Indices truncate toward zero: -0.5 mm over 0.4 mm is -1.25, giving -1 in x, while -0.5 over
    // 2 is -0.25, giving 0 in z; values beyond the int range clamp to INT_MAX or INT_MIN, and NaN
    // gives 0.
    const SCase cases[] = {
        {0.0, 0, 0, 0},
        {0.39, 0, 0, 0},
        {0.4, 1, 0, 0},
        {10.0, 25, 20, 5},
        {-0.5, -1, -1, 0},
        {-0.1, 0, 0, 0},
        {1e300, INT_MAX, INT_MAX, INT_MAX},
        {-1e300, INT_MIN, INT_MIN, INT_MIN},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0, 0},
    };
    for (const auto& k : cases)
    {
        EXPECT_EQ(c.toVoxelX(k.mm), k.x) << k.mm;
        EXPECT_EQ(c.toVoxelY(k.mm), k.y) << k.mm;
        EXPECT_EQ(c.toVoxelZ(k.mm), k.z) << k.mm;
    }
    // toReal multiplies by the voxel size and accepts fractional indices: 2.5 * 0.5 = 1.25.
    EXPECT_DOUBLE_EQ(c.toRealX(25), 10.0);
    EXPECT_DOUBLE_EQ(c.toRealY(2.5), 1.25);
    EXPECT_DOUBLE_EQ(c.toRealZ(-3), -6.0);
}
