/*
 * Checks the size calculations behind rendering. These are fitting the render target within a side
 * limit, shrinking a volume by a quality factor, mapping densities to 16-bit texels, and choosing
 * the best quality whose texture fits the card's limits. Each test runs a table of cases through
 * one function and compares exact results, so the cases themselves pin down the rounding rules.
 */
#include "graph/vr/RenderParameters.h"

#include <gtest/gtest.h>

using namespace QsVR;

TEST(RenderSize, KeepsTheAspectWithinTheLimit)
{
    struct SCase
    {
        int limit, w, h, rw, rh;
    };
    // The longer side is brought down to the limit and the other side is scaled to match, with
    // truncation: 1000 × 333 gives 333 × 256 / 1000 = 85.2, so 85. A viewport already within the
    // limit is kept as it is.
    const SCase cases[] = {
        {256, 800, 600, 256, 192},
        {256, 600, 800, 192, 256},
        {256, 1000, 333, 256, 85},
        {256, 500, 500, 256, 256},
        {256, 200, 100, 200, 100},
        {128, 512, 512, 128, 128},
        {1024, 512, 300, 512, 300},
        // Very flat: never a zero-sized target.
        {256, 4000, 2, 256, 1},
    };
    for (const SCase& c : cases)
    {
        const SRenderSize s = computeRenderSize(c.limit, c.w, c.h);
        EXPECT_EQ(s.width, c.rw) << c.w << " x " << c.h;
        EXPECT_EQ(s.height, c.rh) << c.w << " x " << c.h;
    }
}

TEST(RenderSize, EmptyViewportGivesNothing)
{
    for (const auto& vp :
         {std::pair{0, 0}, std::pair{0, 600}, std::pair{800, 0}, std::pair{-5, 100}})
    {
        // A zero or negative side gives a 0 × 0 size.
        const SRenderSize s = computeRenderSize(256, vp.first, vp.second);
        EXPECT_EQ(s.width, 0);
        EXPECT_EQ(s.height, 0);
    }
}

TEST(PreparedGeometry, SizesAndVoxelSizesByQuality)
{
    struct SCase
    {
        int size[3];
        double voxel[3];
        float factor;
        int expected[3];
        float expectedVoxel[3];
    };
    // Each side is scaled, rounded by adding 0.5 and truncating, then taken down to an even number
    // with a floor of two. The voxel size is divided by the factor, as in 0.957 / 0.25 = 3.828.
    // When the floor of two applies, the two samples span the source instead: 5 slices of 2 give
    // (5 - 1) × 2 = 8.
    const SCase cases[] = {
        // Full quality drops the last column, row and slice of odd sizes.
        {{5, 7, 9}, {1, 1, 1}, 1.0f, {4, 6, 8}, {1, 1, 1}},
        {{512, 512, 400}, {0.5, 0.5, 0.8}, 0.25f, {128, 128, 100}, {2, 2, 3.2f}},
        {{512, 512, 432}, {0.48, 0.48, 0.375}, 0.5f, {256, 256, 216}, {0.96f, 0.96f, 0.75f}},
        // 108 x 0.25 = 27 -> 27.5 -> 27 -> even 26.
        {{256, 256, 108}, {0.957, 0.957, 1.5}, 0.25f, {64, 64, 26}, {3.828f, 3.828f, 6.0f}},
        // 11 x 0.5 = 5.5 -> 6; 7 -> 4; 5 -> 3 -> 2.
        {{11, 7, 5}, {1, 2, 3}, 0.5f, {6, 4, 2}, {2, 4, 6}},
        // Tiny axes would shrink to 0 samples: two are kept, spanning the source.
        {{3, 2, 5}, {1, 1, 2}, 0.25f, {2, 2, 2}, {2, 1, 8}},
        {{2, 2, 2}, {1, 1, 1}, 1.0f, {2, 2, 2}, {1, 1, 1}},
        {{3, 3, 3}, {1, 1, 1}, 1.0f, {2, 2, 2}, {1, 1, 1}},
    };
    for (const SCase& c : cases)
    {
        const SPreparedGeometry g = computePreparedGeometry(c.size, c.voxel, c.factor);
        ASSERT_TRUE(g.valid);
        for (int a = 0; a < 3; ++a)
        {
            EXPECT_EQ(g.size[a], c.expected[a]) << "axis " << a << " of " << c.size[a];
            EXPECT_NEAR(g.voxelSize[a], c.expectedVoxel[a], 1e-5) << "axis " << a;
        }
        EXPECT_FLOAT_EQ(g.aspectY, g.voxelSize[1] / g.voxelSize[0]);
        EXPECT_FLOAT_EQ(g.aspectZ, g.voxelSize[2] / g.voxelSize[0]);
    }
}

TEST(PreparedGeometry, ASingleSliceCannotBeRendered)
{
    const double voxel[3] = {1, 1, 1};
    for (const auto& size : {std::array<int, 3>{64, 64, 1}, std::array<int, 3>{1, 64, 64},
                             std::array<int, 3>{64, 0, 64}})
    {
        // Any axis with fewer than two samples, zero included, makes the geometry invalid at both
        // qualities tried.
        EXPECT_FALSE(computePreparedGeometry(size.data(), voxel, 1.0f).valid);
        EXPECT_FALSE(computePreparedGeometry(size.data(), voxel, 0.25f).valid);
    }
}

TEST(DensityToTexel, MapsTheDensityRangeOntoSixteenBits)
{
    struct SCase
    {
        int hu, texel;
    };
    // (hu + 1500) x float(65536 / 8500), float(65536 / 8500) = 7.7101178..., integer part.
    const SCase cases[] = {
        {-1500, 0},
        {7000, 65535},
        {0, 11565},
        {100, 12336},
        {-1499, 7},
        {1000, 19275},
        {6999, 65528},
        // Outside the range: clamped, never wrapped.
        {-1501, 0},
        {-2000, 0},
        {-32768, 0},
        {7001, 65535},
        {32767, 65535},
    };
    for (const SCase& c : cases) EXPECT_EQ(densityToTexel(c.hu), c.texel) << c.hu;
}

TEST(TextureLimits, TheHighestQualityWhoseTextureFitsIsChosen)
{
    // A CBCT-sized series: its full-size texture takes 2,097,152,000 bytes.
    const int big[3] = {1024, 1024, 1000};
    const double voxel[3] = {0.2, 0.2, 0.2};
    constexpr std::uint64_t MB = std::uint64_t(1) << 20;
    struct SCase
    {
        const char* what;
        STextureLimits limits;
        int wanted;
        int chosen;
    };
    // A zero field in the limits means that limit is unknown and is not checked. Level 2 halves
    // each side to 512 × 512 × 500 at 2 bytes a texel, which is 262,144,000 bytes and fits a 1 GB
    // driver. Level 1 quarters each side to 256 × 256 × 250, which is 32,768,000 bytes and fits
    // under 32 MB.
    const SCase cases[] = {
        {"nothing known", {}, 3, 3},
        {"fits exactly", {1024, 2097152000}, 3, 3},
        {"one byte short", {1024, 2097152000 - 1}, 3, 2},
        {"a 1 GB driver", {2048, 1024 * MB}, 3, 2},
        {"sides of 512", {512, 0}, 3, 2},
        // Levels 0 and 1 share their texture; the better one is kept.
        {"sides of 256", {256, 0}, 3, 1},
        {"32 MB", {0, 32 * MB}, 3, 1},
        {"nothing fits", {128, 0}, 3, -1},
        {"a lower wish that fits", {512, 0}, 1, 1},
        {"the lowest wish", {}, 0, 0},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(fittingQuality(big, voxel, c.wanted, c.limits), c.chosen) << c.what;

    // A single slice has no texture at any level.
    const int flat[3] = {64, 64, 1};
    // The result -1 means that no level can be used.
    EXPECT_EQ(fittingQuality(flat, voxel, 3, {}), -1);
}

TEST(TextureLimits, TheTighterOfTwoLimitsFieldByField)
{
    // A zero field means unknown, so the other limit's value is taken. Where both limits are
    // known, the smaller one wins.
    const STextureLimits t = tighterLimits({2048, 0}, {0, 1000});
    EXPECT_EQ(t.maxSize, 2048);
    EXPECT_EQ(t.maxBytes, 1000u);
    const STextureLimits u = tighterLimits({512, 5000}, {1024, 3000});
    EXPECT_EQ(u.maxSize, 512);
    EXPECT_EQ(u.maxBytes, 3000u);
    const STextureLimits none = tighterLimits({}, {});
    EXPECT_EQ(none.maxSize, 0);
    EXPECT_EQ(none.maxBytes, 0u);
}
