/*
 * Checks three filters. The 2-D Gaussian uses an unnormalised, truncating kernel that needs a
 * margin of at least half its size and can filter in place. The 3x3x3 weighted average gives each
 * voxel its integer response. The 3x3x3 median takes its block from the voxel forward. Filters
 * given too narrow a margin return false and leave the output untouched.
 */
#include "image/DensityVolume.h"
#include "image/GaussFilter.h"
#include "image/VolumeAvg3Filter.h"
#include "image/VolumeMedianFilter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tvk::img;

namespace
{
using CImg = CImage<short>;

// The 2-D normal density at offset (i, j), the value each kernel coefficient must match.
double gauss(int i, int j, double sigma)
{
    return std::exp(-(i * i + j * j) / (2 * sigma * sigma)) / (2 * M_PI * sigma * sigma);
}
}  // namespace

TEST(GaussFilter, SevenBySevenKernelIsTheUnnormalisedGaussian)
{
    CGaussFilter<CImg> f(7, 1.2);
    const CKernel2D& k = f.getKernel();
    ASSERT_EQ(k.getSize(), 7);
    double sum = 0;
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c)
        {
            EXPECT_FLOAT_EQ(k.at(r, c), static_cast<float>(gauss(r - 3, c - 3, 1.2)));
            sum += k.at(r, c);
        }
    // Sampled at offsets -3..3 with sigma 1.2, the coefficients sum to about 0.9946, not 1.
    EXPECT_NEAR(sum, 0.9946, 1e-3);
}

TEST(GaussFilter, SmoothsAndTruncates)
{
    CGaussFilter<CImg> f(7, 1.2);
    CImg flat(20, 10, 16);
    flat.fill(1000);
    ASSERT_TRUE(flat.mirrorMargin());
    CImg out(20, 10, 16);
    // The mirrored margin keeps corners flat, so every output is 1000 x 0.9946 truncated to 994.
    ASSERT_TRUE(f.apply(flat, out));
    // 1000 times the coefficient sum 0.9946: not renormalised, truncated.
    EXPECT_EQ(out.get(0, 0), 994);
    EXPECT_EQ(out.get(19, 9), 994);
    EXPECT_EQ(out.get(10, 5), 994);

    CImg delta(9, 9, 3);
    delta.getStorage().fill(0);
    delta.set(4, 4, 1000);
    CImg spread(9, 9, 3);
    ASSERT_TRUE(f(delta, spread));
    for (int y = 1; y < 8; ++y)
        for (int x = 1; x < 8; ++x)
            EXPECT_EQ(spread.get(x, y), static_cast<int>(1000 * gauss(x - 4, y - 4, 1.2)))
                << x << "," << y;
    // The centre is 1000 / (2 pi x 1.44), about 110.5, truncated to 110.
    EXPECT_EQ(spread.get(4, 4), 110);
}

TEST(GaussFilter, RefusesAMarginNarrowerThanTheKernel)
{
    CGaussFilter<CImg> f(7, 1.2);
    CImg src(8, 8, 2);
    src.getStorage().fill(5);
    CImg dst(8, 8, 2);
    dst.getStorage().fill(-1);
    // A 7-wide kernel needs a margin of 3; margin 2 is refused before anything is written.
    EXPECT_FALSE(f.apply(src, dst));
    EXPECT_EQ(dst.get(0, 0), -1);
}

TEST(GaussFilter, InPlaceReadsTheUnfilteredSource)
{
    CGaussFilter<CImg> f(3, 0.8);
    CImg img(6, 6, 1);
    img.getStorage().fill(0);
    img.set(2, 2, 1000);
    CImg expected(6, 6, 1);
    ASSERT_TRUE(f.apply(img, expected));
    // Matching the separate-output result shows that in-place filtering reads unfiltered source
    // values, never outputs already written.
    ASSERT_TRUE(f.apply(img, img));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(img.get(x, y), expected.get(x, y));
}

TEST(VolumeAvg3Filter, WeightsAndTruncation)
{
    struct Case
    {
        short centre, face, other;
        int expected;
    };
    // (4 centre + 2 * 6 faces + 20 others) / 36, integer part toward zero.
    const Case cases[] = {{9, 9, 9, 9},
                          {10, 0, 0, 1},
                          {-10, 0, 0, -1},
                          {0, 3, 0, 1},
                          {0, 5, 0, 1},
                          {0, 9, 0, 3},
                          {0, 0, 9, 5},
                          {-1500, -1500, -1500, -1500},
                          {7000, 7000, 7000, 7000},
                          {36, 18, 0, 10}};
    for (const Case& c : cases)
    {
        CDensityVolume v(3, 3, 3, 1);
        for (int z = 0; z < 3; ++z)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 3; ++x)
                {
                    const int away = (x != 1) + (y != 1) + (z != 1);
                    v.set(x, y, z, away == 0 ? c.centre : (away == 1 ? c.face : c.other));
                }
        EXPECT_EQ(CVolumeAvg3Filter<CDensityVolume>::getResponse(v, 1, 1, 1), c.expected)
            << c.centre << " " << c.face << " " << c.other;
    }
}

TEST(VolumeAvg3Filter, WholeVolume)
{
    CDensityVolume v(5, 4, 3, 1);
    v.fill(300);
    CDensityVolume out(5, 4, 3, 1);
    CVolumeAvg3Filter<CDensityVolume> f;
    ASSERT_TRUE(f(v, out));
    EXPECT_EQ(out.get(0, 0, 0), 300);
    EXPECT_EQ(out.get(4, 3, 2), 300);
    CDensityVolume noMargin(5, 4, 3, 0);
    // A volume with margin 0 is refused because the filter reads one voxel beyond each face.
    EXPECT_FALSE(f(noMargin, out));
}

TEST(VolumeMedianFilter, BlockStartsAtTheVoxel)
{
    CDensityVolume v(6, 5, 4, 3);
    const int m = 3;
    // The margin is filled too, so blocks reaching past the last index still see linear values.
    for (int z = -m; z < 4 + m; ++z)
        for (int y = -m; y < 5 + m; ++y)
            for (int x = -m; x < 6 + m; ++x)
                v.set(x, y, z, static_cast<short>(x + 10 * y + 100 * z));
    CVolumeMedianFilter<CDensityVolume> f(3);
    // Linear values: the block's median is its middle voxel, one step up each axis.
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x)
                ASSERT_EQ(f.getResponse(v, x, y, z), (x + 1) + 10 * (y + 1) + 100 * (z + 1));
    CDensityVolume out(6, 5, 4, 3);
    ASSERT_TRUE(f(v, out));
    EXPECT_EQ(out.get(5, 4, 3), 6 + 50 + 400);  // reads one and two beyond the last index
}

TEST(VolumeMedianFilter, SelectsTheMiddleValue)
{
    CDensityVolume v(3, 3, 3, 2);
    v.fill(0);
    // i in 0..13 covers all of plane z = 0 and five voxels of z = 1 in the block at the origin; 14
    // high values out of 27 put 100 at the median, and 13 leave it at 0.
    for (int i = 0; i < 14; ++i) v.set(i % 3, (i / 3) % 3, i / 9, 100);  // 14 of 27 high
    CVolumeMedianFilter<CDensityVolume> f;
    EXPECT_EQ(f.getResponse(v, 0, 0, 0), 100);
    v.set(0, 0, 0, 0);  // now 13 of 27
    EXPECT_EQ(f.getResponse(v, 0, 0, 0), 0);
}

TEST(VolumeMedianFilter, RefusesAMarginTooNarrowForTheBlock)
{
    CDensityVolume v(4, 4, 4, 1);
    v.fill(1);
    CDensityVolume out(4, 4, 4, 1);
    out.fill(-1);
    CVolumeMedianFilter<CDensityVolume> f;
    // The median block reaches two voxels past the last index, more than margin 1 allows.
    EXPECT_FALSE(f(v, out));
    EXPECT_EQ(out.get(0, 0, 0), -1);
    // A single response stays inside the storage.
    EXPECT_EQ(f.getResponse(v, 3, 3, 3), 1);
}
