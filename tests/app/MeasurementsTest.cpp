// Measuring distances and densities in the views of the real main frame under Xvfb,
// driven by real mouse events, on a synthetic volume whose markers lie at known
// places with known densities, and on the real head series.
#include "HeadSeries.h"
#include "CanvasPixels.h"
#include "GuiTest.h"

#include "app/MainFrame.h"
#include "app/MeasurementViews.h"
#include "app/WizardState.h"
#include "graph/scene/AppMode.h"
#include "graph/measure/MeasurementGizmos.h"
#include "graph/measure/MeasurementHandlers.h"
#include "graph/canvas/OSGCanvas.h"
#include "graph/scene/Scenes.h"

#include "data/volume/CoordinatesConv.h"
#include "data/volume/DensityData.h"
#include "data/curve/DentalCurve.h"
#include "data/dicom/DicomLoader.h"
#include "data/document/GlobalSignals.h"
#include "data/storage/ObjectPtr.h"
#include "data/slices/OrthoSlice.h"
#include "data/dicom/Series.h"
#include "data/volume/SeriesImport.h"
#include "data/storage/Storage.h"
#include "app/AppTest.h"

#include <gtest/gtest.h>

#include <osgGA/EventQueue>

#include <osg/Viewport>

#include <wx/evtloop.h>
#include <wx/uiaction.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace gui::test;
using F = CMainFrame;

namespace
{
using data::storage;
using app::test::appMode;

// A 64-voxel cube of 0.25 mm: small enough that a pixel of a view is a few hundredths
// of a millimetre, so clicks at marker pixels measure to well under 0.1 mm.
constexpr int N = 64;
constexpr double VOXEL_MM = 0.25;
constexpr short AIR = -1000;

//! A block of one density, 5 voxels a side, about its centre voxel.
struct SMarker
{
    int x, y, z;
    short value;
};

short textured(int x, int y, int z) { return short(100 + (x * 7 + y * 13 + z * 29) % 41); }

//! Voxel centre in millimetres from the volume's corner.
osg::Vec3d centre(int x, int y, int z) { return osg::Vec3d(x + 0.5, y + 0.5, z + 0.5) * VOXEL_MM; }

struct SAlwaysGoOn
{
    bool report(int, int) { return true; }
};

//! The default arch over a volume of W x H millimetres, as a new volume gets it.
void archOver(double W, double H)
{
    data::CObjectPtr<data::CDentalCurve> curve(storage().getEntry(data::Storage::DentalCurve));
    curve->reset();
    static const double arch[6][2] = {{0.05, 0.95}, {0.23, 0.5}, {0.41, 0.14},
                                      {0.59, 0.14}, {0.77, 0.5}, {0.95, 0.95}};
    for (const auto& p : arch) curve->addPoint(osg::Vec3d(float(p[0] * W), float(p[1] * H), 0.0));
    curve->rebuild();
    curve->setPosition(0.5);
    storage().invalidate(curve.getEntry(), 0);
}

class MeasurementsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        appMode()->resetMode();
        app::CWizardState::getInstance()->state = 1;
        frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, "Ostrada under test");
        // Wholly on the screen, so the real pointer reaches every pixel of the views.
        frame->SetSize(0, 0, 1200, 900);
        ASSERT_TRUE(showAndWait(frame));
        distances = appMode()->distanceMeasuredSignal.connect(this, &MeasurementsTest::onDistance);
        densities = appMode()->densityMeasuredSignal.connect(this, &MeasurementsTest::onDensity);
    }
    void TearDown() override
    {
        appMode()->distanceMeasuredSignal.disconnect(distances);
        appMode()->densityMeasuredSignal.disconnect(densities);
        appMode()->resetMode();
        if (frame) destroyAndPump(frame);
        frame = nullptr;
    }
    void onDistance(double d) { measuredDistances.push_back(d); }
    void onDensity(int v) { measuredDensities.push_back(v); }

    //! The synthetic volume: air, a textured slab, and the markers.
    void loadPhantom(const std::vector<SMarker>& markers)
    {
        {
            data::CObjectPtr<data::CDensityData> volume(
                storage().getEntry(data::Storage::PatientData));
            volume->resize(N, N, N, tvk::img::CDensityVolume::DEFAULT_MARGIN);
            volume->setVoxel(VOXEL_MM, VOXEL_MM, VOXEL_MM);
            for (int z = 0; z < N; ++z)
                for (int y = 0; y < N; ++y)
                    for (int x = 0; x < N; ++x)
                        volume->set(x, y, z, x < 8 ? textured(x, y, z) : AIR);
            for (const SMarker& m : markers)
                for (int z = m.z - 2; z <= m.z + 2; ++z)
                    for (int y = m.y - 2; y <= m.y + 2; ++y)
                        for (int x = m.x - 2; x <= m.x + 2; ++x)
                            if (x >= 0 && y >= 0 && z >= 0 && x < N && y < N && z < N)
                                volume->set(x, y, z, m.value);
            volume->mirrorMargin();
            volume->setPatientData(true);
            storage().invalidate(volume.getEntry(), 0);
        }
        archOver(N * VOXEL_MM, N * VOXEL_MM);
        // Homed again once the views hold the new volume's content only.
        for (int pass = 0; pass < 2; ++pass)
        {
            frame->refreshCanvases();
            for (int view = 0; view < 6; ++view)
                if (frame->getViewCanvas(view)->IsShownOnScreen())
                    grabFrame(frame->getViewCanvas(view));
        }
    }
    int slicePosition(int id)
    {
        if (id == data::Storage::SliceXY)
            return data::CObjectPtr<data::COrthoSliceXY>(storage().getEntry(id))->getPosition();
        if (id == data::Storage::SliceXZ)
            return data::CObjectPtr<data::COrthoSliceXZ>(storage().getEntry(id))->getPosition();
        return data::CObjectPtr<data::COrthoSliceYZ>(storage().getEntry(id))->getPosition();
    }

    void command(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
    }
    //! Brings a view's page to the front (a page behind another one is taken out and
    //! put back).
    void showView(int commandId, int view)
    {
        OSGwxCanvas* canvas = frame->getViewCanvas(view);
        for (int tries = 0; tries < 2 && !canvas->IsShownOnScreen(); ++tries)
        {
            command(commandId);
            pumpUntil([&] { return canvas->IsShownOnScreen(); }, 1000);
        }
        ASSERT_TRUE(canvas->IsShownOnScreen());
        pumpFor(200);
        grabFrame(canvas);
    }
    //! The handler of a view, by the frame's view numbers (5 the normal slice).
    scene::CMeasurementsEH* handler(int view)
    {
        return frame->getMeasurementViews()->handler(view == 5 ? 4 : view);
    }
    unsigned drawn(int view) { return handler(view)->measurementCount(); }
    bool enabled(int commandId)
    {
        wxUpdateUIEvent event(commandId);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
        return event.GetEnabled();
    }

    //! The window matrix of a point in the frame of a view's measurement group (volume
    //! millimetres from the corner).
    osg::Matrixd toWindow(int view)
    {
        osg::Group* group = handler(view)->getScene()->getMeasurementGroup();
        const osg::NodePathList paths = group->getParentalNodePaths();
        const osg::Matrixd toWorld = osg::computeLocalToWorld(paths.front());
        const osg::Camera* cam = frame->getViewCanvas(view)->getViewer()->getCamera();
        return toWorld * cam->getViewMatrix() * cam->getProjectionMatrix() *
               cam->getViewport()->computeWindowMatrix();
    }
    //! Client pixel of a volume point in a view, y from the top. The viewer takes
    //! client pixel (x, y) for the window point (x, height - 1 - y).
    wxPoint pixelOf(int view, const osg::Vec3d& volumePoint)
    {
        const osg::Vec3d w = volumePoint * toWindow(view);
        const int h = frame->getViewCanvas(view)->GetClientSize().y;
        return wxPoint(int(std::lround(w.x())), int(std::lround(h - 1 - w.y())));
    }
    //! Millimetres per pixel along a volume direction.
    double pixelSize(int view, const osg::Vec3d& along)
    {
        const osg::Matrixd m = toWindow(view);
        const osg::Vec3d a = osg::Vec3d(0, 0, 0) * m, b = along * m;
        return along.length() / osg::Vec2d(b.x() - a.x(), b.y() - a.y()).length();
    }

    //! Moves the real pointer until the canvas's viewer sees it at `target` (window
    //! positions of a page just brought to the front may lag behind).
    void pointTo(int view, const wxPoint& target)
    {
        OSGwxCanvas* canvas = frame->getViewCanvas(view);
        wxPoint seen(-1, -1);
        const auto probe = [&seen](wxMouseEvent& event)
        {
            seen = event.GetPosition();
            event.Skip();
        };
        canvas->Bind(wxEVT_MOTION, probe);
        wxUIActionSimulator sim;
        wxPoint screen = canvas->ClientToScreen(target);
        for (int tries = 0; tries < 5; ++tries)
        {
            sim.MouseMove(screen);
            pumpFor(60);
            if (seen == target) break;
            if (seen.x >= 0) screen += target - seen;
        }
        canvas->Unbind(wxEVT_MOTION, probe);
        if (seen != target)
            ADD_FAILURE() << "the pointer does not reach " << target.x << ", " << target.y
                          << " (seen at " << seen.x << ", " << seen.y << ")";
    }
    //! Brings `centre` (volume millimetres) to the middle of a 2D view and zooms in
    //! until a pixel is at most `mm` millimetres along `along`, with the right-button
    //! drag and the wheel of the trackball mode, as the user does.
    void frameOn(int view, const osg::Vec3d& centre, const osg::Vec3d& along, double mm)
    {
        OSGwxCanvas* canvas = frame->getViewCanvas(view);
        const int mode = appMode()->current;
        appMode()->setMode(scene::CAppMode::MODE_TRACKBALL);
        const wxPoint middle(canvas->GetClientSize().x / 2, canvas->GetClientSize().y / 2);
        const auto pan = [&]
        {
            wxUIActionSimulator sim;
            for (int tries = 0; tries < 3; ++tries)
            {
                const wxPoint from = pixelOf(view, centre);
                if (std::abs(from.x - middle.x) + std::abs(from.y - middle.y) < 3) return;
                pointTo(view, from);
                sim.MouseDown(wxMOUSE_BTN_RIGHT);
                pumpFor(60);
                for (int i = 1; i <= 4; ++i) pointTo(view, from + (middle - from) * i / 4);
                sim.MouseUp(wxMOUSE_BTN_RIGHT);
                pumpFor(60);
                grabFrame(canvas);
            }
        };
        pan();
        for (int step = 0; step < 12 && pixelSize(view, along) > mm; ++step)
        {
            wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
            wheel.SetEventObject(canvas);
            wheel.SetPosition(middle);
            wheel.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
            wheel.m_wheelDelta = 120;
            wheel.m_wheelRotation = -120;
            canvas->ProcessWindowEvent(wheel);
            grabFrame(canvas);
        }
        pan();
        appMode()->setMode(mode);
        ASSERT_LE(pixelSize(view, along), mm) << "the view must resolve 0.1 mm";
    }
    void dragIn(int view, const wxPoint& from, const wxPoint& to)
    {
        wxUIActionSimulator sim;
        pointTo(view, from);
        sim.MouseDown();
        pumpFor(80);
        for (int i = 1; i <= 4; ++i) pointTo(view, from + (to - from) * i / 4);
        sim.MouseUp();
        pumpFor(150);
    }
    void clickIn(int view, const wxPoint& at)
    {
        wxUIActionSimulator sim;
        pointTo(view, at);
        sim.MouseClick();
        pumpFor(150);
    }

    //! Pixels of the ruler's or ring's yellow within `radius` pixels of the segment a-b.
    static int yellowNear(const osg::Image* image, const wxPoint& a, const wxPoint& b,
                          int radius = 3)
    {
        int n = 0;
        const osg::Vec2d pa(a.x, a.y), pb(b.x, b.y), ab = pb - pa;
        for (int y = 0; y < image->t(); ++y)
            for (int x = 0; x < image->s(); ++x)
            {
                const osg::Vec2d p(x, y);
                const double t =
                    ab.length2() > 0 ? std::clamp(((p - pa) * ab) / ab.length2(), 0.0, 1.0) : 0.0;
                if ((p - (pa + ab * t)).length() > radius) continue;
                const SRgb c = pixelAt(image, x, y);
                if (c.r > 120 && c.g > 120 && c.b < 90) ++n;
            }
        return n;
    }

    CMainFrame* frame = nullptr;
    tvk::mod::CSignalConnection distances, densities;
    std::vector<double> measuredDistances;
    std::vector<int> measuredDensities;
    wxEventLoop loop;
    wxEventLoopActivator active{&loop};
};

struct SOrthoView
{
    int view;
    int showCommand;
    int sliceEntry;
};
const SOrthoView ORTHO_VIEWS[] = {{1, F::ID_SHOW_AXIAL_VIEW, data::Storage::SliceXY},
                                  {2, F::ID_SHOW_CORONAL_VIEW, data::Storage::SliceXZ},
                                  {3, F::ID_SHOW_SAGITTAL_VIEW, data::Storage::SliceYZ}};

//! Two markers on the slice a view shows, at voxel offsets (a0, a1) and (b0, b1) in
//! the slice's two axes.
std::pair<SMarker, SMarker> markersOnSlice(int view, int slice)
{
    switch (view)
    {
        case 1:
            return {{16, 20, slice, 1500}, {46, 44, slice, 300}};
        case 2:
            return {{18, slice, 14, 1500}, {40, slice, 50, 300}};
        default:
            return {{slice, 12, 16, 1500}, {slice, 48, 44, 300}};
    }
}

TEST_F(MeasurementsTest, DistanceBetweenTwoMarkersInEachSliceViewIsTheirDistance)
{
    // The slices stand in the middle of a new volume.
    std::vector<SMarker> markers;
    for (const SOrthoView& v : ORTHO_VIEWS)
    {
        const auto [a, b] = markersOnSlice(v.view, N / 2);
        markers.push_back(a);
        markers.push_back(b);
    }
    loadPhantom(markers);
    for (const SOrthoView& v : ORTHO_VIEWS)
    {
        SCOPED_TRACE(v.view);
        showView(v.showCommand, v.view);
        const int slice = slicePosition(v.sliceEntry);
        ASSERT_EQ(slice, N / 2);
        const auto [a, b] = markersOnSlice(v.view, slice);
        const osg::Vec3d pa = centre(a.x, a.y, a.z), pb = centre(b.x, b.y, b.z);
        const double known = (pb - pa).length();
        frameOn(v.view, (pa + pb) * 0.5, pb - pa, 0.06);

        appMode()->setMode(scene::CAppMode::MODE_DISTANCE_MEASUREMENT);
        measuredDistances.clear();
        const wxPoint from = pixelOf(v.view, pa), to = pixelOf(v.view, pb);
        osg::ref_ptr<osg::Image> before = grabFrame(frame->getViewCanvas(v.view));
        dragIn(v.view, from, to);
        ASSERT_FALSE(measuredDistances.empty());
        EXPECT_NEAR(measuredDistances.back(), known, 0.1);
        // The ruler stays, reads the length and shows over the slice.
        ASSERT_EQ(drawn(v.view), 1u);
        auto* ruler = dynamic_cast<scene::CRulerGizmo*>(
            handler(v.view)->getScene()->getMeasurementGroup()->getChild(0));
        ASSERT_NE(ruler, nullptr);
        char label[32];
        std::snprintf(label, sizeof label, "%.1f", float(measuredDistances.back()));
        EXPECT_EQ(ruler->getLabel()->getText().createUTF8EncodedString(), label);
        EXPECT_NEAR((osg::Vec3d(ruler->getStart()) - pa).length(), 0.1, 0.1);
        osg::ref_ptr<osg::Image> after = grabFrame(frame->getViewCanvas(v.view));
        ASSERT_TRUE(before.valid() && after.valid());
        EXPECT_GT(yellowNear(after.get(), from, to), yellowNear(before.get(), from, to) + 40);
        if (const char* dir = std::getenv("OSTRADA_SCREENSHOT_DIR"))
            savePng(after.get(),
                    std::string(dir) + "/measure-view" + std::to_string(v.view) + ".png");
    }
    // Every ortho view keeps its own ruler; the Clear command takes them all.
    for (const SOrthoView& v : ORTHO_VIEWS) EXPECT_EQ(drawn(v.view), 1u);
    EXPECT_TRUE(enabled(F::ID_CLEAR_MEASUREMENTS));
    command(F::ID_CLEAR_MEASUREMENTS);
    for (const SOrthoView& v : ORTHO_VIEWS) EXPECT_EQ(drawn(v.view), 0u);
    // With nothing drawn the command waits for the measurement plug-in (which the
    // density command also waits for).
    if (!enabled(F::ID_MEASURE_DENSITY)) EXPECT_FALSE(enabled(F::ID_CLEAR_MEASUREMENTS));
    showView(F::ID_SHOW_AXIAL_VIEW, 1);
    const auto [a, b] = markersOnSlice(1, N / 2);
    const wxPoint from = pixelOf(1, centre(a.x, a.y, a.z)), to = pixelOf(1, centre(b.x, b.y, b.z));
    osg::ref_ptr<osg::Image> cleared = grabFrame(frame->getViewCanvas(1));
    ASSERT_TRUE(cleared.valid());
    EXPECT_LT(yellowNear(cleared.get(), from, to), 20);
}

TEST_F(MeasurementsTest, DensityAtAMarkerIsItsVoxelValue)
{
    const int mid = N / 2;
    loadPhantom({{20, 20, mid, 1500}, {44, 40, mid, 300}, {mid, 12, 40, -200}});
    struct SCase
    {
        int view;
        int kind;
        int x, y, z;
        int expected;
    } cases[] = {
        {1, 1, 20, 20, mid, 1500},                 // weighted average inside a uniform block
        {1, 2, 44, 40, mid, 300},                  // median
        {1, 0, 3, 30, mid, textured(3, 30, mid)},  // the voxel itself on texture
        {1, 1, 30, 30, mid, AIR},
        {2, 0, 5, mid, 9, textured(5, mid, 9)},
        {3, 1, mid, 12, 40, -200},
    };
    appMode()->setMode(scene::CAppMode::MODE_DENSITY_MEASUREMENT);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.view) + " kind " + std::to_string(c.kind));
        showView(ORTHO_VIEWS[c.view - 1].showCommand, c.view);
        appMode()->measurementOptionSignal.invoke(0, c.kind);
        measuredDensities.clear();
        const unsigned before = drawn(c.view);
        const wxPoint at = pixelOf(c.view, centre(c.x, c.y, c.z));
        osg::ref_ptr<osg::Image> was = grabFrame(frame->getViewCanvas(c.view));
        clickIn(c.view, at);
        ASSERT_EQ(measuredDensities.size(), 1u);
        EXPECT_EQ(measuredDensities[0], c.expected);
        EXPECT_EQ(drawn(c.view), before + 1);
        // The ring about the point and its label show.
        osg::ref_ptr<osg::Image> now = grabFrame(frame->getViewCanvas(c.view));
        const wxPoint label = at + wxPoint(40, -40);
        EXPECT_GT(yellowNear(now.get(), at, label, 30), yellowNear(was.get(), at, label, 30) + 20);
    }
    appMode()->measurementOptionSignal.invoke(0, 1);
}

TEST_F(MeasurementsTest, NothingIsMeasuredOffTheSlicesOrInOtherModes)
{
    loadPhantom({});
    showView(F::ID_SHOW_AXIAL_VIEW, 1);
    OSGwxCanvas* canvas = frame->getViewCanvas(1);
    // The view's corner lies beside the square volume in a wider view.
    const wxPoint corner(3, canvas->GetClientSize().y / 2);
    const wxPoint inside = pixelOf(1, centre(N / 2, N / 2, N / 2));
    for (int mode :
         {scene::CAppMode::MODE_DISTANCE_MEASUREMENT, scene::CAppMode::MODE_DENSITY_MEASUREMENT})
    {
        appMode()->setMode(mode);
        dragIn(1, corner, corner + wxPoint(0, 40));
        EXPECT_EQ(drawn(1), 0u);
    }
    appMode()->setMode(scene::CAppMode::MODE_TRACKBALL);
    dragIn(1, inside, inside + wxPoint(30, 0));
    EXPECT_EQ(drawn(1), 0u);
    EXPECT_TRUE(measuredDistances.empty());
    EXPECT_TRUE(measuredDensities.empty());
}

TEST_F(MeasurementsTest, MeasurementsGoWhenTheirViewsSliceMovesHoweverItMoves)
{
    const int mid = N / 2;
    loadPhantom({{20, 20, mid, 1500}});
    appMode()->setMode(scene::CAppMode::MODE_DENSITY_MEASUREMENT);
    const auto measureInEveryView = [&]
    {
        for (const SOrthoView& v : ORTHO_VIEWS)
        {
            showView(v.showCommand, v.view);
            clickIn(v.view, pixelOf(v.view, centre(mid, mid, mid)));
        }
        showView(F::ID_SHOW_3D_VIEW, 0);
        const wxSize size = frame->getViewCanvas(0)->GetClientSize();
        clickIn(0, wxPoint(size.x / 2, size.y / 2));
        for (int view = 0; view < 4; ++view) ASSERT_EQ(drawn(view), 1u) << view;
    };
    const int commands[] = {F::ID_SHOW_3D_VIEW, F::ID_SHOW_AXIAL_VIEW, F::ID_SHOW_CORONAL_VIEW,
                            F::ID_SHOW_SAGITTAL_VIEW};
    // A view shown again draws what it holds now.
    const auto shown = [&](int view)
    {
        showView(commands[view], view);
        grabFrame(frame->getViewCanvas(view));
        return drawn(view);
    };
    measureInEveryView();

    // The panoramic and normal views write the axial entry without the slice signal.
    const auto writeAxial = [&](int position)
    {
        data::CObjectPtr<data::COrthoSliceXY> slice(storage().getEntry(data::Storage::SliceXY));
        slice->setPosition(position);
        storage().invalidate(slice.getEntry(), 0);
    };
    writeAxial(mid);  // changed, but not moved
    for (int view = 0; view < 4; ++view) EXPECT_EQ(shown(view), 1u) << view;
    writeAxial(mid + 3);
    EXPECT_EQ(shown(1), 0u);
    EXPECT_EQ(shown(0), 0u);
    EXPECT_EQ(shown(2), 1u);
    EXPECT_EQ(shown(3), 1u);

    // The slice signals clear their views.
    command(F::ID_CLEAR_MEASUREMENTS);
    for (int view = 0; view < 4; ++view) EXPECT_EQ(drawn(view), 0u) << view;
    writeAxial(mid);
    measureInEveryView();
    SetSliceYZPositionSignal::getInstance()->invoke(mid - 4);
    EXPECT_EQ(shown(3), 0u);
    EXPECT_EQ(shown(0), 0u);
    EXPECT_EQ(shown(1), 1u);
    EXPECT_EQ(shown(2), 1u);
}

//! The normal plane as the view that shows it announces it.
void announcePlane()
{
    osg::Vec3f point = GetCurvePointSignal::getInstance()->invoke();
    osg::Vec3f direction = GetCurveDirectionSignal::getInstance()->invoke();
    NormalPlaneMovedSignal::getInstance()->invoke(point, direction);
}

TEST_F(MeasurementsTest, NormalViewMeasuresOnThePlaneOnceItHasOne)
{
    loadPhantom({});
    archOver(N * VOXEL_MM, N * VOXEL_MM);
    const osg::Vec3f p = GetCurvePointSignal::getInstance()->invoke();
    osg::Vec3f d = GetCurveDirectionSignal::getInstance()->invoke();
    d.z() = 0;
    d.normalize();
    const osg::Vec3d across(-d.y(), d.x(), 0);
    // Two markers on the plane: one above the other, and one beside the lower one.
    const auto voxelAt = [&](const osg::Vec3d& mm) {
        return SMarker{int(mm.x() / VOXEL_MM), int(mm.y() / VOXEL_MM), int(mm.z() / VOXEL_MM), 0};
    };
    SMarker low = voxelAt(osg::Vec3d(p.x(), p.y(), 4.0));
    SMarker high = voxelAt(osg::Vec3d(p.x(), p.y(), 11.0));
    SMarker side = voxelAt(osg::Vec3d(p) + across * 3.0 + osg::Vec3d(0, 0, 4.0));
    low.value = 1500;
    high.value = 300;
    side.value = 800;
    loadPhantom({low, high, side});
    showView(F::ID_SHOW_NORMAL_SLICE_VIEW, 5);

    auto* normal = dynamic_cast<scene::CNormalPlaneMeasurementsEH*>(handler(5));
    ASSERT_NE(normal, nullptr);
    // A reset leaves no plane until the view's next update announces it again; a press
    // that comes first (events are handled before the update) is refused.
    osg::Vec3f origin, zero;
    NormalPlaneMovedSignal::getInstance()->invoke(origin, zero);
    ASSERT_FALSE(normal->isPlaneValid());
    appMode()->setMode(scene::CAppMode::MODE_DENSITY_MEASUREMENT);
    OSGwxCanvas* canvas5 = frame->getViewCanvas(5);
    const wxSize size = canvas5->GetClientSize();
    osgGA::EventQueue* queue = canvas5->getGraphicsWindow()->getEventQueue();
    queue->mouseButtonPress(size.x / 2.0f, size.y / 2.0f, 1);
    queue->mouseButtonRelease(size.x / 2.0f, size.y / 2.0f, 1);
    canvas5->getViewer()->frame();
    EXPECT_TRUE(measuredDensities.empty());
    EXPECT_EQ(drawn(5), 0u);
    EXPECT_TRUE(normal->isPlaneValid());

    announcePlane();
    ASSERT_TRUE(normal->isPlaneValid());
    grabFrame(frame->getViewCanvas(5));
    // A point's pixel: the plane point it lies on, through the view.
    const auto onPlane = [&](const SMarker& m)
    {
        osg::Vec3d c = centre(m.x, m.y, m.z);
        // The voxel centre projected onto the plane.
        const osg::Vec3d off = c - osg::Vec3d(p);
        c -= osg::Vec3d(d) * (off * osg::Vec3d(d));
        return c;
    };
    const osg::Vec3d pl = onPlane(low), ph = onPlane(high), ps = onPlane(side);
    frameOn(5, (pl + ph + ps) / 3.0, ph - pl, 0.06);

    // Density at a marker: the weighted average, whatever the other views chose.
    appMode()->measurementOptionSignal.invoke(0, 0);
    clickIn(5, pixelOf(5, pl));
    ASSERT_EQ(measuredDensities.size(), 1u);
    EXPECT_EQ(measuredDensities[0], 1500);
    appMode()->measurementOptionSignal.invoke(0, 1);

    appMode()->setMode(scene::CAppMode::MODE_DISTANCE_MEASUREMENT);
    for (const auto& [from, to] : {std::make_pair(pl, ph), std::make_pair(pl, ps)})
    {
        measuredDistances.clear();
        dragIn(5, pixelOf(5, from), pixelOf(5, to));
        ASSERT_FALSE(measuredDistances.empty());
        EXPECT_NEAR(measuredDistances.back(), (to - from).length(), 0.1);
    }
    EXPECT_EQ(drawn(5), 3u);
    osg::ref_ptr<osg::Image> shown = grabFrame(frame->getViewCanvas(5));
    EXPECT_GT(yellowNear(shown.get(), pixelOf(5, pl), pixelOf(5, ph)), 40);
    if (const char* dir = std::getenv("OSTRADA_SCREENSHOT_DIR"))
        savePng(shown.get(), std::string(dir) + "/measure-normal.png");

    // The same plane again keeps them; another plane clears them.
    announcePlane();
    grabFrame(frame->getViewCanvas(5));
    EXPECT_EQ(drawn(5), 3u);
    {
        data::CObjectPtr<data::CDentalCurve> curve(storage().getEntry(data::Storage::DentalCurve));
        curve->setPosition(0.3);
        storage().invalidate(curve.getEntry(), 32);
    }
    announcePlane();
    grabFrame(frame->getViewCanvas(5));
    EXPECT_EQ(drawn(5), 0u);
    // And the Clear command reaches the normal view too.
    appMode()->setMode(scene::CAppMode::MODE_DENSITY_MEASUREMENT);
    clickIn(5, wxPoint(size.x / 2, size.y / 2));
    EXPECT_EQ(drawn(5), 1u);
    command(F::ID_CLEAR_MEASUREMENTS);
    EXPECT_EQ(drawn(5), 0u);
}

TEST_F(MeasurementsTest, OnTheHeadTheRulerAndTheDensityAreLegible)
{
    const std::string folder = testdata::headSeriesFolder();
    ASSERT_TRUE(wxDirExists(folder)) << "make it with tools/make_head_series.py";
    data::CDicomLoader loader;
    tvk::base::CSharedPtr<data::CSeries> series(loader.scanDirectoryUtf8(folder));
    ASSERT_TRUE(series);
    SAlwaysGoOn progress;
    ASSERT_TRUE(data::CSeriesImport::importInto(
        *series->getSerie(0), data::CSeriesImport::tProgressFunc(&progress, &SAlwaysGoOn::report),
        data::Storage::PatientData));
    frame->refreshCanvases();
    showView(F::ID_SHOW_AXIAL_VIEW, 1);
    const data::CCoordinatesConv conv = GetCoordinatesConvSignal::getInstance()->invoke();
    const double z = (slicePosition(data::Storage::SliceXY) + 0.5) * conv.getVoxelSizeZ();
    const osg::Vec3d a(conv.getRealSizeX() * 0.3, conv.getRealSizeY() * 0.5, z);
    const osg::Vec3d b(conv.getRealSizeX() * 0.7, conv.getRealSizeY() * 0.4, z);

    appMode()->setMode(scene::CAppMode::MODE_DISTANCE_MEASUREMENT);
    dragIn(1, pixelOf(1, a), pixelOf(1, b));
    ASSERT_FALSE(measuredDistances.empty());
    EXPECT_NEAR(measuredDistances.back(), (b - a).length(), 2 * pixelSize(1, b - a));
    appMode()->setMode(scene::CAppMode::MODE_DENSITY_MEASUREMENT);
    const osg::Vec3d c(conv.getRealSizeX() * 0.5, conv.getRealSizeY() * 0.6, z);
    clickIn(1, pixelOf(1, c));
    ASSERT_EQ(measuredDensities.size(), 1u);
    EXPECT_EQ(drawn(1), 2u);
    osg::ref_ptr<osg::Image> shown = grabFrame(frame->getViewCanvas(1));
    ASSERT_TRUE(shown.valid());
    EXPECT_GT(yellowNear(shown.get(), pixelOf(1, a), pixelOf(1, b)), 40);
    if (const char* dir = std::getenv("OSTRADA_SCREENSHOT_DIR"))
    {
        savePng(shown.get(), std::string(dir) + "/measure-head-axial.png");
        saveScreenshot("measure-head-frame");
    }
}

}  // namespace
