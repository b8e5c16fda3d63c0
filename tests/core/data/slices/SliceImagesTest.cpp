/*
 * Tests how slices turn the density volume into images: orthogonal cuts and their texture sizes,
 * window colouring, region overlays, projections and automatic contrast. It also covers the
 * panoramic curved slice with its line, clipping and implant helpers, and the normal slice across
 * the arch. The fixture's helpers read a slice entry, replace the dental curve and set the
 * panoramic mode, invalidating entries so dependent slices update on their next read. CTestSlice
 * lets a test write the density image directly and call the colouring methods without storage.
 * Several tests compare an incremental result, recoloured rows or re-cut columns, with a whole
 * recomputation of the same data.
 */
#include "core/data/ExaminationFixture.h"

#include "data/slices/CurvedSlice.h"
#include "data/coloring/DensityWindowEntry.h"
#include "data/curve/DentalCurve.h"
#include "data/implants/Implant.h"
#include "data/slices/NormalSlice.h"
#include "data/slices/OrthoSlice.h"
#include "data/coloring/RegionColoring.h"
#include "data/volume/RegionData.h"
#include "core/data/Ramp.h"

#include <osg/Matrixd>

#include <cstring>
#include <vector>

namespace data::test
{
namespace
{
using tvk::img::CRGBPixel;

//! A slice whose density image the test writes itself.
class CTestSlice : public CSlice
{
public:
    // Does nothing, so the image a test writes is never replaced from storage.
    void update(const CEntryChanges&) override {}
    tDensityImage& density() { return m_densityImage; }
    tRegionImage& regions() { return m_regionImage; }
};

class SliceImagesTest : public ExaminationFixture
{
protected:
    // Reading the entry brings the slice up to date with any pending change before the test looks
    // at it.
    template <class T>
    CObjectPtr<T> slice(int id)
    {
        return CObjectPtr<T>(storage->getEntry(id, ENTRY_READ));
    }

    //! Replaces the dental curve by the given control points (millimetres).
    void setCurve(const std::vector<osg::Vec3d>& points)
    {
        CObjectPtr<CDentalCurve> curve(storage->getEntry(Storage::DentalCurve, ENTRY_READ));
        // reset drops the old points and rebuild recomputes the curve from the new ones before the
        // invalidation tells the slices.
        curve->reset();
        for (const osg::Vec3d& p : points) curve->addPoint(p);
        curve->rebuild();
        // Flag 0 here; the curve-position test passes 32 instead, and only the normal slice reacts
        // to that.
        storage->invalidate(curve.getEntry(), 0);
    }

    void setPanoramicMode(int mode)
    {
        CObjectPtr<CCurvedSlice> s(storage->getEntry(Storage::CurvedSlice, ENTRY_CREATE));
        s->setMode(mode);
        storage->invalidate(s.getEntry(), 0);
    }

    // Reads the colour image, which is larger than the cut whenever the cut's sides are not a
    // power of two.
    static CRGBPixel pixel(const CSlice& s, int x, int y) { return s.getColorImage().get(x, y); }
};

TEST(BlendColor, MixesEveryChannelByTheUpperAlphaAndTruncates)
{
    struct Case
    {
        CRGBPixel over, under, expected;
    };
    // First case, alpha 128: red 255 · 128 / 255 = 128, blue 255 · 127 / 255 = 127, alpha 128 ·
    // 128 / 255 + 255 · 127 / 255 ≈ 191.25, truncated to 191. Alpha 0 keeps the lower pixel and
    // alpha 255 takes the upper one.
    const Case cases[] = {
        {{255, 0, 0, 128}, {0, 0, 255, 255}, {128, 0, 127, 191}},
        {{10, 20, 30, 0}, {1, 2, 3, 255}, {1, 2, 3, 255}},
        {{10, 20, 30, 255}, {1, 2, 3, 255}, {10, 20, 30, 255}},
    };
    for (const Case& c : cases)
    {
        CRGBPixel out;
        blendColor(out, c.over, c.under);
        EXPECT_EQ(out, c.expected);
    }
}

TEST_F(SliceImagesTest, CutsAndTextureSizes)
{
    struct Case
    {
        int nx, ny, nz, id, w, h, p;
        float s, t;
    };
    // The colour image is square, with a power-of-two side at least the cut's larger side, and the
    // texture scales are the cut's share of it. For example 10 → 16 gives 0.625, and the 512 x 300
    // XZ cut gives 300 / 512 = 0.5859375.
    const Case cases[] = {
        {512, 512, 1, Storage::SliceXY, 512, 512, 512, 1.0f, 1.0f},
        {512, 2, 300, Storage::SliceXZ, 512, 300, 512, 1.0f, 0.5859375f},
        {10, 10, 3, Storage::SliceXY, 10, 10, 16, 0.625f, 0.625f},
        {7, 33, 5, Storage::SliceYZ, 33, 5, 64, 33 / 64.0f, 5 / 64.0f},
    };
    for (const Case& c : cases)
    {
        // Each case loads anew, and all three slices are read afterwards so they match the new
        // size.
        loadVolume(c.nx, c.ny, c.nz, 1.0, ramp);
        const CSlice* s = nullptr;
        int position = 0;
        CObjectPtr<COrthoSliceXY> xy(storage->getEntry(Storage::SliceXY, ENTRY_READ));
        CObjectPtr<COrthoSliceXZ> xz(storage->getEntry(Storage::SliceXZ, ENTRY_READ));
        CObjectPtr<COrthoSliceYZ> yz(storage->getEntry(Storage::SliceYZ, ENTRY_READ));
        if (c.id == Storage::SliceXY) s = xy.get(), position = xy->getPosition();
        if (c.id == Storage::SliceXZ) s = xz.get(), position = xz->getPosition();
        if (c.id == Storage::SliceYZ) s = yz.get(), position = yz->getPosition();
        ASSERT_EQ(s->getDensityImage().getXSize(), c.w) << c.nx;
        ASSERT_EQ(s->getDensityImage().getYSize(), c.h);
        EXPECT_EQ(s->getColorImage().getXSize(), c.p);
        EXPECT_EQ(s->getColorImage().getYSize(), c.p);
        EXPECT_FLOAT_EQ(s->getTextureScaleS(), c.s);
        EXPECT_FLOAT_EQ(s->getTextureScaleT(), c.t);
        // The texture image uses the colour image's own memory, not a copy.
        EXPECT_EQ(s->getImage()->s(), c.p);
        EXPECT_EQ(s->getImage()->data(),
                  reinterpret_cast<const unsigned char*>(s->getColorImage().getPtr(0, 0)));
        // The last pixel of the cut holds the voxel it was cut from.
        const int u = c.w - 1, v = c.h - 1;
        short expected = 0;
        // The slice position fixes the third coordinate: z for XY, y for XZ, x for YZ.
        if (c.id == Storage::SliceXY) expected = ramp(u, v, position);
        if (c.id == Storage::SliceXZ) expected = ramp(u, position, v);
        if (c.id == Storage::SliceYZ) expected = ramp(position, u, v);
        EXPECT_EQ(s->getDensityImage().get(u, v), expected);
    }
}

TEST_F(SliceImagesTest, PositionIsCentredOnNewDataAndClamped)
{
    // Nine planes centre the XY slice on plane 4; positions outside 0 to 8 clamp to the nearest
    // end.
    loadVolume(6, 6, 9, 1.0, ramp);
    EXPECT_EQ(slice<COrthoSliceXY>(Storage::SliceXY)->getPosition(), 4);
    SetSliceXYPositionSignal::getInstance()->invoke(-5);
    EXPECT_EQ(slice<COrthoSliceXY>(Storage::SliceXY)->getPosition(), 0);
    SetSliceXYPositionSignal::getInstance()->invoke(1000);
    auto xy = slice<COrthoSliceXY>(Storage::SliceXY);
    EXPECT_EQ(xy->getPosition(), 8);
    EXPECT_EQ(xy->getDensityImage().get(2, 3), ramp(2, 3, 8));
}

TEST_F(SliceImagesTest, DensitiesTakeTheWindowColours)
{
    const short values[] = {-1501, 7000, 7001};
    loadVolume(3, 1, 1, 1.0, [&](int x, int, int) { return values[x]; });
    // A window of just 7000 paints that value green; -1501 below it shows black and 7001 above it
    // white.
    SetColoringSignal::getInstance()->invoke(new CConstColoring(7000, 7000, {0, 255, 0, 255}));
    auto xy = slice<COrthoSliceXY>(Storage::SliceXY);
    EXPECT_EQ(pixel(*xy, 0, 0), CRGBPixel(0, 0, 0, 255));
    EXPECT_EQ(pixel(*xy, 1, 0), CRGBPixel(0, 255, 0, 255));
    EXPECT_EQ(pixel(*xy, 2, 0), CRGBPixel(255, 255, 255, 255));
    // Outside the cut the colour image stays opaque black.
    EXPECT_EQ(pixel(*xy, 5, 5), CRGBPixel(0, 0, 0, 255));
}

TEST_F(SliceImagesTest, RegionOverlayBlendsOnlyWhenShown)
{
    // -1500 shows black under the window used here, so any overlay colour stands out.
    loadVolume(4, 4, 2, 1.0, [](int, int, int) { return short(-1500); });  // black under
    {
        CObjectPtr<CRegionColoring> c(storage->getEntry(Storage::RegionColoring, ENTRY_READ));
        c->setDefaults();
        CObjectPtr<CRegionData> region(storage->getEntry(Storage::RegionData, ENTRY_READ));
        for (int z = 0; z < 2; ++z)
        {
            // Labels 1 and 2 mark the first two voxels of each plane; every other voxel keeps
            // label 0.
            region->set(0, 0, z, 1);
            region->set(1, 0, z, 2);
        }
        // The labels are written through the handle, so the entry is invalidated by hand for the
        // slices to see them.
        storage->invalidate(region.getEntry(), 0);
    }
    SetRegionColorSignal::getInstance()->invoke(1, CColor4ub(200, 100, 50, 255));
    SetRegionColorSignal::getInstance()->invoke(2, CColor4ub(200, 100, 50, 0));

    // While regions are hidden the slice builds no region image at all, and the colours stay those
    // of the density.
    EXPECT_EQ(slice<COrthoSliceXY>(Storage::SliceXY)->getRegionImage().getXSize(), 0);
    EXPECT_EQ(pixel(*slice<COrthoSliceXY>(Storage::SliceXY), 0, 0), CRGBPixel(0, 0, 0, 255));

    SetRegionsShownSignal::getInstance()->invoke(true);
    auto xy = slice<COrthoSliceXY>(Storage::SliceXY);
    EXPECT_EQ(xy->getRegionImage().getXSize(), 4);
    EXPECT_EQ(pixel(*xy, 0, 0), CRGBPixel(200, 100, 50, 255));  // alpha 255 replaces
    EXPECT_EQ(pixel(*xy, 1, 0), CRGBPixel(0, 0, 0, 255));       // alpha 0 leaves the density colour
    EXPECT_EQ(pixel(*xy, 2, 0), CRGBPixel(0, 0, 0, 255));       // label 0 is transparent
}

TEST_F(SliceImagesTest, ProjectionsAlongEachAxis)
{
    // v = x + 10 y + 100 z over 4 x 5 x 6 voxels.
    loadVolume(4, 5, 6, 1.0, ramp);
    struct Case
    {
        int id;
        void (*mode)(int);
        int value;
        int u, v;
        short expected;
    };
    // Mode 1 takes the maximum along the viewing axis and mode 2 the truncated mean. Along z over
    // 0 to 5 the mean adds 250, along y over 0 to 4 it adds 20, and along x the x term gives 1.5,
    // which truncates to 1.
    const Case cases[] = {
        {Storage::SliceXY, [](int m) { SetSliceXYModeSignal::getInstance()->invoke(m); }, 1, 3, 4,
         ramp(3, 4, 5)},
        {Storage::SliceXY, [](int m) { SetSliceXYModeSignal::getInstance()->invoke(m); }, 2, 3, 4,
         short(3 + 40 + 250)},
        {Storage::SliceXZ, [](int m) { SetSliceXZModeSignal::getInstance()->invoke(m); }, 1, 2, 3,
         ramp(2, 4, 3)},
        {Storage::SliceXZ, [](int m) { SetSliceXZModeSignal::getInstance()->invoke(m); }, 2, 2, 3,
         short(2 + 20 + 300)},
        {Storage::SliceYZ, [](int m) { SetSliceYZModeSignal::getInstance()->invoke(m); }, 1, 4, 5,
         ramp(3, 4, 5)},
        // (0 + 1 + 2 + 3) / 4 = 1.5 truncates to 1.
        {Storage::SliceYZ, [](int m) { SetSliceYZModeSignal::getInstance()->invoke(m); }, 2, 4, 5,
         short(1 + 40 + 500)},
    };
    for (const Case& c : cases)
    {
        c.mode(c.value);
        const CSlice* s = nullptr;
        CObjectPtr<COrthoSliceXY> xy(storage->getEntry(Storage::SliceXY, ENTRY_READ));
        CObjectPtr<COrthoSliceXZ> xz(storage->getEntry(Storage::SliceXZ, ENTRY_READ));
        CObjectPtr<COrthoSliceYZ> yz(storage->getEntry(Storage::SliceYZ, ENTRY_READ));
        s = c.id == Storage::SliceXY   ? static_cast<const CSlice*>(xy.get())
            : c.id == Storage::SliceXZ ? static_cast<const CSlice*>(xz.get())
                                       : static_cast<const CSlice*>(yz.get());
        EXPECT_EQ(s->getDensityImage().get(c.u, c.v), c.expected) << c.id << " mode " << c.value;
        // Regions are not shown here, so no region image comes with a projection.
        EXPECT_EQ(s->getRegionImage().getXSize(), 0);
    }

    // A position change alone does not recompute a projection.
    SetSliceXYModeSignal::getInstance()->invoke(1);
    // This read settles the maximum projection before the volume changes.
    slice<COrthoSliceXY>(Storage::SliceXY);
    {
        CObjectPtr<CDensityData> data(storage->getEntry(Storage::PatientData, ENTRY_READ));
        // Written through the handle without invalidation, so 5000 appears only if the slice
        // recomputes for its own reasons.
        data->set(0, 0, 2, 5000);
    }
    SetSliceXYPositionSignal::getInstance()->invoke(1);
    // After the position change the projection still shows the old maximum at (0, 0), ramp(0, 0,
    // 5).
    EXPECT_EQ(slice<COrthoSliceXY>(Storage::SliceXY)->getDensityImage().get(0, 0), ramp(0, 0, 5));
    SetSliceXYModeSignal::getInstance()->invoke(0);
    // Switching to mode 0 and back recomputes the projection, which now finds 5000.
    SetSliceXYModeSignal::getInstance()->invoke(1);
    EXPECT_EQ(slice<COrthoSliceXY>(Storage::SliceXY)->getDensityImage().get(0, 0), 5000);
    // All three planes go back to mode 0, the plain cut.
    SetSliceXYModeSignal::getInstance()->invoke(0);
    SetSliceXZModeSignal::getInstance()->invoke(0);
    SetSliceYZModeSignal::getInstance()->invoke(0);
}

TEST_F(SliceImagesTest, AutoContrastSpreadsAroundTheMean)
{
    CTestSlice s;
    // One row of four pixels.
    s.density().resize(4, 1, 0);
    // Pixel (0, 0) is the reference value and left out: mean 200, sd 100.
    const short values[] = {0, 100, 300, 0};
    for (int x = 0; x < 4; ++x) s.density().set(x, 0, values[x]);
    // The expected greys fit a linear window from 50 to 350: (100 − 50) · 255 / 300 = 42.5 gives
    // 43, and (300 − 50) · 255 / 300 = 212.5 gives 213. The reference pixel shows black.
    s.colorizeAutoContrast(false);
    EXPECT_EQ(pixel(s, 0, 0), CRGBPixel(0, 0, 0, 255));
    EXPECT_EQ(pixel(s, 1, 0), CRGBPixel(43, 43, 43, 255));
    EXPECT_EQ(pixel(s, 2, 0), CRGBPixel(213, 213, 213, 255));

    // Every pixel equal to the reference: low = high = 0.
    for (short v : {short(5), short(0), short(-3)})
    {
        s.density().fill(v);
        s.colorizeAutoContrast(false);
        // With low = high = 0, positive values come out white, and zero or negative ones black.
        const CRGBPixel expected = v > 0 ? CRGBPixel(255, 255, 255, 255) : CRGBPixel(0, 0, 0, 255);
        EXPECT_EQ(pixel(s, 3, 0), expected) << v;
    }
}

TEST_F(SliceImagesTest, ReplacedColourBufferOutlivesOneRecreation)
{
    CTestSlice s;
    // The buffer before any colouring; the test later reads 64 · 64 · 4 bytes of it, a 64 x 64
    // image of four bytes per pixel.
    const unsigned char* first = s.getImage()->data();
    s.density().resize(100, 100, 0);
    s.density().fill(0);
    EXPECT_TRUE(s.colorize(false));
    // A 100 x 100 cut needs a 128-side buffer, so the texture receives a new one.
    s.updateTexture(true);
    EXPECT_NE(s.getImage()->data(), first);
    // A draw thread may still read the old buffer during this frame.
    std::vector<unsigned char> copy(first, first + 64 * 64 * 4);
    // Its first and last alpha bytes still read 255 after the replacement.
    EXPECT_EQ(copy[3], 255);
    EXPECT_EQ(copy[64 * 64 * 4 - 1], 255);
}

TEST_F(SliceImagesTest, CutsOfTheSameSizeKeepTheirColourBuffer)
{
    // Square or not, a cut whose size asks for no new buffer keeps the texture's
    // image as it is: only a new buffer makes the texture load anew.
    for (const auto& [w, h] : {std::pair{100, 60}, std::pair{128, 128}, std::pair{30, 90}})
    {
        // A 128-side buffer fits all three shapes, so the first colouring replaces the initial
        // buffer and later ones need none.
        CTestSlice s;
        s.density().resize(w, h, 0);
        s.density().fill(0);
        EXPECT_TRUE(s.colorize(false)) << w << " x " << h;
        s.updateTexture(true);
        const unsigned char* buffer = s.getImage()->data();
        s.density().fill(5);
        // With the size unchanged, colorize and colorizeAutoContrast return false even though the
        // values changed. colorize(true) returns true, and the buffer pointer stays the same
        // throughout.
        EXPECT_FALSE(s.colorize(false)) << w << " x " << h;
        EXPECT_FALSE(s.colorizeAutoContrast(false)) << w << " x " << h;
        EXPECT_TRUE(s.colorize(true)) << w << " x " << h;
        EXPECT_EQ(s.getImage()->data(), buffer);
    }
}

TEST_F(SliceImagesTest, AutoContrastOfChangedRowsEqualsAWholeColouring)
{
    // Each change writes rows 3 to 5 only; the last two also move pixel (0, 0), the
    // value the statistics leave out, which the rows' colouring must notice.
    struct SChange
    {
        short value;
        bool corner;
    };
    // 40 twice tests a repeat and 900 widens the statistics. The last two also move pixel (0, 0),
    // changing the reference value for every pixel.
    const SChange changes[] = {{40, false}, {40, false}, {900, false}, {-300, true}, {12, true}};
    CTestSlice s;
    s.density().resize(37, 11, 0);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 37; ++x) s.density().set(x, y, short((x * 13 + y * 7) % 90));
    s.colorizeAutoContrast(false);
    for (const SChange& c : changes)
    {
        for (int y = 3; y < 6; ++y)
            for (int x = 5; x < 20; ++x) s.density().set(x, y, short(c.value + x));
        if (c.corner) s.density().set(0, 0, c.value);
        // The range 3, 6 names the rows the loop above wrote; the whole image must still come out
        // as a full colouring would make it.
        s.colorizeAutoContrastRows(3, 6);
        // A fresh slice with the same values, coloured whole, gives the reference image.
        CTestSlice whole;
        whole.density().resize(37, 11, 0);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 37; ++x) whole.density().set(x, y, s.density().get(x, y));
        whole.colorizeAutoContrast(false);
        int differ = 0;
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 37; ++x)
            {
                const CRGBPixel a = pixel(s, x, y), b = pixel(whole, x, y);
                differ += std::memcmp(&a, &b, sizeof a) != 0;
            }
        EXPECT_EQ(differ, 0) << "value " << c.value;
    }
}

TEST(PlaneInterpolation, EqualsTheVolumesInterpolationOnWholePlanes)
{
    CDensityData volume;
    volume.resize(9, 7, 4, 3);
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                volume.set(x, y, z, short((x * 37 + y * 91 + z * 13) % 400 - 150));
    // Fills the margin from the inner voxels, so interpolation up to x = 9 and y = 7 reads defined
    // values.
    volume.mirrorMargin();
    for (int i = 0; i <= 40; ++i)
    {
        // Positions up to the far faces, where the margin takes part.
        const double x = 9.0 * i / 40.0, y = 7.0 * ((i * 7) % 41) / 40.0;
        // Built once per x and y and reused for all four planes. Each result must equal the
        // volume's own interpolation exactly, not only nearly.
        const SPlaneInterpolation p(x, y, volume.getRowStride());
        for (int z = 0; z < 4; ++z)
        {
            const CDensityPlane plane(volume, z);
            EXPECT_EQ(plane.interpolate(p, volume.getRowStride()), volume.interpolate(x, y, z))
                << x << " " << y << " " << z;
        }
    }
}

TEST(PanoramicGeometry, LinesHoldEveryStepAndBothEnds)
{
    struct Case
    {
        SLinePoint a, b;
        std::size_t count;
    };
    // Each line holds max(|dx|, |dy|) + 1 points: (0, 0) to (5, 2) gives 6, (3, 3) to (0, −4)
    // gives 8, and a single point gives 1.
    const Case cases[] = {{{0, 0}, {5, 2}, 6},
                          {{0, 0}, {0, 0}, 1},
                          {{3, 3}, {0, -4}, 8},
                          {{-2, 7}, {2, 7}, 5},
                          {{1, 1}, {4, 4}, 4}};
    // Starts non-empty, so the first count shows rasterizeLine replaces the vector's content
    // rather than appending.
    std::vector<SLinePoint> line{{9, 9}};
    for (const Case& c : cases)
    {
        rasterizeLine(line, c.a, c.b);
        ASSERT_EQ(line.size(), c.count);
        EXPECT_EQ(line.front(), c.a);
        EXPECT_EQ(line.back(), c.b);
        // Neighbouring points differ by at most one in each axis, so the line has no gaps.
        for (std::size_t i = 1; i < line.size(); ++i)
        {
            EXPECT_LE(std::abs(line[i].x - line[i - 1].x), 1);
            EXPECT_LE(std::abs(line[i].y - line[i - 1].y), 1);
        }
    }
}

TEST(PanoramicGeometry, ClippingMovesTheOuterEndOntoTheRectangle)
{
    struct Case
    {
        osg::Vec3d a, b, expected;
    };
    // The rectangle spans 0 to 19 in x and y. The outer end a moves along the segment towards b
    // onto its edge, so (30, 30) becomes (19, 19), while an end already inside, (5, 6), stays.
    const Case cases[] = {{{-10, 5, 0}, {10, 5, 0}, {0, 5, 0}},
                          {{30, 30, 0}, {10, 10, 0}, {19, 19, 0}},
                          {{10, -10, 0}, {10, 10, 0}, {10, 0, 0}},
                          {{5, 6, 0}, {10, 10, 0}, {5, 6, 0}}};
    for (const Case& c : cases)
    {
        osg::Vec3d a = c.a;
        clipSegment(a, c.b, 19.0, 19.0);
        EXPECT_NEAR(a.x(), c.expected.x(), 1e-9);
        EXPECT_NEAR(a.y(), c.expected.y(), 1e-9);
    }
}

TEST_F(SliceImagesTest, StraightCurveWidthAndColumns)
{
    // 100 x 20 x 3 voxels of 0.5 mm, each holding 10 x + z, so a value tells its column.
    loadVolume(100, 20, 3, 0.5, [](int x, int, int z) { return short(10 * x + z); });
    // 40.2 mm in three straight segments: 63 of 64 chords per segment give 79.14 voxels.
    setCurve({{2.0, 5.0, 0}, {15.4, 5.0, 0}, {28.8, 5.0, 0}, {42.2, 5.0, 0}});
    // Modes 0 and 4 must give the same geometry.
    for (int mode : {0, 4})
    {
        setPanoramicMode(mode);
        auto s = slice<CCurvedSlice>(Storage::CurvedSlice);
        ASSERT_EQ(s->getDensityImage().getXSize(), 79);
        ASSERT_EQ(s->getDensityImage().getYSize(), 3);
        EXPECT_DOUBLE_EQ(s->getHalfWidth(), 10.0);
        // Columns run from x = 4 voxels to x = 84 voxels, in order.
        const short first = s->getDensityImage().get(0, 2);
        const short last = s->getDensityImage().get(78, 2);
        // The tolerance of 12 allows about one voxel of x, 10 per voxel, on top of the z term.
        EXPECT_NEAR(first, 10 * 4 + 2, 12) << mode;
        EXPECT_NEAR(last, 10 * 84 + 2, 12) << mode;
    }
}

TEST_F(SliceImagesTest, ImplantsProjectOntoTheColumnsByArcLength)
{
    loadVolume(100, 20, 3, 0.5, [](int, int, int) { return short(0); });
    setCurve({{2.0, 5.0, 0}, {15.4, 5.0, 0}, {28.8, 5.0, 0}, {42.2, 5.0, 0}});
    setPanoramicMode(4);
    auto s = slice<CCurvedSlice>(Storage::CurvedSlice);
    const int w = s->getDensityImage().getXSize();
    CImplant implant;
    CImplantTypeDescriptor type;
    type.length = 10.0f;
    implant.setType(type);
    implant.setPlacement(osg::Matrixd::translate(2.0, 5.0, 1.0));  // axis along +z
    double entry[2], axis[2];
    // The curve's first point gives column 0. entry[1] is the placement's z, 1.0, and a 10 mm
    // implant along +z gives an axis of 10 upwards.
    s->projectImplant(implant, entry, axis);
    EXPECT_NEAR(entry[0], 0.0, 1e-9);
    EXPECT_DOUBLE_EQ(entry[1], 1.0);
    EXPECT_NEAR(axis[0], 0.0, 1e-9);
    EXPECT_NEAR(axis[1], 10.0, 1e-5);
    // Columns by arc length: the far end of the curve is the image's last column, a
    // point beside the curve stands on the column of the curve point nearest to it.
    struct SCase
    {
        osg::Vec3d at;
        double column;
    };
    // (42.2, 5) is the curve's end, giving column w. 22.1 lies 20.1 mm along, half of the 40.2 mm
    // arc. 15.4 lies 13.4 mm along, a third, and y = 9 puts that implant beside the curve.
    for (const SCase& c : {SCase{{42.2, 5.0, 1.0}, double(w)}, SCase{{22.1, 5.0, 1.0}, w * 0.5},
                           SCase{{15.4, 9.0, 2.0}, w / 3.0}})
    {
        implant.setPlacement(osg::Matrixd::translate(c.at));
        s->projectImplant(implant, entry, axis);
        EXPECT_NEAR(entry[0], c.column, 1.0) << c.at.x();
        EXPECT_DOUBLE_EQ(entry[1], c.at.z());
    }
}

TEST_F(SliceImagesTest, SamplingNeverReadsPastTheLastVoxel)
{
    const int X = 20;
    loadVolume(X, 30, 2, 1.0, [](int x, int, int) { return short(x); });
    {
        // Margin voxels beyond the last column: what an off-by-one read would pick up.
        CObjectPtr<CDensityData> data(storage->getEntry(Storage::PatientData, ENTRY_READ));
        // Column X is the first margin column past the last voxel; 5000 there reveals any read
        // beyond the volume.
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 30; ++y) data->set(X, y, z, 5000);
    }
    // A curve along the far face x = X, the normal across it.
    setCurve({{X, 2.0, 0}, {X, 10.0, 0}, {X, 18.0, 0}, {X, 26.0, 0}});
    for (int mode : {0, 8, 16})
    {
        setPanoramicMode(mode);
        auto s = slice<CCurvedSlice>(Storage::CurvedSlice);
        const auto& image = s->getDensityImage();
        ASSERT_GT(image.getXSize(), 0);
        int sampled = 0;
        for (int q = 0; q < image.getXSize(); ++q)
            for (int z = 0; z < 2; ++z)
            {
                EXPECT_LT(image.get(q, z), 5000) << "mode " << mode << " column " << q;
                // -500 is the background, so counting other values proves the columns really
                // sampled the volume.
                sampled += image.get(q, z) != -500;
            }
        EXPECT_GT(sampled, 0) << mode;
    }
}

TEST_F(SliceImagesTest, ColumnsOutsideAndLowSlabsKeepTheBackground)
{
    // Every voxel is -1400, below the lower bound of the window.
    loadVolume(20, 20, 2, 1.0, [](int, int, int) { return short(-1400); });
    // Half of the curve lies beyond the volume's x extent.
    setCurve({{5.0, 10.0, 0}, {15.0, 10.0, 0}, {25.0, 10.0, 0}, {35.0, 10.0, 0}});
    // In modes 16 and 3 the test expects the background even at (2, 1), inside the volume; only
    // mode 4 shows the voxels.
    for (int mode : {4, 16, 3})
    {
        setPanoramicMode(mode);
        auto s = slice<CCurvedSlice>(Storage::CurvedSlice);
        const auto& image = s->getDensityImage();
        const int w = image.getXSize();
        ASSERT_GT(w, 10);
        // Background: the window's lower bound 500 - 2000 / 2.
        EXPECT_EQ(image.get(w - 1, 0), -500) << mode;
        // Interpolation truncates each weighted term, so it lands next to -1400.
        if (mode == 4)
            EXPECT_NEAR(image.get(2, 1), -1400, 1);
        else
            EXPECT_EQ(image.get(2, 1), -500) << mode;
    }
}

TEST_F(SliceImagesTest, BurntInImplantsShowAndLeaveTheVolumeAsItWas)
{
    loadVolume(40, 40, 30, 1.0,
               [](int x, int y, int z) { return short((x * 7 + y * 3 + z) % 50); });
    setCurve({{2.0, 20.0, 0}, {14.0, 20.0, 0}, {26.0, 20.0, 0}, {38.0, 20.0, 0}});
    // A copy of every voxel, to prove afterwards that burning in implants writes nothing into the
    // volume.
    std::vector<short> before;
    {
        CObjectPtr<CDensityData> data(storage->getEntry(Storage::PatientData, ENTRY_READ));
        for (int z = 0; z < 30; ++z)
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x) before.push_back(data->get(x, y, z));
    }
    // Places a 2 mm radius, 12 mm long implant in a slot at the given x on the arch line y = 20, 5
    // mm up, shown or hidden, and tells the slices.
    auto place = [&](int slot, double x, bool visible)
    {
        CObjectPtr<CImplant> implant(storage->getEntry(Storage::Implant + slot, ENTRY_READ));
        CImplantTypeDescriptor type;
        type.radius = 2.0f;
        type.length = 12.0f;
        implant->setType(type);
        implant->setSlotId(slot);
        implant->setPlacement(osg::Matrixd::translate(x, 20.0, 5.0));
        implant->setVisible(visible);
        storage->invalidate(implant.getEntry(), 0);
    };
    place(0, 18.0, false);
    place(1, 20.0, false);  // overlaps the first one's box
    // Mode 8 with both implants hidden gives the reference row 10.
    setPanoramicMode(8);
    std::vector<short> plain;
    {
        auto s = slice<CCurvedSlice>(Storage::CurvedSlice);
        plain.assign(s->getDensityImage().getPtr(0, 10),
                     s->getDensityImage().getPtr(0, 10) + s->getDensityImage().getXSize());
    }
    place(0, 18.0, true);
    place(1, 20.0, true);
    // With the implants shown, mode 8 must raise the row's highest value above the plain one, and
    // mode 16 must show exactly 7000.
    for (int mode : {8, 16})
    {
        setPanoramicMode(mode);
        auto s = slice<CCurvedSlice>(Storage::CurvedSlice);
        const auto& image = s->getDensityImage();
        short highest = -32768;
        for (int q = 0; q < image.getXSize(); ++q) highest = std::max(highest, image.get(q, 10));
        if (mode == 8)
            EXPECT_GT(highest, *std::max_element(plain.begin(), plain.end()));
        else
            EXPECT_EQ(highest, 7000);
        CObjectPtr<CDensityData> data(storage->getEntry(Storage::PatientData, ENTRY_READ));
        std::size_t i = 0, changed = 0;
        for (int z = 0; z < 30; ++z)
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x) changed += data->get(x, y, z) != before[i++];
        EXPECT_EQ(changed, 0u) << "mode " << mode;
    }
    // Both slots are reset and invalidated, so no implant stays placed.
    for (int slot : {0, 1})
    {
        CObjectPtr<CImplant> implant(storage->getEntry(Storage::Implant + slot, ENTRY_READ));
        implant->reset();
        storage->invalidate(implant.getEntry(), 0);
    }
}

TEST_F(SliceImagesTest, ImplantMovesCutAgainOnlyWhatAWholeCutChanges)
{
    loadVolume(40, 40, 30, 1.0,
               [](int x, int y, int z) { return short((x * 37 + y * 11 + z * 5) % 300 - 100); });
    // The arch runs from the volume's first column to its last, so implants reach
    // both ends of the image.
    setCurve({{0.2, 20.0, 0}, {13.0, 24.0, 0}, {26.0, 17.0, 0}, {39.8, 21.0, 0}});
    std::vector<short> before;
    {
        CObjectPtr<CDensityData> data(storage->getEntry(Storage::PatientData, ENTRY_READ));
        for (int z = 0; z < 30; ++z)
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x) before.push_back(data->get(x, y, z));
    }
    struct SMove
    {
        int slot;
        double x, y;
        bool visible;
        double tilt;  // degrees about the y axis
    };
    auto place = [&](const SMove& m)
    {
        CObjectPtr<CImplant> implant(storage->getEntry(Storage::Implant + m.slot, ENTRY_READ));
        CImplantTypeDescriptor type;
        type.radius = 2.0f;
        type.length = 12.0f;
        implant->setType(type);
        implant->setSlotId(m.slot);
        implant->setPlacement(osg::Matrixd::rotate(osg::DegreesToRadians(m.tilt), 0, 1, 0) *
                              osg::Matrixd::translate(m.x, m.y, 5.0));
        implant->setVisible(m.visible);
        storage->invalidate(implant.getEntry(), 0);
    };
    // Each move, with how many of the 42 columns it may cut again at most.
    const std::vector<std::pair<SMove, int>> moves = {
        {{0, 10.5, 22.0, true, 0}, 16},   // half a voxel, into the next columns
        {{0, 1.5, 20.0, true, 0}, 16},    // to the image's first columns
        {{0, 0.8, 20.0, true, 0}, 16},    // its box leaves the volume: no longer burnt
        {{0, 2.5, 20.0, true, 0}, 16},    // back in
        {{2, 37.9, 21.0, true, 0}, 16},   // to the last columns
        {{2, 38.5, 21.0, true, 0}, 16},   // out at the far end
        {{1, 11.0, 22.0, false, 0}, 16},  // hidden, under the first one's old box
        {{1, 16.0, 23.0, true, 30}, 16},  // shown again, tilted across many columns
        {{1, 16.0, 23.0, true, 30}, 0},   // the same place again: nothing to cut
    };
    // Each mode starts from the same three placed implants and a slice cut whole, so every move is
    // measured against a known image.
    for (int mode : {8, 16})
    {
        place({0, 10.0, 22.0, true, 0});
        place({1, 11.0, 22.0, true, 0});  // overlaps the first one's box
        place({2, 30.0, 18.0, true, 0});
        setPanoramicMode(mode);
        // This read cuts the slice whole before the first move.
        slice<CCurvedSlice>(Storage::CurvedSlice);
        for (const auto& [move, most] : moves)
        {
            place(move);
            std::vector<short> density;
            std::vector<CRGBPixel> colours;
            {
                auto s = slice<CCurvedSlice>(Storage::CurvedSlice);
                const auto& image = s->getDensityImage();
                ASSERT_EQ(image.getXSize(), 42);
                // A move may re-cut at most its budget of columns, and at least one whenever the
                // budget is positive.
                EXPECT_LE(s->getRecutColumns(), most) << "mode " << mode << " x " << move.x;
                if (most > 0)
                {
                    EXPECT_GT(s->getRecutColumns(), 0) << "mode " << mode;
                }
                // The incremental image is copied out before the slice is forced to cut whole.
                for (int y = 0; y < image.getYSize(); ++y)
                    for (int x = 0; x < image.getXSize(); ++x)
                    {
                        density.push_back(image.get(x, y));
                        colours.push_back(pixel(*s, x, y));
                    }
            }
            {
                // The slice's own change makes the next update cut it whole.
                CObjectPtr<CCurvedSlice> s(storage->getEntry(Storage::CurvedSlice, ENTRY_CREATE));
                storage->invalidate(s.getEntry(), 0);
            }
            auto s = slice<CCurvedSlice>(Storage::CurvedSlice);
            // The forced update cuts all 42 columns.
            ASSERT_EQ(s->getRecutColumns(), 42);
            const auto& image = s->getDensityImage();
            std::size_t i = 0, differ = 0;
            for (int y = 0; y < image.getYSize(); ++y)
                for (int x = 0; x < image.getXSize(); ++x, ++i)
                {
                    const CRGBPixel whole = pixel(*s, x, y);
                    // Density and colour must both match the whole cut at every pixel.
                    differ += image.get(x, y) != density[i] ||
                              std::memcmp(&colours[i], &whole, sizeof(CRGBPixel)) != 0;
                }
            EXPECT_EQ(differ, 0u) << "mode " << mode << " slot " << move.slot << " x " << move.x;
        }
    }
    {
        // After all moves in both modes, the volume still holds its original values.
        CObjectPtr<CDensityData> data(storage->getEntry(Storage::PatientData, ENTRY_READ));
        std::size_t i = 0, changed = 0;
        for (int z = 0; z < 30; ++z)
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x) changed += data->get(x, y, z) != before[i++];
        EXPECT_EQ(changed, 0u);
    }
    // Modes that show no implants keep their image when one moves.
    setPanoramicMode(4);
    slice<CCurvedSlice>(Storage::CurvedSlice);
    place({0, 20.0, 20.0, true, 0});
    EXPECT_EQ(slice<CCurvedSlice>(Storage::CurvedSlice)->getRecutColumns(), 0);
    for (int slot : {0, 1, 2})
    {
        CObjectPtr<CImplant> implant(storage->getEntry(Storage::Implant + slot, ENTRY_READ));
        implant->reset();
        storage->invalidate(implant.getEntry(), 0);
    }
}

TEST_F(SliceImagesTest, NormalSliceGeometryAndRegions)
{
    slice<CNormalSlice>(Storage::NormalSlice);  // its first user creates it
    // 400 x 300 voxels of 0.5 mm are 200 x 150 mm, whose diagonal is 250 mm. Half of it, 125 mm,
    // is spanned by 250 pixels of 0.5 mm.
    loadVolume(400, 300, 2, 0.5, [](int, int, int) { return short(1000); });
    {
        CObjectPtr<CRegionData> region(storage->getEntry(Storage::RegionData, ENTRY_READ));
        // Every voxel gets label 3, so any pixel inside the volume must show it.
        region->fill(3);
    }
    SetRegionsShownSignal::getInstance()->invoke(true);
    auto s = slice<CNormalSlice>(Storage::NormalSlice);
    ASSERT_EQ(s->getDensityImage().getXSize(), 250);
    // The height of 2 matches the volume's two planes.
    ASSERT_EQ(s->getDensityImage().getYSize(), 2);
    EXPECT_DOUBLE_EQ(s->getHalfDiagonal(), 125.0);
    EXPECT_NEAR(s->getPixelWidth(), 0.5f, 1e-6);
    EXPECT_FLOAT_EQ(s->getPixelHeight(), 0.5f);
    // The arch's vertex lies 14 % into y: one side of the slice leaves the volume.
    const auto& density = s->getDensityImage();
    const auto& labels = s->getRegionImage();
    ASSERT_EQ(labels.getXSize(), 250);
    int outside = 0, inside = 0;
    for (int u = 0; u < 250; ++u)
    {
        // -500 marks pixels outside the volume, where the label must be 0.
        if (density.get(u, 0) == -500)
        {
            ++outside;
            EXPECT_EQ(labels.get(u, 0), 0) << u;  // never a stale label
        }
        else
        {
            ++inside;
            EXPECT_EQ(density.get(u, 0), 1000);
            EXPECT_EQ(labels.get(u, 0), 3);
        }
    }
    EXPECT_GT(outside, 0);
    EXPECT_GT(inside, 0);
}

TEST_F(SliceImagesTest, CurvePositionMovesTheNormalSliceOnly)
{
    // Read before the load, so the normal slice exists and follows the new data.
    slice<CNormalSlice>(Storage::NormalSlice);
    loadVolume(60, 60, 2, 1.0, [](int x, int, int) { return short(x); });
    setPanoramicMode(4);
    // Pixel 5 of the panoramic cut before anything changes.
    const short panoramic = slice<CCurvedSlice>(Storage::CurvedSlice)->getDensityImage().get(5, 0);
    const std::vector<short> normalBefore(
        slice<CNormalSlice>(Storage::NormalSlice)->getDensityImage().getPtr(0, 0),
        slice<CNormalSlice>(Storage::NormalSlice)->getDensityImage().getPtr(0, 0) + 42);
    {
        // The volume is rewritten without invalidation, so only a slice that cuts again shows x +
        // 100.
        CObjectPtr<CDensityData> data(storage->getEntry(Storage::PatientData, ENTRY_READ));
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 60; ++y)
                for (int x = 0; x < 60; ++x) data->set(x, y, z, short(x + 100));
        CObjectPtr<CDentalCurve> curve(storage->getEntry(Storage::DentalCurve, ENTRY_READ));
        curve->setPosition(0.3);
        // Flag 32 with the new position 0.3: the panoramic pixel keeps its old value, while the
        // normal slice is cut anew and differs.
        storage->invalidate(curve.getEntry(), 32);
    }
    EXPECT_EQ(slice<CCurvedSlice>(Storage::CurvedSlice)->getDensityImage().get(5, 0), panoramic);
    auto normal = slice<CNormalSlice>(Storage::NormalSlice);
    const std::vector<short> normalAfter(normal->getDensityImage().getPtr(0, 0),
                                         normal->getDensityImage().getPtr(0, 0) + 42);
    EXPECT_NE(normalAfter, normalBefore);
}

}  // namespace
}  // namespace data::test
