// The renderer without GL: parameters, setters, state words and the prepared volume.
#include "RendererTestSupport.h"

#include "graph/vr/VolumeRendering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

using namespace QsVR;
using vrtest::CTestViewHost;
using vrtest::makeVolume;
using vrtest::waitPrepared;

namespace
{
using R = QsVolumeRendering;

// Compares the two blocks byte for byte, so a change to any field, including a NaN written into a
// float, counts as a difference.
bool sameParameters(const SRenderParameters& a, const SRenderParameters& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
}  // namespace

// Pins the constructor's defaults: a renderer without data reports ERROR_NO_DATA as its only error
// and has no state bit set.
TEST(VolumeRenderer, StartsWithTheDefaults)
{
    R r;
    const SRenderParameters p = r.getParameters();
    EXPECT_EQ(p.size[0], 32);
    EXPECT_EQ(p.realSize[2], 32.0f);
    EXPECT_EQ(p.quality, 1);
    EXPECT_EQ(p.renderLimit, 256);
    EXPECT_EQ(p.mode, VR_MODE_SURFACE);
    EXPECT_EQ(p.lookupTable, 7);
    EXPECT_EQ(p.surfaceScale, 15.0f);
    EXPECT_EQ(p.plane[3], -0.5f);
    EXPECT_EQ(p.planeShift, 0.75f);
    EXPECT_EQ(r.getErrors(), unsigned(R::ERROR_NO_DATA));
    EXPECT_EQ(r.getState(), 0u);
    EXPECT_FALSE(r.isEnabled());
    // Before any data the real size along x is the same 32 as the default realSize.
    EXPECT_EQ(r.getRealSizeX(), 32.0f);
    // Without a GL context the support checks wait for the first frame.
    EXPECT_FALSE(r.init());
    // A failed init adds no error of its own: the error word still holds ERROR_NO_DATA alone.
    EXPECT_EQ(r.getErrors(), unsigned(R::ERROR_NO_DATA));
}

// Each call gives one value the setter must reject: mode 5, table 8, quality 4 (one past the four
// levels 0 to 3), a negative input gain, a NaN, a negative image gain, an infinite offset, a zero
// surface scale, a negative exponent, a NaN plane component and an infinite shift.
TEST(VolumeRenderer, SettersIgnoreValuesOutOfRange)
{
    R r;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const SRenderParameters before = r.getParameters();
    r.setRenderingMode(5);
    r.setLookupTable(8);
    r.setQuality(4);
    r.setInputAdjustment(-0.1f, 0.0f);
    r.setInputAdjustment(nan, 0.0f);
    r.setImageAdjustment(0.0f, -1.0f);
    r.setImageAdjustment(inf, 1.0f);
    r.setSurfaceParameters(0.0f, 2.0f);
    r.setSurfaceParameters(15.0f, -1.0f);
    r.setCuttingPlane(1.0f, nan, 0.0f, 0.0f);
    r.setCuttingPlaneShift(inf);
    EXPECT_TRUE(sameParameters(r.getParameters(), before));
    // Rejected values must also raise neither the LUT-dirty nor the prepare flag, so nothing is
    // recomputed for them.
    EXPECT_EQ(r.getState() & (R::STATE_LUT_DIRTY | R::STATE_PREPARE), 0u);
}

TEST(VolumeRenderer, SettersStoreTheirParameters)
{
    R r;
    r.setRenderingMode(VR_MODE_MIP);
    r.setLookupTable(1);
    // A new lookup table marks the LUT dirty at once, before any other setter runs.
    EXPECT_NE(r.getState() & R::STATE_LUT_DIRTY, 0u);
    r.setInputAdjustment(2.0f, -0.2f);
    r.setImageAdjustment(-1.0f / 3.0f, 8.0f);  // offset first
    r.setSurfaceParameters(29.0f, 4.0f);
    r.setCuttingPlane(0.0f, 0.0f, -1.0f, 0.5f);
    r.setCuttingPlaneShift(-0.75f);
    const SRenderParameters p = r.getParameters();
    // VR_MODE_MIP is stored as mode 1.
    EXPECT_EQ(p.mode, 1);
    EXPECT_EQ(p.lookupTable, 1);
    EXPECT_EQ(p.inputGain, 2.0f);
    EXPECT_EQ(p.inputOffset, -0.2f);
    EXPECT_EQ(p.imageOffset, -1.0f / 3.0f);
    EXPECT_EQ(p.imageGain, 8.0f);
    EXPECT_EQ(p.surfaceScale, 29.0f);
    EXPECT_EQ(p.surfaceExponent, 4.0f);
    EXPECT_EQ(p.plane[2], -1.0f);
    EXPECT_EQ(p.plane[3], 0.5f);
    EXPECT_EQ(p.planeShift, -0.75f);
}

TEST(VolumeRenderer, QualityLevelsSetTheirTablesOnce)
{
    R r;
    const int limits[4] = {128, 256, 512, 1024};
    // The levels are visited out of order, so each render limit must come from the level itself
    // and not from the one before; the texture sampling stays 0.5 at every level.
    for (unsigned q : {2u, 0u, 3u, 1u})
    {
        r.setQuality(q);
        const SRenderParameters p = r.getParameters();
        EXPECT_EQ(p.quality, int(q));
        EXPECT_EQ(p.renderLimit, limits[q]);
        EXPECT_EQ(p.textureSampling, 0.5f);
    }
    // The same level again changes nothing and starts no preparation.
    vrtest::waitFor([&] { return (r.getState() & R::STATE_PREPARE) == 0; });
    r.setSizeChanged();
    const unsigned state = r.getState();
    r.setQuality(1);
    // Quality 1 is already current after the loop, so the state word must come back unchanged.
    EXPECT_EQ(r.getState(), state);
}

TEST(VolumeRenderer, InteractiveModeRaisesAndClearsItsFlag)
{
    R r;
    // Entering interactive mode also marks the render targets dirty.
    r.setInteractive(true);
    EXPECT_EQ(r.getState() & (R::STATE_INTERACTIVE | R::STATE_TARGETS_DIRTY),
              unsigned(R::STATE_INTERACTIVE | R::STATE_TARGETS_DIRTY));
    r.setInteractive(false);
    EXPECT_EQ(r.getState() & R::STATE_INTERACTIVE, 0u);
    // Leaving interactive mode clears only its own bit; the targets stay dirty.
    EXPECT_NE(r.getState() & R::STATE_TARGETS_DIRTY, 0u);
}

TEST(VolumeRenderer, NullDataChangesNothing)
{
    R r;
    const SRenderParameters before = r.getParameters();
    // A null volume is ignored: no parameter, error or state changes.
    r.setData(nullptr);
    EXPECT_TRUE(sameParameters(r.getParameters(), before));
    EXPECT_EQ(r.getErrors(), unsigned(R::ERROR_NO_DATA));
    EXPECT_EQ(r.getState(), 0u);
}

TEST(VolumeRenderer, SetDataSetsTheRealSizeAndHomesTheView)
{
    int homes = 0;
    CTestViewHost host([&] { ++homes; });
    R r;
    r.setHost(&host);
    auto v = makeVolume(100, 80, 60, 0.5, 0.25, 2.0, [](int, int, int) { return 0; });
    r.setData(v.get());
    // Setting data homes the view through the host exactly once.
    EXPECT_EQ(homes, 1);
    // Real size is voxel count times voxel size: 100 x 0.5 = 50, 80 x 0.25 = 20 and 60 x 2 = 120
    // mm.
    EXPECT_FLOAT_EQ(r.getRealSizeX(), 50.0f);
    EXPECT_FLOAT_EQ(r.getRealSizeY(), 20.0f);
    EXPECT_FLOAT_EQ(r.getRealSizeZ(), 120.0f);
    EXPECT_EQ(r.getErrors() & R::ERROR_NO_DATA, 0u);
    EXPECT_NE(r.getState() & R::STATE_LUT_DIRTY, 0u);
    // Sizes are read only once the upload flag shows the preparation has finished.
    ASSERT_TRUE(waitPrepared(r));
    const SRenderParameters p = r.getParameters();
    // Quality 1: a quarter per axis; 60 x 0.25 = 15 -> even 14.
    EXPECT_EQ(p.size[0], 25 & ~1);
    EXPECT_EQ(p.size[1], 20);
    EXPECT_EQ(p.size[2], 14);
    // These agree with each source voxel times the factor of four per axis: 0.5 x 4 = 2 mm along
    // x, and aspects of 1 / 2 along y and 8 / 2 along z relative to x.
    EXPECT_FLOAT_EQ(p.voxelSize[0], 2.0f);
    EXPECT_FLOAT_EQ(p.aspectY, 0.5f);
    EXPECT_FLOAT_EQ(p.aspectZ, 4.0f);
}

TEST(VolumeRenderer, FullQualityCopiesAndClampsEveryVoxel)
{
    R r;
    r.setQuality(3);
    // 5 x 7 x 9: the last column, row and slice are dropped. Values sweep far beyond
    // both ends of the density range, negative ones included.
    auto f = [](int x, int y, int z) { return -3000 + 61 * x + 530 * y + 1170 * z; };
    auto v = makeVolume(5, 7, 9, 1, 1, 1, f);
    r.setData(v.get());
    ASSERT_TRUE(waitPrepared(r));
    std::vector<std::uint16_t> voxels;
    int size[3];
    ASSERT_TRUE(r.getPreparedVolume(voxels, size));
    ASSERT_EQ(size[0], 4);
    ASSERT_EQ(size[1], 6);
    ASSERT_EQ(size[2], 8);
    ASSERT_EQ(voxels.size(), 4u * 6 * 8);
    // Both counters must end above zero, so the ramp really reaches each end of the clamped range.
    int clampedLow = 0, clampedHigh = 0;
    for (int z = 0; z < 8; ++z)
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 4; ++x)
            {
                const int hu = f(x, y, z);
                // By hand: (hu + 1500) x 7.7101178..., integer part, within [0, 65535].
                const double exact = (hu + 1500) * 7.710117816925049;
                // Negative products clamp to 0 and products above 65535 to 65535; the rest are
                // truncated toward zero.
                const int expected = exact < 0 ? 0 : exact > 65535 ? 65535 : int(exact);
                clampedLow += hu < -1500;
                clampedHigh += hu > 7000;
                // The prepared volume is stored x fastest, then y, then z.
                EXPECT_EQ(voxels[(z * 6 + y) * 4 + x], expected) << x << "," << y << "," << z;
            }
    EXPECT_GT(clampedLow, 0);
    EXPECT_GT(clampedHigh, 0);
}

TEST(VolumeRenderer, DownsampledVolumeInterpolatesALinearRamp)
{
    R r;
    r.setQuality(2);
    // Trilinear interpolation of a linear function is the function itself, up to the
    // truncation of each of the eight weighted terms (less than 1 HU each).
    auto f = [](int x, int y, int z) { return -500 + 10 * x + 20 * y + 30 * z; };
    // Unequal voxel sizes along z and an explicit margin of 3 mirrored voxels around the volume.
    auto v = makeVolume(23, 9, 11, 0.5, 0.5, 1.0, f, 3);
    r.setData(v.get());
    ASSERT_TRUE(waitPrepared(r));
    std::vector<std::uint16_t> voxels;
    int size[3];
    ASSERT_TRUE(r.getPreparedVolume(voxels, size));
    // 23 x 0.5 = 11.5 -> 12; 9 -> 5 -> 4; 11 -> 6.
    ASSERT_EQ(size[0], 12);
    ASSERT_EQ(size[1], 4);
    ASSERT_EQ(size[2], 6);
    // The first and last source voxels are spread over the prepared size: 22 intervals over 11
    // along x, 8 over 3 along y and 10 over 5 along z, so sample i sits at i x step.
    const double step[3] = {22.0 / 11.0, 8.0 / 3.0, 10.0 / 5.0};
    for (int z = 0; z < size[2]; ++z)
        for (int y = 0; y < size[1]; ++y)
            for (int x = 0; x < size[0]; ++x)
            {
                const double hu = -500 + 10 * x * step[0] + 20 * y * step[1] + 30 * z * step[2];
                const double texel = (hu + 1500) * 7.710117816925049;
                const int got = voxels[(z * size[1] + y) * size[0] + x];
                // The tolerance allows eight truncations of under 1 HU, at about 7.72 texel units
                // each, plus one unit more.
                EXPECT_NEAR(got, texel, 8 * 7.72 + 1) << x << "," << y << "," << z;
            }
    // The last sample of each axis is the last source voxel.
    EXPECT_NEAR(voxels.back(), densityToTexel(f(22, 8, 10)), 8 * 7.72 + 1);
}

TEST(VolumeRenderer, VolumesWithoutMarginAreResampledSafely)
{
    R r;
    r.setQuality(0);
    // Margin 0: there is no mirrored border, so resampling at the last voxel must not read past
    // the edge.
    auto v = makeVolume(
        9, 9, 9, 1, 1, 1, [](int x, int, int) { return x * 100; }, 0);
    r.setData(v.get());
    ASSERT_TRUE(waitPrepared(r));
    std::vector<std::uint16_t> voxels;
    int size[3];
    ASSERT_TRUE(r.getPreparedVolume(voxels, size));
    // 9 x 0.25 = 2.25 -> 2: samples at x = 0 and x = 8.
    EXPECT_EQ(size[0], 2);
    // The two samples hold the first and last source columns exactly, 0 and 800 HU.
    EXPECT_EQ(voxels[0], densityToTexel(0));
    EXPECT_EQ(voxels[1], densityToTexel(800));
}

TEST(VolumeRenderer, TinyVolumesKeepTwoSamplesAndASingleSliceReportsNoData)
{
    R r;
    r.setQuality(0);
    auto tiny = makeVolume(3, 3, 3, 1, 1, 1, [](int, int, int) { return 1000; });
    r.setData(tiny.get());
    ASSERT_TRUE(waitPrepared(r));
    SRenderParameters p = r.getParameters();
    // 3 x 0.25 falls below two, yet each axis keeps at least two samples.
    EXPECT_EQ(p.size[0], 2);
    EXPECT_EQ(p.size[2], 2);
    EXPECT_EQ(r.getErrors() & R::ERROR_NO_DATA, 0u);

    // A single slice cannot give two samples along z, so it counts as no data.
    auto slice = makeVolume(16, 16, 1, 1, 1, 1, [](int, int, int) { return 1000; });
    r.setData(slice.get());
    // An empty volume replaces the last one's, so no stale image remains.
    std::vector<std::uint16_t> voxels;
    int size[3];
    // The empty result is 2 x 2 x 2 = 8 zero voxels; polling waits until the worker has replaced
    // the previous volume's voxels.
    EXPECT_TRUE(vrtest::waitFor(
        [&] {
            return r.getPreparedVolume(voxels, size) && voxels == std::vector<std::uint16_t>(8, 0);
        }));
    EXPECT_NE(r.getErrors() & R::ERROR_NO_DATA, 0u);
}

TEST(VolumeRenderer, GradientsAreCentralDifferencesOfTheFilteredTexture)
{
    // Each voxel's gradient is what a ray program gets from the linearly filtered
    // texture 1.25 voxels either side on each axis, with the texture's edge
    // clamping; the fourth value is the voxel's texel.
    struct SCase
    {
        const char* name;
        std::function<int(int, int, int)> density;
    };
    const SCase cases[] = {
        {"constant", [](int, int, int) { return 300; }},
        {"ramp along x", [](int x, int, int) { return -1000 + 150 * x; }},
        {"parabola along y", [](int, int y, int) { return 40 * (y - 3) * (y - 3) - 900; }},
        {"cubic along z", [](int, int, int z) { return 8 * z * z * z - 1200; }},
        {"step with clamping", [](int x, int y, int z) { return x + y + z > 9 ? 7500 : -2000; }},
        {"mixed", [](int x, int y, int z) { return (x * 977 + y * 331 + z * 719) % 3000 - 1200; }},
    };
    // At quality 3 these sizes prepare as 9 x 7 x 5, one voxel fewer per axis.
    const int n[3] = {10, 8, 6};
    for (const SCase& c : cases)
    {
        R r;
        r.setQuality(3);
        auto v = makeVolume(n[0], n[1], n[2], 1, 1, 1, c.density);
        r.setData(v.get());
        ASSERT_TRUE(waitPrepared(r)) << c.name;
        std::vector<std::uint16_t> texels, gradients;
        int size[3] = {0, 0, 0}, gradientSize[3] = {0, 0, 0};
        ASSERT_TRUE(r.getPreparedVolume(texels, size)) << c.name;
        ASSERT_TRUE(r.getPreparedGradients(gradients, gradientSize)) << c.name;
        // Gradients share the density volume's size and hold four values per voxel.
        ASSERT_TRUE(std::equal(size, size + 3, gradientSize)) << c.name;
        ASSERT_EQ(gradients.size(), 4 * texels.size()) << c.name;

        auto texel = [&](int x, int y, int z)
        {
            // Reads outside the volume clamp to the nearest edge texel, as the texture's edge
            // clamping does; values are scaled to [0, 1].
            x = std::clamp(x, 0, size[0] - 1), y = std::clamp(y, 0, size[1] - 1);
            z = std::clamp(z, 0, size[2] - 1);
            return texels[(std::size_t(z) * size[1] + y) * size[0] + x] / 65535.0;
        };
        // The texture linearly filtered at voxel position p along one axis.
        auto filtered = [&](int x, int y, int z, int axis, double p)
        {
            // Example: p = 3.25 gives i = 3 and f = 0.25, so the result is 0.75 x texel 3 + 0.25 x
            // texel 4; p = -1.25 gives i = -2 and f = 0.75, and both reads clamp to texel 0.
            const int i = int(std::floor(p));
            const double f = p - i;
            int at0[3] = {x, y, z}, at1[3] = {x, y, z};
            at0[axis] = i;
            at1[axis] = i + 1;
            return (1 - f) * texel(at0[0], at0[1], at0[2]) + f * texel(at1[0], at1[1], at1[2]);
        };
        int wrong = 0;
        for (int z = 0; z < size[2]; ++z)
            for (int y = 0; y < size[1]; ++y)
                for (int x = 0; x < size[0]; ++x)
                {
                    const std::size_t i = ((std::size_t(z) * size[1] + y) * size[0] + x) * 4;
                    const int at[3] = {x, y, z};
                    for (int axis = 0; axis < 3; ++axis)
                    {
                        // The difference across 2.5 voxels is not divided by that distance: the
                        // stored value is the raw difference of the two filtered reads.
                        const double expected = filtered(x, y, z, axis, at[axis] + 1.25) -
                                                filtered(x, y, z, axis, at[axis] - 1.25);
                        // Stored gradients are offset by 32768 and scaled by 32767, so 32768 is
                        // zero and the range runs from about -1 to 1.
                        const double got = (gradients[i + axis] - 32768.0) / 32767.0;
                        // One step of the stored encoding is the tolerance.
                        wrong += std::fabs(got - expected) > 1.0 / 32767;
                    }
                    // The fourth value must equal the voxel's own texel exactly.
                    wrong += gradients[i + 3] != texels[i / 4];
                }
        EXPECT_EQ(wrong, 0) << c.name;
        // Beyond the tolerance check, the constant case must give the exact zero code on all three
        // axes.
        if (std::string(c.name) == "constant")
        {
            // Flat density has no gradient at all.
            EXPECT_EQ(gradients[0], 32768);
            EXPECT_EQ(gradients[1], 32768);
            EXPECT_EQ(gradients[2], 32768);
        }
    }
}
