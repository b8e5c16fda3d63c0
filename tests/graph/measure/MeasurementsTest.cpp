// The measurement gizmos, the density sampling and the measurement handlers' state,
// over a storage of the test's own.
#include "graph/scene/ScenesFixture.h"

#include "graph/measure/MeasurementGizmos.h"
#include "graph/measure/MeasurementHandlers.h"
#include "graph/dental/NormalScene.h"

#include "data/document/SmallObjects.h"
#include "image/DensityVolume.h"

#include <gtest/gtest.h>

#include <osg/io_utils>

namespace scene::test
{
namespace
{
using data::storage;

// Returns the colour of the first vertex of the geode's first drawable; the casts assume a
// Geometry whose colours are a Vec4Array.
osg::Vec4 lineColour(osg::Geode* geode)
{
    auto* geometry = geode->getDrawable(0)->asGeometry();
    return (*static_cast<osg::Vec4Array*>(geometry->getColorArray()))[0];
}

// --- density sampling

// Voxel values x + 10 y + 100 z: the weighted average of a linear field is the
// centre value, the median of a block the value at its middle.
class DensitySampleTest : public ::testing::Test
{
protected:
    // The volume is six by five by four voxels with the default margin; mirrorMargin then mirrors
    // voxels into the margin, which block reads at the edges pick up.
    void SetUp() override
    {
        volume.resize(6, 5, 4, tvk::img::CDensityVolume::DEFAULT_MARGIN);
        for (int z = 0; z < 4; ++z)
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 6; ++x) volume.set(x, y, z, short(x + 10 * y + 100 * z));
        volume.mirrorMargin();
    }
    tvk::img::CDensityVolume volume;
};

TEST_F(DensitySampleTest, EachKindReadsItsNeighbourhood)
{
    // kind selects the sampling: 0 reads the voxel at the truncated position, 1 a weighted
    // average, 2 the median of a block; each expected value follows from x + 10 y + 100 z.
    struct SCase
    {
        int kind;
        float x, y, z;
        short expected;
    } cases[] = {
        {0, 2, 3, 1, 132},           // the voxel itself
        {0, 2.9f, 3.7f, 1.2f, 132},  // integer parts
        {1, 2, 3, 1, 132},           // symmetric weights on a linear field
        {2, 1, 1, 0, 122},           // median of x..x+2: the block's middle (2, 2, 1)
        {0, -4, 3, 1, 130},          // below 0 reads index 0
        {0, 2, 3, 9, 332},           // at or above the size reads the last index
        {0, 6, 5, 4, 345},          {3, 2, 3, 1, 0},  // no such kind
        {-1, 2, 3, 1, 0},
    };
    // Worked cases: kind 2 at (1,1,0) takes the 3x3x3 block from there and returns the value at
    // (2,2,1), 2 + 20 + 100 = 122. The read at (-4,3,1) clamps to 0 + 30 + 100 = 130, and (6,5,4)
    // clamps to (5,4,3), giving 345. Kinds 3 and -1 give 0.
    for (const SCase& c : cases)
        EXPECT_EQ(sampleDensity(c.kind, volume, c.x, c.y, c.z), c.expected)
            << "kind " << c.kind << " at " << c.x << ", " << c.y << ", " << c.z;
}

TEST_F(DensitySampleTest, MedianOnTheLastSliceReadsTheMarginBeyondIt)
{
    // Overwrites the two margin slices beyond the last one with 500, over x -3..8 and y -3..7,
    // which covers the 6 by 5 slice and three voxels of margin on each side.
    for (int y = -3; y < 8; ++y)
        for (int x = -3; x < 9; ++x)
        {
            volume.set(x, y, 4, 500);
            volume.set(x, y, 5, 500);
        }
    // Nine voxels of the last slice below eighteen of the margin.
    EXPECT_EQ(sampleDensity(2, volume, 1, 1, 3), 500);
    // A plain read at the same point still gives the slice's own value, 1 + 10 + 300 = 311, so
    // only the median reaches into the margin.
    EXPECT_EQ(sampleDensity(0, volume, 1, 1, 3), 311);
}

TEST(DensitySample, EmptyVolumeReadsNothing)
{
    tvk::img::CDensityVolume empty;
    // A volume that was never sized gives 0 instead of a read.
    EXPECT_EQ(sampleDensity(0, empty, 0, 0, 0), 0);
}

// --- gizmos

class GizmoTest : public ScenesFixture
{
};

TEST_F(GizmoTest, RulerShowsItsLengthWithOneDecimalAtTheMiddle)
{
    // The cases are a zero length, 30, a 3-4-5 triangle, and 12.46, which rounds to 12.5 at one
    // decimal.
    struct SCase
    {
        osg::Vec3f start, end;
        const char* label;
    } cases[] = {
        {{5, 5, 5}, {5, 5, 5}, "0.0"},
        {{0, 0, 0}, {30, 0, 0}, "30.0"},
        {{1, 2, 3}, {4, 6, 3}, "5.0"},
        {{0, 0, 0}, {0, 12.46f, 0}, "12.5"},
    };
    for (const SCase& c : cases)
    {
        osg::ref_ptr<CRulerGizmo> ruler = new CRulerGizmo;
        // setPoints takes each point with its own normal: (0,0,1) for the start and (1,0,0) for
        // the end.
        ruler->setPoints(c.start, osg::Vec3f(0, 0, 1), c.end, osg::Vec3f(1, 0, 0));
        EXPECT_EQ(ruler->getLabel()->getText().createUTF8EncodedString(), c.label);
        EXPECT_EQ(ruler->getLabel()->getPosition(), (c.start + c.end) * 0.5f);
        EXPECT_EQ(ruler->getStart(), c.start);
        EXPECT_EQ(ruler->getEnd(), c.end);
        // The caps stand at the ends, each turned to its normal.
        EXPECT_EQ(ruler->getCap(0)->getMatrix().getTrans(), osg::Vec3d(c.start));
        EXPECT_EQ(ruler->getCap(1)->getMatrix().getTrans(), osg::Vec3d(c.end));
        // The cap's local z axis, carried through its matrix, must equal the end normal (1,0,0).
        const osg::Vec3d capNormal =
            osg::Matrixd::transform3x3(osg::Vec3d(0, 0, 1), ruler->getCap(1)->getMatrix());
        EXPECT_NEAR((capNormal - osg::Vec3d(1, 0, 0)).length(), 0.0, 1e-6);
        EXPECT_FALSE(ruler->isCullingActive());
    }
}

TEST_F(GizmoTest, DensityMarkerLabelSitsOffTheRotatedPoint)
{
    // The label offset (1.5,1.5,1.5) is turned with the orientation, so half a turn about z gives
    // (-1.5,-1.5,1.5). The third case shows that the orientation's translation (9,9,9) is not
    // applied.
    struct SCase
    {
        double value;
        osg::Matrixd orientation;
        osg::Vec3d offset;
        const char* label;
    } cases[] = {
        {1234, osg::Matrixd(), {1.5, 1.5, 1.5}, "1234"},
        {-1000, osg::Matrixd::rotate(osg::PI, osg::Vec3d(0, 0, 1)), {-1.5, -1.5, 1.5}, "-1000"},
        {37,
         osg::Matrixd::rotate(osg::PI, osg::Vec3d(0, 0, 1)) * osg::Matrixd::translate(9, 9, 9),
         {-1.5, -1.5, 1.5},
         "37"},
    };
    const osg::Vec3f at(10, 20, 30);
    for (const SCase& c : cases)
    {
        osg::ref_ptr<CDensityGizmo> marker =
            new CDensityGizmo(c.value, 1.0, at, osg::Vec3f(0, 1, 0), c.orientation);
        EXPECT_EQ(marker->getLabel()->getText().createUTF8EncodedString(), c.label);
        const osg::Vec3d placed = marker->getLabelTransform()->getMatrix().getTrans();
        EXPECT_NEAR((placed - (osg::Vec3d(at) + c.offset)).length(), 0.0, 1e-5) << c.label;
        EXPECT_EQ(marker->getRingTransform()->getMatrix().getTrans(), osg::Vec3d(at));
        // Eight dashes of a ring of radius 1 about the point, in the plane of the normal.
        EXPECT_EQ(marker->getRing()->getVertexArray()->getNumElements(), 16u);
        const osg::Vec3d ringNormal = osg::Matrixd::transform3x3(
            osg::Vec3d(0, 0, 1), marker->getRingTransform()->getMatrix());
        EXPECT_NEAR((ringNormal - osg::Vec3d(0, 1, 0)).length(), 0.0, 1e-6);
    }
}

TEST_F(GizmoTest, OptionsChangedLaterLeaveAGizmoAsItWasMade)
{
    // The ruler made before the change keeps the colour it was built with, (0.8,0.8,0,1); only the
    // one made after the change takes the new cyan.
    osg::ref_ptr<CRulerGizmo> before = new CRulerGizmo;
    {
        // The inner block ends the options pointer's life before the second ruler is built.
        data::CObjectPtr<data::CMeasurementOptions> options(
            storage().getEntry(data::Storage::MeasurementOptions));
        options->getRulerStyle().lineColor = data::CColor4f(0, 1, 1, 1);
    }
    osg::ref_ptr<CRulerGizmo> after = new CRulerGizmo;
    // Child 2 of the ruler is taken to be the geode that holds its line.
    auto* line = static_cast<osg::Geode*>(before->getChild(2));
    EXPECT_EQ(lineColour(line), osg::Vec4(0.8f, 0.8f, 0, 1));
    EXPECT_EQ(lineColour(static_cast<osg::Geode*>(after->getChild(2))), osg::Vec4(0, 1, 1, 1));
}

// --- handler state

class MeasurementHandlerTest : public ScenesFixture
{
protected:
    // Both handlers are released before the fixture's teardown runs.
    void TearDown() override
    {
        handler = nullptr;
        normalHandler = nullptr;
        ScenesFixture::TearDown();
    }
    osg::ref_ptr<CMeasurementsEH> handler;
    osg::ref_ptr<CNormalPlaneMeasurementsEH> normalHandler;
};

TEST_F(MeasurementHandlerTest, OnlyADensityOptionOfAKnownKindIsTaken)
{
    ASSERT_TRUE(makeViews());
    handler = new CMeasurementsXYEH(cxy, xy.get());
    normalHandler = new CNormalPlaneMeasurementsEH(cxz, xz.get(), true, true);
    // Before any option arrives, the density kind is 1.
    EXPECT_EQ(handler->getDensityKind(), 1);
    struct SCase
    {
        int option, value, kind;
    } cases[] = {{0, 3, 1}, {1, 2, 1}, {0, 2, 2}, {0, -1, 2}, {0, 0, 0}, {2, 1, 0}};
    for (const SCase& c : cases)
    {
        CAppMode::getInstance()->measurementOptionSignal.invoke(c.option, c.value);
        EXPECT_EQ(handler->getDensityKind(), c.kind) << c.option << ", " << c.value;
        // The normal view always averages.
        EXPECT_EQ(normalHandler->getDensityKind(), 1);
    }
}

TEST_F(MeasurementHandlerTest, PlaneMatrixTakesPlanePointsIntoTheVolume)
{
    ASSERT_TRUE(makeViews());
    // Eight by eight by sixty voxels 1 mm apart make a volume 60 mm high, so half its height is
    // 30.
    loadVolume(8, 8, 60, 1.0, 1.0, [](int, int, int) { return short(0); });
    normalHandler = new CNormalPlaneMeasurementsEH(cxz, xz.get(), true, true);
    EXPECT_FALSE(normalHandler->isPlaneValid());
    osg::Vec3f p(40, 30, 20), d(1, 0, 0);
    normalHandler->onNormalPlaneMoved(p, d);
    ASSERT_TRUE(normalHandler->isPlaneValid());
    const osg::Matrixd& m = normalHandler->getPlaneMatrix();
    // The plane origin goes to the announced position raised by half the volume's height,
    // (40,30,20+30). Plane x runs along (0,0,1) x d = (0,1,0) and plane y runs up z, so (5,2,0)
    // lands at (40,35,52).
    EXPECT_NEAR((osg::Vec3d(0, 0, 0) * m - osg::Vec3d(40, 30, 50)).length(), 0.0, 1e-9);
    EXPECT_NEAR((osg::Vec3d(5, 2, 0) * m - osg::Vec3d(40, 35, 52)).length(), 0.0, 1e-9);

    // The reset's zero direction takes the plane away; the next valid one brings it back.
    osg::Vec3f zero;
    normalHandler->onNormalPlaneMoved(p, zero);
    EXPECT_FALSE(normalHandler->isPlaneValid());
    osg::Vec3f vertical(0, 0, 1);
    normalHandler->onNormalPlaneMoved(p, vertical);
    // A vertical direction has no horizontal part, so it gives no plane either.
    EXPECT_FALSE(normalHandler->isPlaneValid());
    normalHandler->onNormalPlaneMoved(p, d);
    EXPECT_TRUE(normalHandler->isPlaneValid());
}

TEST_F(MeasurementHandlerTest, PlaneFrameMatchesTheNormalScenesGroups)
{
    // What the handler computes is where the normal scene draws its measurement group.
    ASSERT_TRUE(makeViews());
    loadVolume(8, 8, 40, 1.0, 0.5, [](int, int, int) { return short(0); });
    // The scene is made without a canvas, which is enough for it to compute its groups.
    osg::ref_ptr<CNormalScene> normal = new CNormalScene(nullptr);
    normalHandler = new CNormalPlaneMeasurementsEH(nullptr, normal.get(), true, true);
    osg::Vec3f p(3, 4, 0), d(0.6f, 0.8f, 0);
    NormalPlaneMovedSignal::getInstance()->invoke(p, d);
    ASSERT_TRUE(normal->hasValidPlane());
    const osg::Matrixd groupToPlane =
        normal->getCenteredGroup()->getMatrix();  // volume -> plane coordinates
    // The handler's plane-to-volume matrix times the group's volume-to-plane matrix must be the
    // identity, element by element within 1e-6.
    const osg::Matrixd product = normalHandler->getPlaneMatrix() * groupToPlane;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(product(i, j), i == j ? 1.0 : 0.0, 1e-6);
    // The handler is released before the scene it listens to, and both before TearDown.
    normalHandler = nullptr;
    normal = nullptr;
}

}  // namespace
}  // namespace scene::test
