// The implant operations of the normal-slice view: picked plane points into volume
// coordinates, and presses refused while the plane has no frame (after the scene's
// reset) until a real plane is announced again.
#include "HeadSeries.h"
#include "graph/scene/ScenesFixture.h"

#include "data/dicom/DicomLoader.h"
#include "data/dicom/Series.h"
#include "data/implants/Implant.h"
#include "data/implants/ImplantManager.h"
#include "graph/dental/NormalScene.h"
#include "graph/implants/ImplantOperations.h"
#include "graph/scene/AppMode.h"
#include "support/Progress.h"

#include <osg/io_utils>

#include <wx/uiaction.h>

#include <cmath>
#include <filesystem>
#include <memory>

using scene::test::ScenesFixture;

namespace
{
using data::storage;
using ostrada::test::keepGoing;

// Exposes the handler's protected readiness query and its coordinate conversion, so the test can
// drive both without mouse events.
class CExposedIOEH : public osgGA::CNormalPlaneIOEH
{
public:
    using CNormalPlaneIOEH::CNormalPlaneIOEH;
    using CNormalPlaneIOEH::ready;
    // Returns the first argument after toVolumeCoordinates has run on it, so the converted point
    // is read from there; the second output is not used.
    osg::Vec3f toVolume(osg::Vec3f point)
    {
        osg::Vec3f vector;
        toVolumeCoordinates(point, vector);
        return point;
    }

protected:
    // The protected destructor keeps instances on the heap and owned through osg::ref_ptr, as the
    // fixture holds them.
    ~CExposedIOEH() override = default;
};

// Sends a plane through the global signal, as the scene does when the normal plane moves; every
// listener hears it, including handlers the test made.
void announce(osg::Vec3f position, osg::Vec3f direction)
{
    NormalPlaneMovedSignal::getInstance()->invoke(position, direction);
}

// Reads storage entry Implant + slot read-only; an implant without data means the slot is free.
bool slotUsed(int slot)
{
    data::CObjectPtr<data::CImplant> implant(
        storage().getEntry(data::Storage::Implant + slot, data::ENTRY_READ));
    return implant->hasData();
}

class NormalImplantOperationsTest : public ScenesFixture
{
protected:
    // Resets the mode and drops both references before the fixture's own teardown, so the handler
    // and the scene are destroyed first.
    void TearDown() override
    {
        scene::CAppMode::getInstance()->resetMode();
        handler = nullptr;
        view = nullptr;
        ScenesFixture::TearDown();
    }

    osg::ref_ptr<scene::CNormalScene> view;
    osg::ref_ptr<CExposedIOEH> handler;
};

TEST_F(NormalImplantOperationsTest, PlanePointsGoIntoTheVolumeAndOnlyRealPlanesAreAccepted)
{
    // 80 mm high: 40 slices 2 mm apart.
    loadVolume(20, 30, 40, 1.0, 2.0, [](int, int, int) { return short(0); });
    view = new scene::CNormalScene(nullptr);
    handler = new CExposedIOEH(view.get());

    // Each case holds the announced position and direction, a point in plane coordinates and the
    // volume point expected for it. Plane y runs up the volume's z from half its height (40 mm
    // here), and plane x runs across. In the last case d = (0,1,0) gives across (-1,0,0), so
    // (2,-10,0) lands at x 5-2=3, y 5, z 40-10=30.
    const struct
    {
        osg::Vec3f position, direction, planePoint, volumePoint;
    } cases[] = {
        {{10, 20, 0}, {1, 0, 0}, {0, 0, 0}, {10, 20, 40}},
        {{10, 20, 0}, {1, 0, 0}, {0, 5, 0}, {10, 20, 45}},
        // Across the image: (0, 0, 1) x d; off the plane: along d.
        {{10, 20, 0}, {1, 0, 0}, {2, 0, 0}, {10, 22, 40}},
        {{10, 20, 0}, {1, 0, 0}, {0, 0, 3}, {13, 20, 40}},
        {{5, 5, 0}, {0, 1, 0}, {2, -10, 0}, {3, 5, 30}},
    };
    for (const auto& c : cases)
    {
        announce(c.position, c.direction);
        // Each valid announcement must leave the handler ready before the point is converted.
        ASSERT_TRUE(handler->ready());
        EXPECT_LT((handler->toVolume(c.planePoint) - c.volumePoint).length(), 1e-4)
            << c.planePoint << " -> " << handler->toVolume(c.planePoint);
    }

    // The scene's reset and planes without a horizontal normal give no frame.
    const osg::Vec3f none[] = {{0, 0, 0}, {0, 0, 1}, {0, 0, -2}};
    // Each bad direction follows a valid plane, so a false answer shows that the bad one cleared a
    // frame that existed.
    for (const osg::Vec3f& d : none)
    {
        announce({10, 20, 0}, {1, 0, 0});
        announce({10, 20, 0}, d);
        EXPECT_FALSE(handler->ready()) << d;
    }
    announce({10, 20, 0}, {1, 0, 0});
    // The scene's own reset must take the frame away by itself; the horizontal direction (0,-1,0)
    // then brings it back.
    view->resetNormalPlane();
    EXPECT_FALSE(handler->ready());
    announce({10, 20, 0}, {0, -1, 0});
    EXPECT_TRUE(handler->ready());
}

TEST_F(NormalImplantOperationsTest, AfterAResetAPressAddsNothingUntilARealPlaneArrives)
{
    // The test is skipped when the generated head series is not on disk.
    if (!std::filesystem::exists(testdata::headSeriesFolder()))
        GTEST_SKIP() << "make it with tools/make_head_series.py";
    OSGwxOrtho2DCanvas* canvas = add<OSGwxOrtho2DCanvas>(SIZE, SIZE);
    ASSERT_TRUE(show());
    view = new scene::CNormalScene(canvas);
    canvas->setScene(view.get(), true);
    {
        data::CDicomLoader loader;
        tvk::base::CSharedPtr<data::CSeries> series(
            loader.scanDirectoryUtf8(testdata::headSeriesFolder()));
        ASSERT_TRUE(series && series->getNumOfSeries() > 0);
        ASSERT_TRUE(exam->loadDicomSeries(*series->getSerie(0),
                                          data::CExamination::tProgressFunc(&keepGoing),
                                          data::Storage::PatientData));
    }
    // The implant manager lives until the end of the test, across both drags.
    const auto implants = std::make_unique<data::CImplantManager>();
    handler = new CExposedIOEH(view.get());
    handler->addDesiredNode(view.get());
    canvas->addEventHandler(handler.get());
    // The first plane comes from the curve point and direction the scene reports, so the drags
    // land on real image data.
    const osg::Vec3f curvePoint = GetCurvePointSignal::getInstance()->invoke();
    const osg::Vec3f curveDirection = GetCurveDirectionSignal::getInstance()->invoke();
    announce(curvePoint, curveDirection);
    drawNow(canvas);
    drawNow(canvas);

    wxUIActionSimulator sim;
    // Drags from volume point (0,10,0) to (0,-10,0). Events are pumped for 40 ms and the canvas is
    // drawn after each step, so each mouse event is handled against a current frame before the
    // next one arrives.
    const auto dragDown = [&]
    {
        const osg::Vec2d from = project(canvas, view.get(), osg::Vec3d(0, 10, 0));
        const osg::Vec2d to = project(canvas, view.get(), osg::Vec3d(0, -10, 0));
        sim.MouseMove(onScreen(canvas, int(std::lround(from.x())), int(std::lround(from.y()))));
        gui::test::pumpFor(40);
        drawNow(canvas);
        sim.MouseDown();
        gui::test::pumpFor(40);
        drawNow(canvas);
        sim.MouseMove(onScreen(canvas, int(std::lround(to.x())), int(std::lround(to.y()))));
        gui::test::pumpFor(40);
        drawNow(canvas);
        sim.MouseUp();
        gui::test::pumpFor(40);
        drawNow(canvas);
    };

    scene::CAppMode::getInstance()->setMode(scene::CAppMode::MODE_IMPLANT_ADD);
    // Resetting the plane after entering add mode leaves the handler without a frame, which the
    // assertion confirms before the drag.
    view->resetNormalPlane();
    ASSERT_FALSE(handler->ready());
    dragDown();
    // Slot 0 stays empty and no axis line is shown, so the press was refused entirely.
    EXPECT_FALSE(slotUsed(0));
    EXPECT_FALSE(handler->getAxisLine()->isShown());
    // The refused drag leaves the add mode on for the next one.
    EXPECT_EQ(scene::CAppMode::getInstance()->current, scene::CAppMode::MODE_IMPLANT_ADD);

    // A real plane again: the same drag adds an implant on it, pointing down. (Apart
    // by more than the double-click time, so that the press is a press.)
    gui::test::pumpFor(800);
    announce(curvePoint, curveDirection);
    ASSERT_TRUE(handler->ready());
    dragDown();
    // The second drag must fill slot 0. Its direction must be within 0.05 of straight down, and
    // its entry point within 1 mm of the curve point in x and y.
    ASSERT_TRUE(slotUsed(0));
    data::CObjectPtr<data::CImplant> implant(
        storage().getEntry(data::Storage::Implant, data::ENTRY_READ));
    EXPECT_LT((implant->getDirection() - osg::Vec3f(0, 0, -1)).length(), 0.05f)
        << implant->getDirection();
    EXPECT_NEAR(implant->getEntryPoint().x(), curvePoint.x(), 1.0);
    EXPECT_NEAR(implant->getEntryPoint().y(), curvePoint.y(), 1.0);
}

}  // namespace
