/*
 * Tests the normal scene in the dental view fixture. With the head loaded, the first test checks
 * three things: the grabbed frame changes after the curve position is rewritten, a drag on the
 * axial line raises the axial index, and a drag on the image moves the curve position. The second
 * test needs no data. It feeds planes through NormalPlaneMovedSignal, checks the frame built from
 * a valid plane, and checks that invalid planes clear the valid flag but keep the last matrix.
 */
#include "HeadSeries.h"
#include "DentalViewFixture.h"

#include "data/slices/NormalSlice.h"
#include "graph/dental/NormalScene.h"
#include "graph/scene/AppMode.h"

#include <cmath>
#include <filesystem>

using scene::test::axialIndex;
using scene::test::curvePosition;

namespace
{
using data::storage;

// Writes the position and then invalidates the curve entry. The test relies on this to make the
// scene's next draws follow the new value.
void setCurvePosition(double t)
{
    data::CObjectPtr<data::CDentalCurve> c(
        storage().getEntry(data::Storage::DentalCurve, data::ENTRY_READ));
    c->setPosition(t);
    storage().invalidate(c.getEntry(), 32);
}

class NormalSceneTest : public scene::test::DentalViewFixture<scene::CNormalScene>
{
protected:
    bool makeNormal() { return makeView(SIZE, SIZE); }
};

TEST_F(NormalSceneTest, FollowsTheCurvePositionAndItsDragsMoveSliceAndPosition)
{
    if (!std::filesystem::exists(testdata::headSeriesFolder()))
        GTEST_SKIP() << "make it with tools/make_head_series.py";
    ASSERT_TRUE(makeNormal());
    ASSERT_TRUE(loadHead());
    drawNow(canvas);
    drawNow(canvas);

    int W = 0, H = 0, h = 0;
    float sz = 1;
    {
        data::CObjectPtr<data::CNormalSlice> n(
            storage().getEntry(data::Storage::NormalSlice, data::ENTRY_READ));
        // W and H are the image size in whole millimetres, h is its row count, and sz is one row's
        // height in millimetres.
        W = int(n->getDensityImage().getXSize() * n->getPixelWidth());
        H = int(n->getDensityImage().getYSize() * n->getPixelHeight());
        h = n->getDensityImage().getYSize();
        sz = n->getPixelHeight();
    }
    ASSERT_GT(W, 0);
    ASSERT_GT(H, 0);

    // Following the curve position: the shown image changes with it.
    osg::ref_ptr<osg::Image> first = gui::test::grabFrame(canvas);
    gui::test::savePng(first.get(), "normal_head.png");
    setCurvePosition(0.2);
    drawNow(canvas);
    drawNow(canvas);
    osg::ref_ptr<osg::Image> second = gui::test::grabFrame(canvas);
    // Counts pixels whose red differs by more than 30. The test then needs over a fiftieth of the
    // frame to differ, so a 256 by 256 frame needs more than 1310 such pixels.
    int differing = 0;
    for (int y = 0; y < first->t(); ++y)
        for (int x = 0; x < first->s(); ++x)
        {
            const auto a = gui::test::pixelAt(first.get(), x, y);
            const auto b = gui::test::pixelAt(second.get(), x, y);
            if (std::abs(a.r - b.r) > 30) ++differing;
        }
    EXPECT_GT(differing, first->s() * first->t() / 50);

    // The blue line dragged up by a third of the image selects a higher slice.
    scene::CAppMode::getInstance()->setMode(scene::CAppMode::MODE_OBJECT_MANIPULATION);
    const int p0 = axialIndex();
    // The image is centred, so its bottom edge is at -H/2, and the line sits p0 rows above that.
    // For example, H = 100, sz = 0.5, p0 = 40 and h = 200 give y0 = -50 + 40.2 × 0.5 = -29.9.
    const double y0 = -H / 2.0 + (p0 + double(p0) / h) * sz;
    const double up = H / 3.0;
    drag(at(-W / 4.0, y0), at(-W / 4.0, y0 + up));
    // The index must rise by the dragged millimetres in rows. With up = 33.3 and sz = 0.5, that is
    // 66.7 rows, with a tolerance of 3/sz + 2 = 8.
    EXPECT_NEAR(axialIndex(), p0 + up / sz, 3.0 / sz + 2);

    // The image dragged down by 20 mm moves the curve position by 20 / 200.
    const double t0 = curvePosition();
    // Starts a sixth of the image above the moved line, to grab the image rather than the line.
    // The start is kept 2 mm inside the top edge.
    const double yImage = std::min(H / 2.0 - 2, y0 + up + H / 6.0);
    drag(at(W / 4.0, yImage), at(W / 4.0, yImage - 20.0));
    EXPECT_NEAR(curvePosition(), t0 + 0.1, 0.02);
}

TEST_F(NormalSceneTest, ThePlaneFrameComesFromRealPlanesOnly)
{
    ASSERT_TRUE(makeNormal());
    drawNow(canvas);
    // The plane faces along world x through (10, 20, 30).
    osg::Vec3f p(10, 20, 30), d(1, 0, 0);
    NormalPlaneMovedSignal::getInstance()->invoke(p, d);
    ASSERT_TRUE(view->hasValidPlane());
    // The view's x axis is the world's y axis, its y the world's z; p lands on the origin.
    const osg::Matrixd m = view->getUncenteredGroup()->getMatrix();
    EXPECT_LT((osg::Vec3d(10, 20, 30) * m).length(), 1e-5);
    EXPECT_LT((osg::Vec3d(10, 21, 30) * m - osg::Vec3d(1, 0, 0)).length(), 1e-5);
    EXPECT_LT((osg::Vec3d(10, 20, 31) * m - osg::Vec3d(0, 1, 0)).length(), 1e-5);

    const struct
    {
        osg::Vec3f position, direction;
    } none[] = {{{0, 0, 0}, {0, 0, 0}}, {{1, 2, 3}, {0, 0, 1}}, {{NAN, 0, 0}, {1, 0, 0}}};
    for (const auto& c : none)
    {
        osg::Vec3f a = c.position, b = c.direction;
        NormalPlaneMovedSignal::getInstance()->invoke(a, b);
        EXPECT_FALSE(view->hasValidPlane());
        EXPECT_TRUE(view->getUncenteredGroup()->getMatrix() == m);
    }
    // Resetting the plane must also leave no valid plane.
    view->resetNormalPlane();
    EXPECT_FALSE(view->hasValidPlane());
    drawNow(canvas);
}

}  // namespace
