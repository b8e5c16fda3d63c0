/*
 * Tests the 3D normal-slice node in the 3D view. With the head series loaded, the first test
 * checks four things: the node sits at the dental curve's current point, its local x axis runs
 * along the curve tangent, its corners match the normal slice image in millimetres, and slideBy
 * moves both the curve position and the node along the curve at the same height. The second test
 * needs no data. It checks that the show signal hides and shows the node, and that invalid
 * placements or a NaN slide leave the last placement untouched. makeHead has to run in its fixed
 * order (views, series, node, draw) before any placement is read.
 */
#include "HeadSeries.h"
#include "graph/scene/ScenesFixture.h"

#include "data/curve/DentalCurve.h"
#include "data/dicom/DicomLoader.h"
#include "data/dicom/Series.h"
#include "data/slices/NormalSlice.h"
#include "graph/dental/Normal3DSlice.h"
#include "support/Progress.h"

#include <cmath>
#include <filesystem>

using scene::test::ScenesFixture;

namespace
{
using ostrada::test::keepGoing;

using data::storage;

class Normal3DSliceTest : public ScenesFixture
{
protected:
    // Each step returns false on failure so the test can ASSERT on the whole chain. The node is
    // added only after the series is in the patient-data entry, and every view is drawn before the
    // test reads the placement.
    bool makeHead()
    {
        if (!makeViews()) return false;
        data::CDicomLoader loader;
        tvk::base::CSharedPtr<data::CSeries> series(
            loader.scanDirectoryUtf8(testdata::headSeriesFolder()));
        if (!series || series->getNumOfSeries() < 1) return false;
        if (!exam->loadDicomSeries(*series->getSerie(0),
                                   data::CExamination::tProgressFunc(&keepGoing),
                                   data::Storage::PatientData))
            return false;
        slice = new scene::CNormal3DSlice(64, 32);
        slice->setCanvas(c3d);
        view3d->addNode(slice.get(), true);
        drawAll();
        drawNow(c3d);
        return true;
    }

    //! Curve position, its point and unit tangent.
    static double curveAt(osg::Vec3d& point, osg::Vec3d& tangent)
    {
        // Reads the stored parameter t and fills in the curve point and tangent at t. The tangent
        // is normalized so that a dot product with the node's unit axis comes to 1 when the two
        // are aligned.
        data::CObjectPtr<data::CDentalCurve> c(
            storage().getEntry(data::Storage::DentalCurve, data::ENTRY_READ));
        const double t = c->getPosition();
        c->getPoint(t, point);
        c->getTangent(t, tangent);
        tangent.normalize();
        return t;
    }

    void TearDown() override
    {
        slice = nullptr;
        ScenesFixture::TearDown();
    }

    osg::ref_ptr<scene::CNormal3DSlice> slice;
};

TEST_F(Normal3DSliceTest, StandsAtTheCurvePointFacingAlongTheCurveAndSlidesAlongIt)
{
    if (!std::filesystem::exists(testdata::headSeriesFolder()))
        GTEST_SKIP() << "make it with tools/make_head_series.py";
    ASSERT_TRUE(makeHead());

    osg::Vec3d P, T;
    const double t0 = curveAt(P, T);
    const osg::Matrixd m = slice->getPlacement()->getMatrix();
    // The node's local origin, taken through its matrix, must land on the curve point.
    EXPECT_LT((osg::Vec3d(0, 0, 0) * m - P).length(), 1e-3);
    // The world image of local x minus the world image of the origin cancels the translation and
    // leaves only the axis direction. A dot product of 1 with the unit tangent means the axis
    // points along the tangent with no scaling.
    const osg::Vec3d axis = osg::Vec3d(1, 0, 0) * m - osg::Vec3d(0, 0, 0) * m;
    EXPECT_NEAR(axis * T, 1.0, 1e-4);

    // Its size is the normal slice's in millimetres, standing upward from the curve.
    {
        data::CObjectPtr<data::CNormalSlice> n(
            storage().getEntry(data::Storage::NormalSlice, data::ENTRY_READ));
        // Image size in millimetres is columns times pixel width and rows times pixel height, so
        // 200 columns at 0.5 mm give W = 100. Corner 2 at y = W/2 and corner 0 at z = 0 show the
        // slice is centred across the curve.
        const double W = n->getDensityImage().getXSize() * n->getPixelWidth();
        const double H = n->getDensityImage().getYSize() * n->getPixelHeight();
        ASSERT_GT(W, 0.0);
        EXPECT_NEAR((*slice->getCorners())[2].y(), W / 2, 1e-3);
        EXPECT_NEAR((*slice->getCorners())[2].z(), H, 1e-3);
        EXPECT_NEAR((*slice->getCorners())[0].z(), 0.0, 1e-6);
    }

    // The steps add up to zero, so the end of the loop can expect the parameter back at t0. The
    // zero step checks that the node does not move, and its direction 0 skips both parameter
    // comparisons.
    struct Case
    {
        double step;
        int direction;
    } cases[] = {{3.0, 1}, {-3.0, -1}, {0.0, 0}, {-3.0, -1}, {3.0, 1}};
    for (const Case& c : cases)
    {
        osg::Vec3d before, tb;
        const double tBefore = curveAt(before, tb);
        const double zBefore = slice->getPlacement()->getMatrix().getTrans().z();
        // The test expects the step to be a planar distance along the curve: the node follows the
        // new point in x and y, keeps its height, and travels about |step| mm.
        ASSERT_TRUE(slice->slideBy(c.step));
        osg::Vec3d after, ta;
        const double tAfter = curveAt(after, ta);
        const osg::Vec3d at = slice->getPlacement()->getMatrix().getTrans();
        EXPECT_NEAR(osg::Vec2d(at.x() - after.x(), at.y() - after.y()).length(), 0.0, 0.05)
            << c.step;
        EXPECT_NEAR(at.z(), zBefore, 1e-4) << c.step;
        const double moved = osg::Vec2d(after.x() - before.x(), after.y() - before.y()).length();
        EXPECT_NEAR(moved, std::abs(c.step), 0.3) << c.step;
        if (c.direction > 0) EXPECT_GT(tAfter, tBefore);
        if (c.direction < 0) EXPECT_LT(tAfter, tBefore);
        drawNow(c3d);
    }
    osg::Vec3d back, tb;
    // Net slide is zero, so the parameter must come back to where it started within 0.01.
    EXPECT_NEAR(curveAt(back, tb), t0, 0.01);
}

TEST_F(Normal3DSliceTest, ShowSignalHidesItAndBadPlacementsKeepTheLastOne)
{
    ASSERT_TRUE(makeViews());
    slice = new scene::CNormal3DSlice(64, 32);
    slice->setCanvas(c3d);
    view3d->addNode(slice.get(), true);
    drawNow(c3d);
    // The shown state starts true for a freshly added node. A hidden-then-shown node must report
    // isOn again.
    EXPECT_TRUE(IsNormalSliceShownSignal::getInstance()->invoke());
    ShowNormalSliceSignal::getInstance()->invoke(false);
    EXPECT_FALSE(IsNormalSliceShownSignal::getInstance()->invoke());
    ShowNormalSliceSignal::getInstance()->invoke(true);
    EXPECT_TRUE(slice->isOn());

    // Records a valid placement. Each bad entry (zero direction, NaN position, infinite direction)
    // must then leave the matrix exactly equal to it.
    slice->setPlacement(osg::Vec3f(10, 20, 30), osg::Vec3f(0, 1, 0));
    const osg::Matrixd good = slice->getPlacement()->getMatrix();
    const struct
    {
        osg::Vec3f position, direction;
    } bad[] = {{{1, 2, 3}, {0, 0, 0}}, {{NAN, 2, 3}, {1, 0, 0}}, {{1, 2, 3}, {INFINITY, 0, 0}}};
    for (const auto& b : bad)
    {
        slice->setPlacement(b.position, b.direction);
        EXPECT_TRUE(slice->getPlacement()->getMatrix() == good);
    }
    // A NaN distance is refused with false rather than moving the node.
    EXPECT_FALSE(slice->slideBy(NAN));
    drawNow(c3d);
}

}  // namespace
