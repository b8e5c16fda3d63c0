/*
 * Tests the panoramic curved scene and the arc-length helpers. With the head loaded, the first
 * test does three things. It finds the densest and emptiest rows of the curved-slice image and
 * checks that the drawn frame is brighter on the dense one and has a yellow edge at row 0. It
 * drags the blue axial line up and past the top, where it must clamp. It then drags the magenta
 * line sideways, and the curve parameter must follow by arc fraction. The second test pushes
 * translations straight through both draggers' constraints with no image loaded, and every one
 * must be cut to zero. The third checks the parameter and arc conversions on an empty curve and on
 * a five-point arch.
 */
#include "HeadSeries.h"
#include "DentalViewFixture.h"

#include "data/slices/CurvedSlice.h"
#include "graph/dental/CurvedScene.h"
#include "graph/scene/AppMode.h"

#include <osgManipulator/Command>

#include <cmath>
#include <filesystem>

using scene::test::axialIndex;
using scene::test::curvePosition;

namespace
{
using data::storage;

// Reads the columns and rows of the curved-slice density image. The tests below use these counts
// directly as scene coordinates.
void panoramicSize(int& w, int& h)
{
    data::CObjectPtr<data::CCurvedSlice> s(
        storage().getEntry(data::Storage::CurvedSlice, data::ENTRY_READ));
    w = s->getDensityImage().getXSize();
    h = s->getDensityImage().getYSize();
}

class PanoramicViewTest : public scene::test::DentalViewFixture<scene::CCurvedScene>
{
protected:
    bool makePanoramic() { return makeView(2 * SIZE, SIZE); }
};

TEST_F(PanoramicViewTest, ShowsTheTeethFramedAndItsLinesMoveSliceAndCurvePosition)
{
    if (!std::filesystem::exists(testdata::headSeriesFolder()))
        GTEST_SKIP() << "make it with tools/make_head_series.py";
    ASSERT_TRUE(makePanoramic());
    ASSERT_TRUE(loadHead());
    drawNow(canvas);
    drawNow(canvas);

    int w = 0, h = 0;
    panoramicSize(w, h);
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);

    // The rows of densest matter along the curve (the teeth) against the emptiest rows.
    std::vector<double> rowMean(h, 0.0);
    {
        data::CObjectPtr<data::CCurvedSlice> s(
            storage().getEntry(data::Storage::CurvedSlice, data::ENTRY_READ));
        for (int y = 0; y < h; ++y)
        {
            double sum = 0;
            for (int x = 0; x < w; ++x) sum += s->getDensityImage().at(x, y);
            rowMean[y] = sum / w;
        }
    }
    // These are the indices of the highest and lowest mean rows. The 300-unit gap ensures the
    // image has enough contrast for the brightness check.
    const int dense = int(std::max_element(rowMean.begin(), rowMean.end()) - rowMean.begin());
    const int sparse = int(std::min_element(rowMean.begin(), rowMean.end()) - rowMean.begin());
    ASSERT_GT(rowMean[dense], rowMean[sparse] + 300.0);

    osg::ref_ptr<osg::Image> frame = gui::test::grabFrame(canvas);
    ASSERT_TRUE(frame.valid());
    gui::test::savePng(frame.get(), "panoramic_head.png");
    // Samples red at nine columns (tenths of the width) at the row's centre and skips points that
    // fall off the frame. It returns -1 when no sample is visible.
    const auto rowBrightness = [&](int row)
    {
        double sum = 0;
        int n = 0;
        for (int i = 1; i < 10; ++i)
        {
            const wxPoint p = at(w * i / 10.0, row + 0.5);
            if (p.x < 0 || p.y < 0 || p.x >= frame->s() || p.y >= frame->t()) continue;
            sum += gui::test::pixelAt(frame.get(), p.x, p.y).r;
            ++n;
        }
        return n ? sum / n : -1.0;
    };
    EXPECT_GT(rowBrightness(dense), rowBrightness(sparse) + 40.0);
    // The yellow frame along the lower edge.
    {
        // Looks at a third of the width on scene row 0 and accepts any of five pixels up or down
        // as yellow, to allow for rounding in projection.
        const wxPoint p = at(w / 3.0, 0);
        bool yellow = false;
        for (int dy = -2; dy <= 2 && !yellow; ++dy)
        {
            const auto c = gui::test::pixelAt(frame.get(), p.x, p.y + dy);
            yellow = c.r > 180 && c.g > 180 && c.b < 90;
        }
        EXPECT_TRUE(yellow);
    }

    scene::CAppMode::getInstance()->setMode(scene::CAppMode::MODE_OBJECT_MANIPULATION);
    // The blue line: dragged up by a quarter of the image, it selects a higher slice.
    drawNow(canvas);
    const int p0 = axialIndex();
    // Aims at the middle of the current row. For example, p0 = 100 and h = 200 give 100.5.
    const double y0 = p0 + double(p0) / h;
    drag(at(w * 0.3, y0), at(w * 0.3, y0 + h * 0.25));
    EXPECT_NEAR(axialIndex(), p0 + h * 0.25, 3.0);
    // Beyond the top it stops at the last slice.
    drawNow(canvas);
    const int p1 = axialIndex();
    // Drags to three image heights, far past the top. The index must stop at the last row, h - 1.
    drag(at(w * 0.3, p1 + double(p1) / h), at(w * 0.3, h * 3.0));
    EXPECT_EQ(axialIndex(), h - 1);

    // The magenta line: moved by columns, the curve position follows by arc length.
    drawNow(canvas);
    const double x0 = view->getNormalSlice()->getLineX();
    // Aims a fifth of the width to the right, capped at the last column.
    const double target = std::min(w - 1.0, x0 + w * 0.2);
    drag(at(x0, h * 0.7), at(target, h * 0.7));
    const double t = curvePosition();
    ASSERT_TRUE(std::isfinite(t));
    {
        data::CObjectPtr<data::CDentalCurve> c(
            storage().getEntry(data::Storage::DentalCurve, data::ENTRY_READ));
        // Converts the new parameter to a column through its arc fraction. The tolerance of three
        // screen pixels scales to image columns because the canvas is 2 × SIZE wide: w = 400 and
        // SIZE = 256 give about 4.3.
        const double column = scene::curved::arcFractionOfParameter(*c, t) * w;
        EXPECT_NEAR(column, target, 3.0 * w / (2 * SIZE) + 2.0);
    }
    drawNow(canvas);
    EXPECT_NEAR(view->getNormalSlice()->getLineX(), target, 3.0 * w / (2 * SIZE) + 2.0);
}

TEST_F(PanoramicViewTest, WithoutAnImageDragsChangeNothing)
{
    ASSERT_TRUE(makePanoramic());
    drawNow(canvas);
    int w = -1, h = -1;
    panoramicSize(w, h);
    const int index = axialIndex();
    const double position = curvePosition();
    struct Case
    {
        osg::Vec3d translation;
        osgManipulator::MotionCommand::Stage stage;
    } cases[] = {
        {{0, 0, 0}, osgManipulator::MotionCommand::START},
        {{30, 30, 0}, osgManipulator::MotionCommand::MOVE},
        {{-1e9, -1e9, 0}, osgManipulator::MotionCommand::MOVE},
        {{NAN, NAN, 0}, osgManipulator::MotionCommand::MOVE},
        {{30, 30, 0}, osgManipulator::MotionCommand::FINISH},
    };
    // This case needs storage with no curved image. If an image exists anyway, the check cannot
    // apply.
    if (w > 0 && h > 0) GTEST_SKIP() << "the storage made an image without a volume";
    for (const Case& c : cases)
    {
        // Every stage and translation, including huge and NaN ones, must be constrained to zero by
        // the first constraint of each dragger.
        for (osgManipulator::Constraint* constraint :
             {view->getAxialSlice()->getDragger()->getConstraints()[0].get(),
              view->getNormalSlice()->getDragger()->getConstraints()[0].get()})
        {
            osg::ref_ptr<osgManipulator::TranslateInLineCommand> command =
                new osgManipulator::TranslateInLineCommand(osg::Vec3d(0, 0, 0),
                                                           osg::Vec3d(1, 0, 0));
            command->setStage(c.stage);
            command->setTranslation(c.translation);
            constraint->constrain(*command);
            EXPECT_EQ(command->getTranslation(), osg::Vec3d(0, 0, 0));
        }
    }
    // Nothing may reach the storage, and neither dragger may be left dragging.
    EXPECT_EQ(axialIndex(), index);
    EXPECT_TRUE(std::isfinite(curvePosition()));
    EXPECT_EQ(curvePosition(), position);
    EXPECT_FALSE(view->getAxialSlice()->isDragging());
    EXPECT_FALSE(view->getNormalSlice()->isDragging());
    drawNow(canvas);
}

TEST(ArcLength, ConversionsBetweenParameterAndArcFraction)
{
    // An empty curve gives 0 both ways, whatever the input.
    data::CCurve2D none;
    EXPECT_EQ(scene::curved::arcFractionOfParameter(none, 0.5), 0.0);
    EXPECT_EQ(scene::curved::parameterOfArcFraction(none, 3.0), 0.0);

    data::CCurve2D arch;
    // Parameters are checked in increasing order, so their arc fractions must rise strictly and
    // must map back to the same parameter.
    for (const osg::Vec3d& p : {osg::Vec3d(10, 10, 0), osg::Vec3d(20, 40, 0), osg::Vec3d(50, 60, 0),
                                osg::Vec3d(80, 40, 0), osg::Vec3d(90, 10, 0)})
        arch.addPoint(p);
    const double L = scene::curved::curveLength(arch);
    ASSERT_GT(L, 0.0);
    struct Case
    {
        double t;
    } cases[] = {{0.0}, {0.1}, {0.25}, {0.4}, {0.5}, {0.77}, {0.99}};
    double previous = -1.0;
    for (const Case& c : cases)
    {
        const double f = scene::curved::arcFractionOfParameter(arch, c.t);
        EXPECT_GT(f, previous) << c.t;
        previous = f;
        // Round trip through the arc length.
        EXPECT_NEAR(scene::curved::parameterOfArcFraction(arch, f * L), c.t, 1e-9) << c.t;
    }
    // parameterOfArcFraction takes a length: the test passes f × L, and L maps to parameter 1.
    EXPECT_EQ(scene::curved::arcFractionOfParameter(arch, 0.0), 0.0);
    EXPECT_NEAR(scene::curved::arcFractionOfParameter(arch, 1.0), 1.0, 1e-12);
    EXPECT_NEAR(scene::curved::parameterOfArcFraction(arch, L), 1.0, 1e-12);
    EXPECT_EQ(scene::curved::parameterOfArcFraction(arch, 0.0), 0.0);
    // A NaN length must still yield a finite parameter.
    EXPECT_TRUE(std::isfinite(scene::curved::parameterOfArcFraction(arch, NAN)));
}

}  // namespace
