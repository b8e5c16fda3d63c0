/*
 * Tests CVolume of 16-bit voxels and CDensityVolume. It covers the storage layout with a margin on
 * every side, bounds checks, trilinear interpolation, plane copies to and from images,
 * whole-volume and region copies, and filling the margin by mirroring. Most checks compare against
 * pattern, a function of the coordinates, so a voxel read from the wrong place shows. A shared
 * large volume places rows, columns and planes across storage parts of 2^24 elements, which
 * exercises the code that splits reads between parts.
 */
#include "image/DensityVolume.h"
#include "image/Volume.h"

#include <gtest/gtest.h>

#include <cstdint>

using tvk::img::CDensityVolume;
using tvk::img::CVolume;
using tvk::img::mirrorIndex;

namespace
{
using CVol = CVolume<std::int16_t>;
using CImg = CVol::tImage;

std::int16_t pattern(int x, int y, int z)
{
    // % keeps the sign of a negative margin coordinate; the narrowing to 16 bits is the same on
    // both sides of every comparison.
    return static_cast<std::int16_t>((x * 7 + y * 131 + z * 1031) % 30011 - 15000);
}

// Fills the whole storage, margins included, with the pattern of each voxel's coordinates.
template <class V>
void fillPattern(V& v)
{
    // Each axis runs from -m to size + m - 1, so margin voxels get values too.
    const int m = v.getMargin();
    for (int z = -m; z < v.getZSize() + m; ++z)
        for (int y = -m; y < v.getYSize() + m; ++y)
            for (int x = -m; x < v.getXSize() + m; ++x) v.at(x, y, z) = pattern(x, y, z);
}

// Reference interpolation from single voxel reads.
int referenceInterpolation(const CVol& v, double px, double py, double pz)
{
    // int() truncates, which equals floor only for non-negative coordinates, the only kind passed
    // here.
    const int ix = int(px), iy = int(py), iz = int(pz);
    const double f[3] = {px - ix, py - iy, pz - iz};
    int sum = 0;
    for (int c = 0; c < 8; ++c)
    {
        const int dx = c & 1, dy = (c >> 1) & 1, dz = c >> 2;
        // Each corner's weight takes f or 1 - f per axis, chosen by the corner's bit, and each
        // weighted term is truncated to int before the sum.
        const double w = (dx ? f[0] : 1 - f[0]) * (dy ? f[1] : 1 - f[1]) * (dz ? f[2] : 1 - f[2]);
        sum += int(v.get(ix + dx, iy + dy, iz + dz) * w);
    }
    return static_cast<std::int16_t>(sum);
}

// A volume of more than 2^24 elements whose rows, columns and planes cross part boundaries.
const CVol& bigVolume()
{
    // Built once on first use and never freed, so every test shares the same 1004 x 1007 x 21
    // storage of 21,231,588 elements, more than one part; the tests only read it.
    static CVol* v = []
    {
        auto* vol = new CVol(1000, 1003, 17, 2);
        fillPattern(*vol);
        return vol;
    }();
    return *v;
}
}  // namespace

TEST(Volume, LayoutOfAHundredCubeWithMarginThree)
{
    CVol v(100, 100, 100, 3);
    // Strides add the margin on both sides: 100 + 2 * 3 = 106.
    EXPECT_EQ(v.getRowStride(), 106);
    EXPECT_EQ(v.getPlaneStride(), 106 * 106);
    EXPECT_EQ(v.getStorage().getCount(), 106 * 106 * 106);
    EXPECT_EQ(v.getStorage().getParts(), 1);
    // The origin sits 3 planes, 3 rows and 3 voxels in: 3 * (106^2 + 106 + 1).
    EXPECT_EQ(v.getOriginOffset(), 3 * (106 * 106 + 106 + 1));
    EXPECT_EQ(v.getIdx(0, 0, 0), v.getOriginOffset());
    EXPECT_EQ(v.getIdx(-3, -3, -3), 0);
}

TEST(Volume, DefaultVolumeIsEmpty)
{
    CVol v;
    EXPECT_EQ(v.getXSize(), 0);
    EXPECT_EQ(v.getMargin(), 0);
    // An empty CVolume still has a block, of count 0. A default CDensityVolume has margin 3, so
    // 6^3 elements surround an empty interior.
    EXPECT_TRUE(v.getStorage().hasBlock());
    EXPECT_EQ(v.getStorage().getCount(), 0);
    CDensityVolume d;
    EXPECT_EQ(d.getMargin(), 3);
    EXPECT_EQ(d.getStorage().getCount(), 6 * 6 * 6);
    EXPECT_EQ(d.getDX(), 1.0);
    EXPECT_EQ(d.getDY(), 1.0);
    EXPECT_EQ(d.getDZ(), 1.0);
}

TEST(Volume, CheckPosition)
{
    CVol v(4, 5, 6, 1);
    struct Case
    {
        int x, y, z;
        bool inside;
    };
    // Inside means 0 <= coordinate < size on every axis; margin voxels count as outside.
    const Case cases[] = {{0, 0, 0, true},   {3, 4, 5, true},  {4, 0, 0, false},
                          {0, 5, 0, false},  {0, 0, 6, false}, {-1, 0, 0, false},
                          {0, -1, 0, false}, {0, 0, -1, false}};
    for (const Case& c : cases)
        EXPECT_EQ(v.checkPosition(c.x, c.y, c.z), c.inside) << c.x << c.y << c.z;
    CVol empty;
    EXPECT_FALSE(empty.checkPosition(0, 0, 0));
}

TEST(Volume, SizesBeyond32BitIndicesAreRefused)
{
    CVol v(2, 2, 2, 1);
    // 2006^3 elements overflow 32-bit indices, and a negative size is refused the same way; both
    // leave the 2 x 2 x 2 volume with its 4^3 storage.
    EXPECT_THROW(v.resize(2000, 2000, 2000, 3), std::bad_alloc);
    EXPECT_THROW(v.resize(-1, 2, 2, 1), std::bad_alloc);
    EXPECT_EQ(v.getXSize(), 2);
    EXPECT_EQ(v.getStorage().getCount(), 64);
}

TEST(Volume, InterpolationTruncatesEachTerm)
{
    CVol v(3, 3, 3, 2);
    v.fill(0);
    v.set(0, 0, 0, 100);
    v.set(1, 0, 0, 201);
    EXPECT_EQ(v.interpolate(0, 0, 0), 100);
    EXPECT_EQ(v.interpolate(1, 0, 0), 201);
    // Worked: 0.5 * 100 + 0.5 * 201 = 50 + 100.5, and 100.5 truncates to 100, giving 150.
    EXPECT_EQ(v.interpolate(0.5, 0, 0), 150);
    v.set(0, 0, 0, -100);
    v.set(1, 0, 0, -201);
    EXPECT_EQ(v.interpolate(0.5, 0, 0), -150);  // toward zero
    v.fill(1);
    // Each of the eight terms is 0.125, which truncates to 0.
    EXPECT_EQ(v.interpolate(0.5, 0.5, 0.5), 0);  // eight terms of 0.125
    const double p[3] = {1, 2, 1};
    v.set(1, 2, 1, 77);
    EXPECT_EQ(v.interpolate(p), 77);
}

TEST(Volume, InterpolationAcrossPartsMatchesSingleVoxelReads)
{
    const CVol& v = bigVolume();
    ASSERT_GT(v.getStorage().getParts(), 1);
    // Find the plane and row where part 1 begins, then sample around it.
    const int boundary = 1 << 24;
    // rel counts elements from the origin voxel to the start of part 1; dividing by the strides
    // gives the plane and row near it.
    const int rel = boundary - v.getOriginOffset();
    const int z = rel / v.getPlaneStride();
    const int y = (rel % v.getPlaneStride()) / v.getRowStride();
    int straddling = 0;
    for (int dz = -1; dz <= 0; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (double fx : {0.0, 0.25, 0.75})
                for (int x : {0, 500, 998})
                {
                    const double px = x + fx, py = y + dy + 0.5, pz = z + dz + 0.3;
                    const int i0 = v.getIdx(int(px), int(py), int(pz));
                    // The eight corners span i0 to i0 + plane + row + 1, and samePart tells
                    // whether that span lies in one part.
                    straddling += !CVol::tStorage::samePart(
                        i0, i0 + v.getPlaneStride() + v.getRowStride() + 1);
                    ASSERT_EQ(v.interpolate(px, py, pz), referenceInterpolation(v, px, py, pz))
                        << px << " " << py << " " << pz;
                }
    // Makes sure at least one sample took the split path.
    EXPECT_GT(straddling, 0) << "no corner set crossed the part boundary";
}

TEST(Volume, PlaneCopiesMatchTheVoxelsAcrossParts)
{
    const CVol& v = bigVolume();
    // The plane holding the first element of part 1 has a row split between two parts.
    const int boundaryPlane = ((1 << 24) - v.getOriginOffset()) / v.getPlaneStride();
    // The boundary plane has a row split between two parts; 0 and 16 are the first and last
    // planes.
    for (int z : {0, boundaryPlane, 16})
    {
        CImg img(v.getXSize(), v.getYSize(), 0);
        ASSERT_TRUE(v.getPlaneXY(z, img));
        for (int y = 0; y < v.getYSize(); ++y)
            for (int x = 0; x < v.getXSize(); ++x) ASSERT_EQ(img.get(x, y), pattern(x, y, z));
    }
    for (int y : {0, 501, 1002})
    {
        // The XZ image is x by z; only every third x is compared to keep the check short.
        CImg img(v.getXSize(), v.getZSize(), 0);
        ASSERT_TRUE(v.getPlaneXZ(y, img));
        for (int z = 0; z < v.getZSize(); ++z)
            for (int x = 0; x < v.getXSize(); x += 3) ASSERT_EQ(img.get(x, z), pattern(x, y, z));
    }
    for (int x : {0, 333, 999})
    {
        CImg img(v.getYSize(), v.getZSize(), 0);
        ASSERT_TRUE(v.getPlaneYZ(x, img));
        for (int z = 0; z < v.getZSize(); ++z)
            for (int y = 0; y < v.getYSize(); ++y) ASSERT_EQ(img.get(y, z), pattern(x, y, z));
    }
}

// Each plane kind writes the overlap of image and plane and nothing else.
TEST(Volume, SetPlaneWritesTheOverlapOnly)
{
    enum Kind
    {
        XY,
        XZ,
        YZ
    };
    struct Case
    {
        Kind kind;
        int index;
        int imgW, imgH;
        int overlapW, overlapH;
    };
    // Worked: XY at z = 2 fits a 9 x 2 image to a 5 x 6 plane, an overlap of 5 x 2. XZ at y = 1
    // gives min(3, 5) x min(9, 4) = 3 x 4, and YZ at x = 4 gives min(9, 6) x min(9, 4) = 6 x 4.
    const Case cases[] = {{XY, 2, 9, 2, 5, 2}, {XZ, 1, 3, 9, 3, 4}, {YZ, 4, 9, 9, 6, 4}};
    for (const Case& c : cases)
    {
        CVol v(5, 6, 4, 1);
        v.fill(-1);
        CImg img(c.imgW, c.imgH, 2);
        for (int j = 0; j < c.imgH; ++j)
            for (int i = 0; i < c.imgW; ++i) img.set(i, j, static_cast<std::int16_t>(100 * j + i));
        const bool ok = c.kind == XY   ? v.setPlaneXY(c.index, img)
                        : c.kind == XZ ? v.setPlaneXZ(c.index, img)
                                       : v.setPlaneYZ(c.index, img);
        ASSERT_TRUE(ok);
        int written = 0;
        // The loops include the margin on both sides, so a write outside the overlap shows.
        for (int z = -1; z < 5; ++z)
            for (int y = -1; y < 7; ++y)
                for (int x = -1; x < 6; ++x)
                {
                    int i = -1, j = -1;
                    if (c.kind == XY && z == c.index) i = x, j = y;
                    if (c.kind == XZ && y == c.index) i = x, j = z;
                    if (c.kind == YZ && x == c.index) i = y, j = z;
                    const bool inOverlap = i >= 0 && j >= 0 && i < c.overlapW && j < c.overlapH;
                    ASSERT_EQ(v.get(x, y, z), inOverlap ? 100 * j + i : -1)
                        << c.kind << " " << x << y << z;
                    written += inOverlap;
                }
        EXPECT_EQ(written, c.overlapW * c.overlapH);
        // And back: a fresh image receives the same overlap.
        CImg back(c.imgW, c.imgH, 0);
        back.fill(7);
        // The conditional chooses which getter to call, and its result is not used.
        c.kind == XY   ? v.getPlaneXY(c.index, back)
        : c.kind == XZ ? v.getPlaneXZ(c.index, back)
                       : v.getPlaneYZ(c.index, back);
        for (int j = 0; j < c.imgH; ++j)
            for (int i = 0; i < c.imgW; ++i)
                ASSERT_EQ(back.get(i, j), (i < c.overlapW && j < c.overlapH) ? 100 * j + i : 7);
    }
}

TEST(Volume, PlaneIndexOutsideTheVolumeCopiesNothing)
{
    CVol v(4, 5, 6, 1);
    v.fill(3);
    CImg img(6, 6, 0);
    img.fill(9);
    // An index equal to the size, or a negative one, lies outside on each axis; nothing is copied
    // in either direction.
    EXPECT_FALSE(v.getPlaneXY(6, img));
    EXPECT_FALSE(v.getPlaneXY(-1, img));
    EXPECT_FALSE(v.getPlaneXZ(5, img));
    EXPECT_FALSE(v.getPlaneYZ(4, img));
    EXPECT_FALSE(v.setPlaneXY(6, img));
    EXPECT_FALSE(v.setPlaneYZ(-1, img));
    EXPECT_EQ(img.get(0, 0), 9);
    EXPECT_EQ(v.get(0, 0, 0), 3);
}

TEST(Volume, CopyConstructorCopiesEveryVoxelIntoOwnStorage)
{
    const CVol& big = bigVolume();
    // Copy construction writes every voxel into new storage; the check samples every 4099th
    // element and the last one.
    CVol copy(big);
    EXPECT_FALSE(copy.getStorage().sharesWith(big.getStorage()));
    EXPECT_EQ(copy.getOriginOffset(), big.getOriginOffset());
    for (int i = 0; i < big.getStorage().getCount(); i += 4099)
        ASSERT_EQ(copy.getStorage().at(i), big.getStorage().at(i));
    const int last = big.getStorage().getCount() - 1;
    EXPECT_EQ(copy.getStorage().at(last), big.getStorage().at(last));
    // A write to the copy leaves the original's pattern.
    copy.set(0, 0, 0, 1234);
    EXPECT_EQ(big.get(0, 0, 0), pattern(0, 0, 0));
}

TEST(Volume, DensityVolumeCopyAndMakeRefCarryTheVoxelSize)
{
    CDensityVolume a(4, 4, 4);
    a.setVoxel(0.5, 0.25, 2.0);
    a.fill(5);
    // The copy carries the voxel spacing along with the values.
    CDensityVolume copy(a);
    EXPECT_EQ(copy.getDZ(), 2.0);
    EXPECT_EQ(copy.get(3, 3, 3), 5);
    CDensityVolume ref;
    // makeRef shares the storage and carries the sizes and spacing, so writes through ref appear
    // in a.
    ref.makeRef(a);
    EXPECT_TRUE(ref.getStorage().sharesWith(a.getStorage()));
    EXPECT_EQ(ref.getDX(), 0.5);
    EXPECT_EQ(ref.getXSize(), 4);
    ref.set(1, 1, 1, 9);
    EXPECT_EQ(a.get(1, 1, 1), 9);
    // A resize detaches the sharer and leaves the other volume as it was.
    ref.resize(2, 2, 2, 3);
    ref.fill(0);
    EXPECT_EQ(a.get(1, 1, 1), 9);
    EXPECT_EQ(a.getStorage().getReferences(), 1);
}

TEST(Volume, CopyFromCopiesTheCommonPartAndLeavesMargins)
{
    CVol src(3, 4, 5, 1);
    fillPattern(src);
    CVol dst(5, 2, 6, 2);
    dst.fill(-7);
    // Only the common extent, 3 x 2 x 5, is copied; dst's margins and its voxels beyond the source
    // keep -7.
    dst.copyFrom(src);
    for (int z = -2; z < 8; ++z)
        for (int y = -2; y < 4; ++y)
            for (int x = -2; x < 7; ++x)
            {
                const bool common = x >= 0 && x < 3 && y >= 0 && y < 2 && z >= 0 && z < 5;
                ASSERT_EQ(dst.get(x, y, z), common ? pattern(x, y, z) : -7);
            }
    // Copying a volume into itself leaves it unchanged.
    dst.copyFrom(dst);
    EXPECT_EQ(dst.get(0, 0, 0), pattern(0, 0, 0));
}

TEST(Volume, MirrorMarginFollowsTheMirrorMap)
{
    struct Case
    {
        int x, y, z, m;
    };
    // {2, 5, 3, 3} and {1, 1, 1, 2} have sizes not above the margin: the mirror is
    // clamped into the volume. The last is large enough to mirror its planes in parallel.
    const Case cases[] = {{4, 5, 6, 2}, {7, 3, 4, 1}, {2, 5, 3, 3}, {1, 1, 1, 2}, {90, 70, 45, 3}};
    for (const Case& c : cases)
    {
        CVol v(c.x, c.y, c.z, c.m);
        v.fill(-9999);
        for (int z = 0; z < c.z; ++z)
            for (int y = 0; y < c.y; ++y)
                for (int x = 0; x < c.x; ++x) v.set(x, y, z, pattern(x, y, z));
        // After mirroring, each margin voxel must equal the inner voxel that mirrorIndex gives on
        // each axis.
        ASSERT_TRUE(v.mirrorMargin());
        for (int z = -c.m; z < c.z + c.m; ++z)
            for (int y = -c.m; y < c.y + c.m; ++y)
                for (int x = -c.m; x < c.x + c.m; ++x)
                    ASSERT_EQ(v.get(x, y, z), pattern(mirrorIndex(x, c.x), mirrorIndex(y, c.y),
                                                      mirrorIndex(z, c.z)))
                        << x << "," << y << "," << z;
    }
}

TEST(Volume, MirrorIndexMap)
{
    // n = 5: -k takes k, n - 1 + k takes n - 1 - k.
    const int expected[] = {3, 2, 1, 0, 1, 2, 3, 4, 3, 2, 1};
    for (int t = -3; t <= 7; ++t) EXPECT_EQ(mirrorIndex(t, 5), expected[t + 3]) << t;
    // Sizes 2 and 1 are too small to mirror distances of 3 or 4 once, yet the results stay inside
    // the volume.
    EXPECT_EQ(mirrorIndex(-3, 2), 1);
    EXPECT_EQ(mirrorIndex(4, 2), 0);
    EXPECT_EQ(mirrorIndex(-1, 1), 0);
}

TEST(Volume, MirrorMarginRefusesAnEmptyVolume)
{
    CVol v(0, 4, 4, 2);
    v.fill(6);
    // An X size of 0 makes mirrorMargin return false and leave the storage as it was.
    EXPECT_FALSE(v.mirrorMargin());
    EXPECT_EQ(v.getStorage().at(0), 6);
}

TEST(Volume, CopyRegionTakesTheBoxWithTheSourceAroundIt)
{
    CVol src(10, 8, 6, 2);
    fillPattern(src);
    CVol box;
    // Worked: a z extent of 100 starting at 1 is cut to the 5 planes left in a source of depth 6.
    box.copyRegion(src, 3, 2, 1, 4, 3, 100);  // z extent clamped to 5
    EXPECT_EQ(box.getXSize(), 4);
    EXPECT_EQ(box.getYSize(), 3);
    EXPECT_EQ(box.getZSize(), 5);
    EXPECT_EQ(box.getMargin(), 2);
    // The box takes the source's margin of 2.
    EXPECT_EQ(box.getOriginOffset(), 2 * (box.getRowStride() + box.getPlaneStride() + 1));
    // The box's margin voxels hold the source values around the region, reaching into the source's
    // own margin at z = 1 + 6.
    for (int k = -2; k < 7; ++k)
        for (int j = -2; j < 5; ++j)
            for (int i = -2; i < 6; ++i) ASSERT_EQ(box.get(i, j, k), pattern(3 + i, 2 + j, 1 + k));
}

TEST(Volume, CopyRegionRefusesACornerOutsideTheSource)
{
    CVol src(10, 8, 6, 2);
    fillPattern(src);
    struct Case
    {
        int x, y, z, dx, dy, dz;
    };
    // The corner must lie inside the source and extents must not be negative; an extent that is
    // only too large is clamped instead, as in the previous test.
    const Case cases[] = {{-1, 0, 0, 2, 2, 2}, {10, 0, 0, 2, 2, 2}, {0, 8, 0, 2, 2, 2},
                          {0, 0, 6, 2, 2, 2},  {0, 0, 0, -1, 2, 2}, {0, 0, 0, 2, 2, -5}};
    for (const Case& c : cases)
    {
        CVol v(2, 2, 2, 1);
        v.fill(4);
        // A refused copy keeps the target's size, margin and values.
        v.copyRegion(src, c.x, c.y, c.z, c.dx, c.dy, c.dz);
        EXPECT_EQ(v.getXSize(), 2);
        EXPECT_EQ(v.getMargin(), 1);
        EXPECT_EQ(v.get(0, 0, 0), 4);
    }
}

TEST(Volume, CopyRegionOfItself)
{
    CVol v(10, 8, 6, 2);
    fillPattern(v);
    // The target is also the source, yet the region and its surroundings come out correct.
    v.copyRegion(v, 1, 1, 1, 3, 3, 3);
    EXPECT_EQ(v.getXSize(), 3);
    for (int k = -2; k < 5; ++k)
        for (int j = -2; j < 5; ++j)
            for (int i = -2; i < 5; ++i) ASSERT_EQ(v.get(i, j, k), pattern(1 + i, 1 + j, 1 + k));
}

TEST(Volume, AssignmentMakesAnIndependentCopy)
{
    CVol a(3, 3, 3, 1);
    fillPattern(a);
    CVol b;
    // Assignment copies every voxel, margin included, into storage not shared with a.
    b = a;
    EXPECT_EQ(b.getXSize(), 3);
    EXPECT_FALSE(b.getStorage().sharesWith(a.getStorage()));
    EXPECT_EQ(b.get(-1, -1, -1), pattern(-1, -1, -1));
    b.set(0, 0, 0, 1);
    EXPECT_EQ(a.get(0, 0, 0), pattern(0, 0, 0));
}
