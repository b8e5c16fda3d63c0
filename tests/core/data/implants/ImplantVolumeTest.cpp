/*
 * Tests CImplantVolume, which saves the box of voxels around an implant axis, burns the implant
 * into a volume as IMPLANT_DENSITY and restores the saved box. save comes before burn so that
 * restore can undo it. A refused save leaves the corner at -1, and the following burn and restore
 * are expected to change nothing. isInside decides which points belong to the cylinder between the
 * two axis ends.
 */
#include "data/volume/CoordinatesConv.h"
#include "data/implants/ImplantVolume.h"

#include <gtest/gtest.h>

#include <limits>

namespace data::test
{
namespace
{
using tVolume = CImplantVolume::tVolume;

// Gives voxels position-dependent values, so a restore to the wrong place or a stray burn shows up
// when the volume is compared with its copy.
tVolume pattern(int x, int y, int z)
{
    tVolume v(x, y, z, 3);
    v.fill(-1234);
    for (int k = 0; k < z; ++k)
        for (int j = 0; j < y; ++j)
            for (int i = 0; i < x; ++i) v.set(i, j, k, static_cast<short>(i + 10 * j + 100 * k));
    return v;
}

bool sameVoxels(const tVolume& a, const tVolume& b)
{
    for (int k = 0; k < a.getZSize(); ++k)
        for (int j = 0; j < a.getYSize(); ++j)
            for (int i = 0; i < a.getXSize(); ++i)
                if (a.get(i, j, k) != b.get(i, j, k)) return false;
    return true;
}

int countBurnt(const tVolume& v)
{
    int n = 0;
    for (int k = 0; k < v.getZSize(); ++k)
        for (int j = 0; j < v.getYSize(); ++j)
            for (int i = 0; i < v.getXSize(); ++i)
                n += v.get(i, j, k) == CImplantVolume::IMPLANT_DENSITY;
    return n;
}

TEST(ImplantVolume, SaveBurnRestoreGivesTheVolumeBack)
{
    const CCoordinatesConv coords(1.0, 1.0, 1.0, 20, 20, 20);
    tVolume volume = pattern(20, 20, 20);
    const tVolume original = volume;
    const osg::Vec3f a(10, 10, 3), b(10, 10, 13);
    CImplantVolume buffer;
    // With 1 mm voxels the box runs from the axis ends minus the radius: x from 10 - 2 = 8 to 12,
    // five voxels wide, and z from 3 - 2 = 1.
    ASSERT_TRUE(buffer.save(a, b, 2.0, volume, coords));
    EXPECT_EQ(buffer.getCornerX(), 8);
    EXPECT_EQ(buffer.getCornerZ(), 1);
    EXPECT_EQ(buffer.getSaved().getXSize(), 5);
    CImplantVolume::burn(a, b, 2.0, volume, coords);
    EXPECT_EQ(volume.get(10, 10, 3),
              CImplantVolume::IMPLANT_DENSITY);  // on the axis at the entry point
    EXPECT_EQ(volume.get(11, 11, 8), CImplantVolume::IMPLANT_DENSITY);
    EXPECT_NE(volume.get(10, 10, 2), CImplantVolume::IMPLANT_DENSITY);  // before the entry point
    EXPECT_NE(volume.get(12, 10, 8),
              CImplantVolume::IMPLANT_DENSITY);  // on the radius, not below it
    // Voxels strictly within radius 2 of the axis number 9 per slice (the centre, four edge and
    // four diagonal neighbours), so ten or more slices give over 80.
    EXPECT_GT(countBurnt(volume), 80);
    buffer.restore(volume);
    EXPECT_TRUE(sameVoxels(volume, original));
}

TEST(ImplantVolume, RefusedBoxes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In voxels, x = 0 with radius 1 at 0.5 mm voxels starts the box at -2 and is refused. 0.8 - 1
    // = -0.2 mm is -0.4 voxels and truncates to 0, so it is accepted. z up to 30 with sixteen 1 mm
    // voxels runs past the far side.
    const struct
    {
        const char* what;
        osg::Vec3f a, b;
        double radius;
        double voxel;
        bool saved;
    } cases[] = {
        {"zero radius", {5, 5, 2}, {5, 5, 8}, 0.0, 1.0, true},
        {"negative radius", {5, 5, 2}, {5, 5, 8}, -0.5, 1.0, false},
        {"NaN radius", {5, 5, 2}, {5, 5, 8}, nan, 1.0, false},
        {"box from x = -1 mm", {0, 2, 1}, {0, 2, 3}, 1.0, 0.5, false},
        {"box from x = -0.2 mm truncates to 0", {0.8f, 2, 1}, {0.8f, 2, 3}, 1.0, 0.5, true},
        {"past the far side", {5, 5, 2}, {5, 5, 30}, 1.0, 1.0, false},
        {"NaN point", {float(nan), 5, 2}, {5, 5, 8}, 1.0, 1.0, false},
        {"huge point", {3e30f, 5, 2}, {5, 5, 8}, 1.0, 1.0, false},
    };
    for (const auto& c : cases)
    {
        const CCoordinatesConv coords(c.voxel, c.voxel, c.voxel, 16, 16, 16);
        tVolume volume = pattern(16, 16, 16);
        const tVolume original = volume;
        CImplantVolume buffer;
        EXPECT_EQ(buffer.save(c.a, c.b, c.radius, volume, coords), c.saved) << c.what;
        if (!c.saved)
        {
            EXPECT_EQ(buffer.getCornerX(), -1) << c.what;
        }
        CImplantVolume::burn(c.a, c.b, c.radius, volume, coords);
        // A zero radius is saved but burns nothing, and after a refused save burn must leave the
        // volume alone too.
        if (!c.saved || c.radius == 0.0)
        {
            EXPECT_TRUE(sameVoxels(volume, original)) << c.what;
        }
        // After a good save restore undoes the burn; after a refused save it must change nothing.
        buffer.restore(volume);
        EXPECT_TRUE(sameVoxels(volume, original)) << c.what;
    }
}

TEST(ImplantVolume, InsideTest)
{
    const osg::Vec3f a(0, 0, 0), b(0, 0, 10);
    EXPECT_TRUE(CImplantVolume::isInside(a, a, b, 1.0));
    EXPECT_FALSE(CImplantVolume::isInside(osg::Vec3f(0, 0, 10.5f), a, b, 1.0));
    EXPECT_FALSE(CImplantVolume::isInside(osg::Vec3f(0, 0, -0.1f), a, b, 1.0));
    // Radius 1 about the z axis: 0.5 off the axis is inside, exactly 1 off is not, and points past
    // either end are outside.
    EXPECT_TRUE(CImplantVolume::isInside(osg::Vec3f(0.5f, 0, 5), a, b, 1.0));
    EXPECT_FALSE(CImplantVolume::isInside(osg::Vec3f(1.0f, 0, 5), a, b, 1.0));
    // Rounding puts t a little above d on a slanted axis: still inside, never NaN.
    const osg::Vec3f c(0.1f, 0.2f, 0.3f), d(3.7f, 1.9f, 8.3f);
    EXPECT_TRUE(CImplantVolume::isInside(c + (d - c) * 0.37f, c, d, 1e-3));
    // With a NaN radius, the point that was inside at radius 1 is expected to be outside.
    EXPECT_FALSE(CImplantVolume::isInside(osg::Vec3f(0.5f, 0, 5), a, b,
                                          std::numeric_limits<double>::quiet_NaN()));
}

}  // namespace
}  // namespace data::test
