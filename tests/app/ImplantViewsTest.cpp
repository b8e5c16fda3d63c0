// Implants in the views of the real main frame under Xvfb, on the real head series,
// driven by real mouse events: the catalogue dialog, adding by dragging and by a click in
// the axial view, the other views, dragging with undo, remove, retype, inspect, full slots,
// workspace round trip, verification and adding in the normal-slice view.
#include "HeadSeries.h"
#include "AppTest.h"
#include "CanvasPixels.h"
#include "GuiTest.h"
#include "TaskDriver.h"

#include "app/MainFrame.h"
#include "app/PlanningTasks.h"
#include "app/WizardState.h"
#include "graph/scene/AppMode.h"
#include "graph/implants/ImplantOperations.h"
#include "graph/implants/ImplantVisualizer.h"
#include "graph/dental/NormalScene.h"
#include "graph/canvas/OSGCanvas.h"
#include "graph/canvas/Ortho2DCanvas.h"
#include "graph/scene/Scenes.h"
#include "gui/dialogs/ImplantsDialog.h"

#include "data/volume/DensityData.h"
#include "data/curve/DentalCurve.h"
#include "data/dicom/DicomLoader.h"
#include "data/document/GlobalSignals.h"
#include "data/implants/Implant.h"
#include "data/implants/ImplantDB.h"
#include "data/storage/ObjectPtr.h"
#include "data/slices/OrthoSlice.h"
#include "data/storage/SerializationManager.h"
#include "data/storage/Storage.h"
#include "data/storage/UndoManager.h"
#include "support/Progress.h"

#include <gtest/gtest.h>

#include <osg/NodeVisitor>
#include <osg/io_utils>
#include <osgManipulator/Command>

#include <wx/evtloop.h>
#include <wx/time.h>
#include <wx/listctrl.h>
#include <wx/uiaction.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <tuple>

using namespace gui::test;
using F = CMainFrame;

namespace
{
using app::test::appMode;
using data::storage;

using ostrada::test::keepGoing;

//! The visualizer of a slot in a canvas's scene.
osg::CImplantVisualizer* findVisualizer(OSGwxCanvas* canvas, int slot)
{
    return osg::findImplantVisualizer(canvas->getViewer()->getSceneData(), slot);
}

data::CImplant implantIn(int slot)
{
    data::CObjectPtr<data::CImplant> implant(storage().getEntry(data::Storage::Implant + slot));
    return *implant;
}

class ImplantViewsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(std::filesystem::exists(testdata::headSeriesFolder()))
            << "make it with tools/make_head_series.py";
    }
    void SetUp() override
    {
        appMode()->resetMode();
        frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, "Ostrada under test");
        // Wholly on the screen: the X server stops a pointer driven past its edge.
        frame->SetSize(0, 0, 1200, 900);
        ASSERT_TRUE(showAndWait(frame));
        ASSERT_EQ(app::test::importThroughTheMenu(frame, testdata::headSeriesFolder()), "");
        {
            // The catalogue the program ships, which the dialog lists.
            data::CObjectPtr<data::CImplantDB> catalogue(
                storage().getEntry(data::Storage::ImplantDB));
            catalogue->clear();
            const char* source = std::getenv("OSTRADA_SOURCE_DIR");
            ASSERT_NE(source, nullptr);
            catalogue->load(std::string(source) + "/resources/implants/catalog.xml");
            ASSERT_GT(catalogue->getTypes().size(), 4u);
        }
        DeleteAllImplantsSignal::getInstance()->invoke();
        {
            data::CObjectPtr<data::CUndoManager> undo(
                storage().getEntry(data::Storage::UndoManager));
            undo->clear();
        }
        app::CWizardState::getInstance()->state = 1;
        showView(F::ID_SHOW_AXIAL_VIEW, 1);
    }
    void TearDown() override
    {
        DeleteAllImplantsSignal::getInstance()->invoke();
        appMode()->resetMode();
        if (frame) destroyAndPump(frame);
        frame = nullptr;
    }

    void command(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
    }
    void showView(int commandId, int view)
    {
        OSGwxCanvas* canvas = frame->getViewCanvas(view);
        if (!canvas->IsShownOnScreen()) command(commandId);
        ASSERT_TRUE(pumpUntil([&] { return canvas->IsShownOnScreen(); }));
        pumpFor(200);
    }
    //! Runs an implant command whose catalogue dialog opens; picks the row of the
    //! first tab with a real click and presses OK.
    void chooseTypeAnd(int commandId, long row)
    {
        frame->CallAfter(
            [row]() mutable
            {
                CImplantsDialog* dialog = nullptr;
                pumpUntil(
                    [&]
                    {
                        for (wxWindow* w : wxTopLevelWindows)
                            if ((dialog = dynamic_cast<CImplantsDialog*>(w)) &&
                                dialog->IsShownOnScreen())
                                return true;
                        return false;
                    });
                if (!dialog) return;
                pumpFor(100);
                wxListCtrl* list = dialog->getList(0);
                if (row >= list->GetItemCount()) row = list->GetItemCount() - 1;
                wxRect rect;
                list->GetItemRect(row, rect, wxLIST_RECT_BOUNDS);
                click(list,
                      wxPoint(rect.x + std::min(rect.width / 2, 100), rect.y + rect.height / 2));
                click(dialog->FindWindow(CImplantsDialog::ID_OK), wxPoint(10, 8));
                // A dialog still open after the clicks is closed as cancelled.
                pumpFor(200);
                if (dialog->IsModal()) dialog->EndModal(0);
            });
        command(commandId);
    }
    static void click(wxWindow* window, const wxPoint& at)
    {
        if (!window) return;
        // Clicks on one spot closer than the toolkit's double-click time merge into a
        // double or triple click, whose presses wx drops; a busy X server can bunch
        // them up even when the test sent them apart.
        static wxLongLong lastClick = 0;
        const wxLongLong since = wxGetLocalTimeMillis() - lastClick;
        if (since < 700) pumpFor(static_cast<int>((700 - since).ToLong()));
        wxUIActionSimulator sim;
        const wxPoint p = window->ClientToScreen(at);
        sim.MouseMove(p);
        pumpFor(50);
        sim.MouseClick();
        lastClick = wxGetLocalTimeMillis();
        pumpFor(100);
    }

    //! Window coordinates of volume millimetres in an ortho canvas.
    osg::Matrixd toWindow(int view)
    {
        const osg::Camera* cam = frame->getViewCanvas(view)->getViewer()->getCamera();
        return osg::Matrixd::translate(-realHalf()) * frame->getScene(view)->getSceneMatrix() *
               cam->getViewMatrix() * cam->getProjectionMatrix() *
               cam->getViewport()->computeWindowMatrix();
    }
    //! Client pixel of a volume point in an ortho canvas. The viewer takes client
    //! pixel (x, y) for the window point (x, height - 1 - y).
    wxPoint pixelOf(int view, const osg::Vec3d& volumePoint)
    {
        const osg::Vec3d w = volumePoint * toWindow(view);
        const int h = frame->getViewCanvas(view)->GetClientSize().y;
        return wxPoint(int(std::lround(w.x())), int(std::lround(h - 1 - w.y())));
    }
    //! The volume point at height z (millimetres) that the viewer sees under a
    //! client pixel of the axial view.
    osg::Vec3d volumeUnder(const wxPoint& pixel, double z)
    {
        const osg::Matrixd back = osg::Matrixd::inverse(toWindow(1));
        const double y = frame->getViewCanvas(1)->GetClientSize().y - 1 - pixel.y;
        const osg::Vec3d near = osg::Vec3d(pixel.x, y, 0) * back;
        const osg::Vec3d far = osg::Vec3d(pixel.x, y, 1) * back;
        return near + (far - near) * ((z - near.z()) / (far.z() - near.z()));
    }
    osg::Vec3d realHalf()
    {
        const data::CCoordinatesConv conv = GetCoordinatesConvSignal::getInstance()->invoke();
        return osg::Vec3d(conv.getRealSizeX(), conv.getRealSizeY(), conv.getRealSizeZ()) * 0.5;
    }
    //! Millimetres per pixel of an ortho canvas.
    double pixelSize(int view)
    {
        const osg::Camera* cam = frame->getViewCanvas(view)->getViewer()->getCamera();
        const osg::Matrixd m = cam->getViewMatrix() * cam->getProjectionMatrix() *
                               cam->getViewport()->computeWindowMatrix();
        return 1.0 / (osg::Vec3d(1, 0, 0) * m - osg::Vec3d(0, 0, 0) * m).length();
    }
    //! The axial slice's position in millimetres from the volume's corner.
    double axialZ()
    {
        data::CObjectPtr<data::COrthoSliceXY> slice(storage().getEntry(data::Storage::SliceXY));
        data::CObjectPtr<data::CDensityData> volume(storage().getEntry(data::Storage::PatientData));
        return volume->getDZ() * (slice->getPosition() - volume->getZSize() / 2) + realHalf().z();
    }
    double voxelZ()
    {
        data::CObjectPtr<data::CDensityData> volume(storage().getEntry(data::Storage::PatientData));
        return volume->getDZ();
    }
    void dragIn(int view, const wxPoint& from, const wxPoint& to)
    {
        OSGwxCanvas* canvas = frame->getViewCanvas(view);
        wxUIActionSimulator sim;
        sim.MouseMove(canvas->ClientToScreen(from));
        pumpFor(80);
        sim.MouseDown();
        pumpFor(80);
        for (int i = 1; i <= 4; ++i)
        {
            sim.MouseMove(canvas->ClientToScreen(from + (to - from) * i / 4));
            pumpFor(60);
        }
        sim.MouseUp();
        pumpFor(150);
    }
    int used()
    {
        int n = 0;
        for (int s = 0; s < data::Storage::IMPLANT_SLOTS; ++s)
            n += IsImplantSlotUsedSignal::getInstance()->invoke(s);
        return n;
    }
    //! Adds an implant in the axial view by dragging between two volume points of the
    //! current axial plane; returns the pointer path's ends in volume millimetres.
    std::pair<osg::Vec3d, osg::Vec3d> addByDragging(const osg::Vec2d& a, const osg::Vec2d& b,
                                                    long row = 1)
    {
        chooseTypeAnd(F::ID_ADD_IMPLANT, row);
        EXPECT_EQ(appMode()->current, scene::CAppMode::MODE_IMPLANT_ADD);
        const double z = axialZ();
        const wxPoint pa = pixelOf(1, {a.x(), a.y(), z});
        const wxPoint pb = pixelOf(1, {b.x(), b.y(), z});
        dragIn(1, pa, pb);
        return {osg::Vec3d(a.x(), a.y(), z), osg::Vec3d(b.x(), b.y(), z)};
    }

    //! The scene of the normal-slice view.
    scene::CNormalScene* normalScene()
    {
        struct SFind : osg::NodeVisitor
        {
            SFind() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
            void apply(osg::Node& node) override
            {
                if (!found) found = dynamic_cast<scene::CNormalScene*>(&node);
                traverse(node);
            }
            scene::CNormalScene* found = nullptr;
        } find;
        frame->getViewCanvas(NORMAL)->getViewer()->getSceneData()->accept(find);
        return find.found;
    }
    //! Screen position of a point of the normal slice's image: millimetres across the
    //! image from the curve's crossing, and up from the volume's mid-height.
    wxPoint pixelOfNormal(const osg::Vec2d& p)
    {
        OSGwxCanvas* canvas = frame->getViewCanvas(NORMAL);
        const osg::Camera* cam = canvas->getViewer()->getCamera();
        const osg::Vec3d w = osg::Vec3d(p.x(), p.y(), 0) * normalScene()->getMatrix() *
                             cam->getViewMatrix() * cam->getProjectionMatrix() *
                             cam->getViewport()->computeWindowMatrix();
        const int h = canvas->GetClientSize().y;
        return wxPoint(int(std::lround(w.x())), int(std::lround(h - 1 - w.y())));
    }
    //! Where the normal slice's sampler reads a point of its image: the image runs
    //! against the curve's normal from the curve point, and upwards from the bottom
    //! of the volume.
    osg::Vec3d volumeOfNormal(const osg::Vec2d& p)
    {
        data::CObjectPtr<data::CDentalCurve> curve(storage().getEntry(data::Storage::DentalCurve));
        osg::Vec3d point, normal;
        curve->getPoint(curve->getPosition(), point);
        curve->getNormal(curve->getPosition(), normal);
        normal.z() = 0;
        normal.normalize();
        data::CObjectPtr<data::CDensityData> volume(storage().getEntry(data::Storage::PatientData));
        const double height = volume->getZSize() * volume->getDZ();
        return osg::Vec3d(point.x(), point.y(), height / 2 + p.y()) - normal * p.x();
    }
    void setCurvePosition(double t)
    {
        data::CObjectPtr<data::CDentalCurve> curve(storage().getEntry(data::Storage::DentalCurve));
        curve->setPosition(t);
        storage().invalidate(curve.getEntry(), 32);
    }
    double curvePosition()
    {
        data::CObjectPtr<data::CDentalCurve> curve(storage().getEntry(data::Storage::DentalCurve));
        return curve->getPosition();
    }

    static constexpr int NORMAL = 5;
    CMainFrame* frame = nullptr;
    wxEventLoop loop;
    wxEventLoopActivator active{&loop};
};

TEST_F(ImplantViewsTest, AnImplantAddedByDraggingFollowsThePointerAndShowsWhereItCuts)
{
    const osg::Vec3d half = realHalf();
    osg::ref_ptr<osg::Image> before = grabFrame(frame->getViewCanvas(1));
    const auto [start, end] =
        addByDragging({half.x() - 10, half.y()}, {half.x() + 5, half.y() + 8});
    ASSERT_TRUE(pumpUntil([&] { return used() == 1; }));
    EXPECT_EQ(appMode()->current, scene::CAppMode::MODE_TRACKBALL);

    const data::CImplant implant = implantIn(0);
    // Within a pixel across the view; in depth on the drawn slice, within its voxel layer.
    const double tolerance = 1.5 * pixelSize(1);
    const osg::Vec3d entry = implant.getEntryPoint();
    EXPECT_NEAR(entry.x(), start.x(), tolerance);
    EXPECT_NEAR(entry.y(), start.y(), tolerance);
    EXPECT_NEAR(entry.z(), start.z(), voxelZ());
    osg::Vec3d expected = end - start;
    expected.normalize();
    EXPECT_LT((osg::Vec3d(implant.getDirection()) - expected).length(), 0.05);
    EXPECT_GT(implant.getType().length, 0.0f);

    // Shown in the axial view (its plane runs through the axis) and in the 3D view.
    pumpFor(200);
    osg::CImplantVisualizer* axial = findVisualizer(frame->getViewCanvas(1), 0);
    ASSERT_NE(axial, nullptr);
    EXPECT_TRUE(axial->isShown());
    osg::ref_ptr<osg::Image> after = grabFrame(frame->getViewCanvas(1));
    ASSERT_TRUE(before.valid() && after.valid());
    const wxPoint mid = pixelOf(1, (start + end) * 0.5);
    const SRgb b = pixelAt(before.get(), mid.x, mid.y), a = pixelAt(after.get(), mid.x, mid.y);
    EXPECT_NE(std::make_tuple(a.r, a.g, a.b), std::make_tuple(b.r, b.g, b.b));
    if (const char* dir = std::getenv("OSTRADA_SCREENSHOT_DIR"))
        savePng(after.get(), std::string(dir) + "/implant-axial.png");
    showView(F::ID_SHOW_3D_VIEW, 0);
    osg::CImplantVisualizer* in3D = findVisualizer(frame->getViewCanvas(0), 0);
    ASSERT_NE(in3D, nullptr);
    EXPECT_TRUE(pumpUntil([&] { return in3D->isShown(); }));

    // Coronal view: shown while its slice runs through the implant, hidden far away.
    showView(F::ID_SHOW_CORONAL_VIEW, 2);
    const auto setCoronal = [&](int position)
    {
        data::CObjectPtr<data::COrthoSliceXZ> slice(storage().getEntry(data::Storage::SliceXZ));
        slice->setPosition(position);
        storage().invalidate(slice.getEntry(), 0);
    };
    data::CObjectPtr<data::CDensityData> volume(storage().getEntry(data::Storage::PatientData));
    const int through = int(std::lround(start.y() / volume->getDY()));
    const int ny = volume->getYSize();
    volume.release();
    osg::CImplantVisualizer* coronal = findVisualizer(frame->getViewCanvas(2), 0);
    ASSERT_NE(coronal, nullptr);
    setCoronal(through);
    frame->getViewCanvas(2)->Refresh();
    EXPECT_TRUE(pumpUntil([&] { return coronal->isShown(); }));
    setCoronal(ny - 2);
    frame->getViewCanvas(2)->Refresh();
    EXPECT_TRUE(pumpUntil([&] { return !coronal->isShown(); }));
}

//! In each slice view a new implant starts on the slice it was drawn on, not on the face
//! of the slice's pick box in front of it.
TEST_F(ImplantViewsTest, AnImplantDrawnInASliceViewStartsOnThatSlice)
{
    struct SCase
    {
        const char* what;
        int view, command, axis, across, up;
    };
    const SCase cases[] = {{"axial", 1, F::ID_SHOW_AXIAL_VIEW, 2, 0, 1},
                           {"coronal", 2, F::ID_SHOW_CORONAL_VIEW, 1, 0, 2},
                           {"sagittal", 3, F::ID_SHOW_SAGITTAL_VIEW, 0, 1, 2}};
    const osg::Vec3d half = realHalf();
    osg::Vec3d voxel;
    {
        data::CObjectPtr<data::CDensityData> v(storage().getEntry(data::Storage::PatientData));
        voxel.set(v->getDX(), v->getDY(), v->getDZ());
    }
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        DeleteAllImplantsSignal::getInstance()->invoke();
        showView(c.command, c.view);
        // Where the view draws its slice along its axis, in volume millimetres.
        scene::CSceneOSG* scene = frame->getScene(c.view);
        scene::CDraggableSlice* const slices[3] = {scene->getSliceYZ(), scene->getSliceXZ(),
                                                   scene->getSliceXY()};
        const scene::CDraggableSlice* slice = slices[c.axis];
        const osg::Vec3d drawn =
            osg::Vec3d() * slice->getPlaneSelection()->getMatrix() * slice->getMatrix();
        const double depth = drawn[c.axis] + half[c.axis];
        osg::Vec3d a = half, b = half;
        a[c.axis] = b[c.axis] = depth;
        a[c.across] -= 10;
        b[c.across] += 5;
        b[c.up] += 8;
        chooseTypeAnd(F::ID_ADD_IMPLANT, 1);
        dragIn(c.view, pixelOf(c.view, a), pixelOf(c.view, b));
        ASSERT_TRUE(pumpUntil([&] { return used() == 1; }));
        EXPECT_NEAR(implantIn(0).getEntryPoint()[c.axis], depth, 0.1 * voxel[c.axis]);
    }
}

TEST_F(ImplantViewsTest, AReleaseWithoutMovingStandsTheImplantUpright)
{
    const osg::Vec3d half = realHalf();
    chooseTypeAnd(F::ID_ADD_IMPLANT, 1);
    const wxPoint p = pixelOf(1, {half.x(), half.y(), axialZ()});
    dragIn(1, p, p);
    ASSERT_TRUE(pumpUntil([&] { return used() == 1; }));
    EXPECT_EQ(osg::Vec3d(implantIn(0).getDirection()), osg::Vec3d(0, 0, 1));
}

//! A plain click of Add Implant in the axial view stands the implant on the slice under
//! the pointer, and the view draws the body there at once: the user sees where it is.
TEST_F(ImplantViewsTest, AClickInTheAxialViewAddsAnImplantTheViewDrawsUnderThePointer)
{
    const osg::Vec3d half = realHalf();
    OSGwxCanvas* canvas = frame->getViewCanvas(1);
    // Where the view draws its slice along its axis, in volume millimetres.
    scene::CSceneOSG* scene = frame->getScene(1);
    const double drawnZ = (osg::Vec3d() * scene->getSliceXY()->getPlaneSelection()->getMatrix() *
                           scene->getSliceXY()->getMatrix())
                              .z() +
                          half.z();
    // Off the other slices' lines through the middle.
    const wxPoint at = pixelOf(1, {half.x() + 9, half.y() - 7, drawnZ});
    chooseTypeAnd(F::ID_ADD_IMPLANT, 1);
    ASSERT_EQ(appMode()->current, scene::CAppMode::MODE_IMPLANT_ADD);
    click(canvas, at);
    ASSERT_TRUE(pumpUntil([&] { return used() == 1; }));
    const data::CImplant implant = implantIn(0);
    EXPECT_EQ(osg::Vec3d(implant.getDirection()), osg::Vec3d(0, 0, 1));
    EXPECT_NEAR(implant.getEntryPoint().z(), drawnZ, 0.01 * voxelZ());
    const wxPoint entry = pixelOf(1, implant.getEntryPoint());
    EXPECT_LE(std::abs(entry.x - at.x) + std::abs(entry.y - at.y), 2);

    // The body's own pixels: the frame against the same frame without the body (the
    // draggers around it stay in both).
    osg::CImplantVisualizer* v = findVisualizer(canvas, 0);
    ASSERT_NE(v, nullptr);
    grabFrame(canvas);
    osg::ref_ptr<osg::Image> with = grabFrame(canvas);
    EXPECT_TRUE(v->isShown());
    std::vector<osg::Node*> body;
    osg::Geode* geode = v->getBody()->getGeode();
    for (unsigned int i = 0; i < geode->getNumDrawables(); ++i)
        body.push_back(geode->getDrawable(i));
    osg::ref_ptr<osg::Image> without = grabFrameWithout(canvas, body);
    ASSERT_TRUE(with.valid() && without.valid());
    // Within the section of the head, whose radius is nine tenths of the type's or more.
    const int radius = int(0.8 * implant.getType().radius / pixelSize(1));
    const auto [differing, disc] = differingNear(with.get(), without.get(), at.x, at.y, radius);
    EXPECT_EQ(differing, disc) << "body pixels within " << radius << " px of the click";
    if (const char* dir = std::getenv("OSTRADA_SCREENSHOT_DIR"))
        savePng(with.get(), std::string(dir) + "/implant-axial-click.png");
}

TEST_F(ImplantViewsTest, ADragIsUndoneInOneStep)
{
    const osg::Vec3d half = realHalf();
    addByDragging({half.x(), half.y()}, {half.x() + 10, half.y()});
    ASSERT_TRUE(pumpUntil([&] { return used() == 1; }));
    pumpFor(200);
    const osg::Matrixd placed = implantIn(0).getPlacement();
    osg::CImplantVisualizer* v = findVisualizer(frame->getViewCanvas(1), 0);
    ASSERT_NE(v, nullptr);

    // A drag as the dragger reports it: the start, then moving and turning steps.
    osg::ref_ptr<osgManipulator::TranslateInLineCommand> motion =
        new osgManipulator::TranslateInLineCommand;
    motion->setStage(osgManipulator::MotionCommand::START);
    v->onDraggerMotion(placed, *motion, 0);
    motion->setStage(osgManipulator::MotionCommand::MOVE);
    for (int step = 1; step <= 3; ++step)
        v->onDraggerMotion(placed * osg::Matrixd::rotate(0.1 * step, osg::Vec3d(0, 0, 1)) *
                               osg::Matrixd::translate(step, 2.0 * step, 0),
                           *motion, 0);
    motion->setStage(osgManipulator::MotionCommand::FINISH);
    v->onDraggerMotion(implantIn(0).getPlacement(), *motion, 0);
    EXPECT_NE(implantIn(0).getPlacement(), placed);

    command(F::ID_UNDO);
    EXPECT_EQ(implantIn(0).getPlacement(), placed);
}

TEST_F(ImplantViewsTest, PointerDragsMoveAndTurnTheImplantAndEachIsUndoneInOneStep)
{
    const osg::Vec3d half = realHalf();
    addByDragging({half.x() - 10, half.y()}, {half.x() + 5, half.y()});
    ASSERT_TRUE(pumpUntil([&] { return used() == 1; }));
    const data::CImplant added = implantIn(0);
    const osg::Vec3d entry = added.getEntryPoint();
    const osg::Vec3d axis = added.getDirection();
    const double length = added.getType().length;
    const osg::Vec3d across(-axis.y(), axis.x(), 0);
    appMode()->setMode(scene::CAppMode::MODE_OBJECT_MANIPULATION);
    frame->getViewCanvas(1)->Refresh();
    pumpFor(300);
    const double tolerance = 1.5 * pixelSize(1);

    // The ball beyond the implant's end moves it across its axis, in the slice.
    const osg::Vec3d ball = entry + axis * (1.4 * length);
    dragIn(1, pixelOf(1, ball), pixelOf(1, ball + across * 8.0));
    // A slow machine may still be drawing the frames that handle the last motions.
    pumpUntil(
        [&]
        {
            return (osg::Vec3d(implantIn(0).getEntryPoint()) - (entry + across * 8.0)).length() <
                   tolerance;
        });
    const data::CImplant moved = implantIn(0);
    EXPECT_LT((osg::Vec3d(moved.getEntryPoint()) - (entry + across * 8.0)).length(), tolerance)
        << moved.getEntryPoint();
    EXPECT_LT((osg::Vec3d(moved.getDirection()) - axis).length(), 1e-5);
    pumpFor(200);

    // The ring about the entry point, from behind the implant to its side, turns it a
    // quarter about the slice's normal: by the angle the pointer's pixels sweep about
    // the entry point (at ten pixels of radius, whole pixels are degrees apart).
    const osg::Vec3d centre = moved.getEntryPoint();
    const double radius = length / 3.0 + 1.0;
    const wxPoint from = pixelOf(1, centre - axis * radius),
                  to = pixelOf(1, centre + across * radius);
    osg::Quat sweep;
    sweep.makeRotate(volumeUnder(from, centre.z()) - centre, volumeUnder(to, centre.z()) - centre);
    double angle = 0.0;
    osg::Vec3d about;
    sweep.getRotate(angle, about);
    ASSERT_NEAR(osg::RadiansToDegrees(angle), 90.0, 10.0);
    const osg::Vec3d expected = sweep * axis;
    dragIn(1, from, to);
    pumpUntil([&] { return (osg::Vec3d(implantIn(0).getDirection()) - expected).length() < 0.01; });
    const data::CImplant turned = implantIn(0);
    EXPECT_LT((osg::Vec3d(turned.getDirection()) - expected).length(), 0.01)
        << turned.getDirection() << " / " << expected;
    EXPECT_LT((osg::Vec3d(turned.getEntryPoint()) - centre).length(), 1e-3);

    // One undo per drag, back exactly.
    command(F::ID_UNDO);
    EXPECT_EQ(implantIn(0).getPlacement(), moved.getPlacement());
    command(F::ID_UNDO);
    EXPECT_EQ(implantIn(0).getPlacement(), added.getPlacement());
}

namespace
{
//! The implant information text under a scene's drawings group (null: none).
osgGA::CImplantInfoText* infoText(scene::CSceneBase* scene)
{
    struct SFindText : osg::NodeVisitor
    {
        SFindText() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::Geode& g) override
        {
            if (auto* t = dynamic_cast<osgGA::CImplantInfoText*>(&g)) found = t;
        }
        osgGA::CImplantInfoText* found = nullptr;
    } find;
    scene->getDrawingsGroup()->accept(find);
    return find.found;
}

//! The first two lines of the information text of an implant.
std::string sizeLines(const data::CImplant& implant)
{
    char lines[64];
    std::snprintf(lines, sizeof lines, "D: %.1f\nL: %.1f\n", 2.0f * implant.getType().radius,
                  implant.getType().length);
    return lines;
}
}  // namespace

TEST_F(ImplantViewsTest, ClicksRemoveRetypeAndInspect)
{
    const osg::Vec3d half = realHalf();
    const auto [start, end] = addByDragging({half.x() - 6, half.y()}, {half.x() + 6, half.y()});
    ASSERT_TRUE(pumpUntil([&] { return used() == 1; }));
    pumpFor(300);
    const int firstType = implantIn(0).getType().typeId;
    const wxPoint onImplant = pixelOf(1, start + (end - start) * 0.3);
    OSGwxCanvas* canvas = frame->getViewCanvas(1);

    // Retype with another row of the catalogue.
    chooseTypeAnd(F::ID_REPLACE_IMPLANT, 3);
    ASSERT_EQ(appMode()->current, scene::CAppMode::MODE_IMPLANT_REPLACE);
    click(canvas, onImplant);
    EXPECT_TRUE(pumpUntil([&] { return implantIn(0).getType().typeId != firstType; }));
    EXPECT_EQ(appMode()->current, scene::CAppMode::MODE_TRACKBALL);

    // Inspect twice: one text stays, the newer one.
    scene::CSceneOSG* scene = frame->getScene(1);
    for (int i = 0; i < 2; ++i)
    {
        appMode()->setMode(scene::CAppMode::MODE_IMPLANT_INFO);
        click(canvas, onImplant);
    }
    EXPECT_EQ(scene->getDrawingsGroup()->getNumChildren(), 1u);
    osgGA::CImplantInfoText* text = infoText(scene);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(text->getText(), nullptr);
    const std::string lines = text->getText()->getText().createUTF8EncodedString();
    EXPECT_EQ(lines.rfind(sizeLines(implantIn(0)), 0), 0u) << lines;

    // Remove.
    appMode()->setMode(scene::CAppMode::MODE_IMPLANT_REMOVE);
    click(canvas, onImplant);
    EXPECT_TRUE(pumpUntil([&] { return used() == 0; }));
    EXPECT_EQ(appMode()->current, scene::CAppMode::MODE_TRACKBALL);
}

TEST_F(ImplantViewsTest, TheInfoTextShowsTheImplantAsItIsAndGoesWithIt)
{
    const osg::Vec3d half = realHalf();
    const auto [start, end] = addByDragging({half.x() - 6, half.y()}, {half.x() + 6, half.y()});
    ASSERT_TRUE(pumpUntil([&] { return used() == 1; }));
    pumpFor(300);
    const wxPoint onImplant = pixelOf(1, start + (end - start) * 0.3);
    OSGwxCanvas* canvas = frame->getViewCanvas(1);
    scene::CSceneOSG* scene = frame->getScene(1);

    appMode()->setMode(scene::CAppMode::MODE_IMPLANT_INFO);
    click(canvas, onImplant);
    osgGA::CImplantInfoText* text = infoText(scene);
    ASSERT_NE(text, nullptr);
    // What the text reads and where it stands, against the implant in the slot now.
    const auto shown = [&]
    {
        if (!text->getText()) return std::string("no text");
        const std::string all = text->getText()->getText().createUTF8EncodedString();
        return all.substr(0, all.find('\n', all.find('\n') + 1) + 1) + " at " +
               std::to_string(text->getText()->getPosition().x()) + "," +
               std::to_string(text->getText()->getPosition().y()) + "," +
               std::to_string(text->getText()->getPosition().z());
    };
    const auto expected = [&]
    {
        const data::CImplant implant = implantIn(0);
        const osg::Vec3f entry = implant.getEntryPoint();
        return sizeLines(implant) + " at " + std::to_string(entry.x()) + "," +
               std::to_string(entry.y()) + "," + std::to_string(entry.z());
    };
    const auto follows = [&](const char* step)
    {
        SCOPED_TRACE(step);
        canvas->Refresh();
        pumpUntil([&] { return shown() == expected(); });
        EXPECT_EQ(shown(), expected());
        saveScreenshot(std::string("implant-info-") + step);
    };
    follows("inspected");
    const std::string first = sizeLines(implantIn(0));

    chooseTypeAnd(F::ID_REPLACE_IMPLANT, 8);
    ASSERT_EQ(appMode()->current, scene::CAppMode::MODE_IMPLANT_REPLACE);
    click(canvas, onImplant);
    ASSERT_TRUE(pumpUntil([&] { return sizeLines(implantIn(0)) != first; }));
    follows("replaced");
    command(F::ID_UNDO);
    ASSERT_EQ(sizeLines(implantIn(0)), first);
    follows("undone");
    command(F::ID_REDO);
    ASSERT_NE(sizeLines(implantIn(0)), first);
    follows("redone");

    // Moved and turned by a drag, as the draggers report it.
    osg::CImplantVisualizer* v = findVisualizer(canvas, 0);
    ASSERT_NE(v, nullptr);
    const osg::Matrixd placed = implantIn(0).getPlacement();
    osg::ref_ptr<osgManipulator::TranslateInLineCommand> motion =
        new osgManipulator::TranslateInLineCommand;
    motion->setStage(osgManipulator::MotionCommand::START);
    v->onDraggerMotion(placed, *motion, 0);
    motion->setStage(osgManipulator::MotionCommand::MOVE);
    v->onDraggerMotion(placed * osg::Matrixd::rotate(0.3, osg::Vec3d(0, 0, 1)) *
                           osg::Matrixd::translate(5.0, -8.0, 0),
                       *motion, 0);
    motion->setStage(osgManipulator::MotionCommand::FINISH);
    v->onDraggerMotion(implantIn(0).getPlacement(), *motion, 0);
    ASSERT_NE(implantIn(0).getPlacement(), placed);
    follows("moved");

    command(F::ID_UNDO);
    ASSERT_EQ(implantIn(0).getPlacement(), placed);
    follows("move-undone");

    // Removed: the text goes with it.
    appMode()->setMode(scene::CAppMode::MODE_IMPLANT_REMOVE);
    click(canvas, onImplant);
    ASSERT_TRUE(pumpUntil([&] { return used() == 0; }));
    canvas->Refresh();
    EXPECT_TRUE(pumpUntil([&] { return text->getText() == nullptr; }));
    saveScreenshot("implant-info-removed");
}

TEST_F(ImplantViewsTest, AddingWithAllSlotsUsedTellsTheUser)
{
    const osg::Vec3d half = realHalf();
    for (int i = 0; i < data::Storage::IMPLANT_SLOTS; ++i)
        ASSERT_EQ(CreateImplantSignal::getInstance()->invoke(
                      osg::Vec3f(half.x() - 40 + 4 * i, half.y(), half.z()), osg::Vec3f(0, 0, 1)),
                  i);
    CPromptAnswers answers;
    answers.pushButton(wxOK);
    addByDragging({half.x(), half.y() + 20}, {half.x() + 5, half.y() + 20});
    ASSERT_EQ(answers.messages().size(), 1u);
    EXPECT_NE(answers.messages()[0].Find("implant"), wxNOT_FOUND);
    EXPECT_EQ(used(), data::Storage::IMPLANT_SLOTS);
}

TEST_F(ImplantViewsTest, ThePlanningSurvivesAWorkspaceRoundTripAndVerificationFindsCloseImplants)
{
    const osg::Vec3d half = realHalf();
    addByDragging({half.x() - 3, half.y()}, {half.x() - 3, half.y() + 10});
    addByDragging({half.x() + 1, half.y()}, {half.x() + 1, half.y() + 10});
    ASSERT_TRUE(pumpUntil([&] { return used() == 2; }));
    const data::CImplant a = implantIn(0), b = implantIn(1);

    const std::string file = app::test::scratchFolder("implant-workspace") + "/plan.edp";
    ASSERT_TRUE(data::saveWorkspace(file, {10, 101, 1200}, &keepGoing));
    DeleteAllImplantsSignal::getInstance()->invoke();
    ASSERT_EQ(used(), 0);
    ASSERT_TRUE(data::loadWorkspace(file, &keepGoing));
    for (const auto& [slot, was] : {std::pair{0, a}, std::pair{1, b}})
    {
        const data::CImplant now = implantIn(slot);
        EXPECT_EQ(now.getPlacement(), was.getPlacement());
        EXPECT_EQ(now.getType(), was.getType());
        EXPECT_EQ(now.getNumber(), was.getNumber());
    }

    CPromptAnswers answers;
    answers.pushButton(wxOK);
    EXPECT_FALSE(tasks::verifyPlanning(frame));
    ASSERT_EQ(answers.messages().size(), 1u);
    EXPECT_NE(answers.messages()[0].Find("too close"), wxNOT_FOUND) << answers.messages()[0];
}

TEST_F(ImplantViewsTest, AnImplantAddedInTheNormalSliceViewLiesUnderThePointerAndFollowsThePlane)
{
    showView(F::ID_SHOW_NORMAL_SLICE_VIEW, NORMAL);
    OSGwxCanvas* canvas = frame->getViewCanvas(NORMAL);
    scene::CNormalScene* normal = normalScene();
    ASSERT_NE(normal, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return normal->hasValidPlane(); }));
    const double t0 = curvePosition();
    osg::ref_ptr<osg::Image> before = grabFrame(canvas);

    // Across the image from left of the curve's crossing, down through the jaw.
    const osg::Vec2d a(-4, 12), b(3, -10);
    chooseTypeAnd(F::ID_ADD_IMPLANT, 1);
    ASSERT_EQ(appMode()->current, scene::CAppMode::MODE_IMPLANT_ADD);
    dragIn(NORMAL, pixelOfNormal(a), pixelOfNormal(b));
    ASSERT_TRUE(pumpUntil([&] { return used() == 1; }));
    EXPECT_EQ(appMode()->current, scene::CAppMode::MODE_TRACKBALL);

    // Within a pixel and the sampler's voxel of where the pointer pressed, along
    // the pointer's path.
    const osg::Vec3d start = volumeOfNormal(a), end = volumeOfNormal(b);
    const data::CImplant implant = implantIn(0);
    const double pixelsPerMm = std::abs(pixelOfNormal({10, 0}).x - pixelOfNormal({0, 0}).x) / 10.0;
    data::CObjectPtr<data::CDensityData> volume(storage().getEntry(data::Storage::PatientData));
    const double tolerance = 1.5 / pixelsPerMm + 1.5 * volume->getDX();
    volume.release();
    EXPECT_LT((osg::Vec3d(implant.getEntryPoint()) - start).length(), tolerance)
        << implant.getEntryPoint() << " / " << start;
    osg::Vec3d expected = end - start;
    expected.normalize();
    EXPECT_LT((osg::Vec3d(implant.getDirection()) - expected).length(), 0.05)
        << implant.getDirection() << " / " << expected;

    // Drawn in the normal view where it was added.
    osg::CImplantVisualizer* inNormal = findVisualizer(canvas, 0);
    ASSERT_NE(inNormal, nullptr);
    canvas->Refresh();
    EXPECT_TRUE(pumpUntil([&] { return inNormal->isShown(); }));
    pumpFor(200);
    osg::ref_ptr<osg::Image> after = grabFrame(canvas);
    ASSERT_TRUE(before.valid() && after.valid());
    // A quarter down the path: the middle lies on the axial slice's line.
    const wxPoint mid = pixelOfNormal(a + (b - a) * 0.25);
    const SRgb was = pixelAt(before.get(), mid.x, mid.y), now = pixelAt(after.get(), mid.x, mid.y);
    EXPECT_NE(std::make_tuple(now.r, now.g, now.b), std::make_tuple(was.r, was.g, was.b));
    if (const char* dir = std::getenv("OSTRADA_SCREENSHOT_DIR"))
        savePng(after.get(), std::string(dir) + "/implant-normal.png");

    // The plane moved along the curve to where it passes farthest from the implant
    // leaves it behind; back again, it shows.
    double farthest = t0, distance = 0.0;
    {
        data::CObjectPtr<data::CDentalCurve> curve(storage().getEntry(data::Storage::DentalCurve));
        const osg::Vec3d entry = implantIn(0).getEntryPoint();
        for (int i = 0; i <= 20; ++i)
        {
            osg::Vec3d point, tangent;
            curve->getPoint(i / 20.0, point);
            curve->getTangent(i / 20.0, tangent);
            tangent.z() = 0;
            tangent.normalize();
            const double d = std::abs((entry - point) * tangent);
            if (d > distance) std::tie(farthest, distance) = std::make_pair(i / 20.0, d);
        }
    }
    ASSERT_GT(distance, 20.0);
    setCurvePosition(farthest);
    canvas->Refresh();
    EXPECT_TRUE(pumpUntil([&] { return !inNormal->isShown(); }));
    setCurvePosition(t0);
    canvas->Refresh();
    EXPECT_TRUE(pumpUntil([&] { return inNormal->isShown(); }));
    pumpFor(300);

    // Retype, inspect and remove by clicks on it in the normal view.
    const wxPoint onImplant = pixelOfNormal(a + (b - a) * 0.4);
    const int firstType = implantIn(0).getType().typeId;
    chooseTypeAnd(F::ID_REPLACE_IMPLANT, 3);
    ASSERT_EQ(appMode()->current, scene::CAppMode::MODE_IMPLANT_REPLACE);
    click(canvas, onImplant);
    EXPECT_TRUE(pumpUntil([&] { return implantIn(0).getType().typeId != firstType; }));
    EXPECT_EQ(appMode()->current, scene::CAppMode::MODE_TRACKBALL);
    // Clicks on one spot apart by more than the double-click time.
    pumpFor(800);

    appMode()->setMode(scene::CAppMode::MODE_IMPLANT_INFO);
    click(canvas, onImplant);
    EXPECT_EQ(normal->getDrawingsGroup()->getNumChildren(), 1u);
    pumpFor(800);

    appMode()->setMode(scene::CAppMode::MODE_IMPLANT_REMOVE);
    click(canvas, onImplant);
    EXPECT_TRUE(pumpUntil([&] { return used() == 0; }));
}

}  // namespace
