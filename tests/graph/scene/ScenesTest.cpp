/*
 * Checks the four scenes that ScenesFixture builds, over a 64 x 48 x 40 test volume with one
 * bright cube: their matrices, how they centre a newly loaded volume, where the cube shows in each
 * rendered view, slice dragging, density window dragging, picking and the clearing of drawings.
 * Each test's SetUp makes the views, loads the volume and draws once. Tests then drive the program
 * through global signals, the application mode and real mouse events from wxUIActionSimulator,
 * pumping the event loop and redrawing between events so the scenes' handlers see each one.
 * Recorders connected to signals capture what the scenes fire, and project() turns volume
 * millimetres into window pixels to compare with grabbed frames.
 */
#include "ScenesFixture.h"

#include "data/document/SmallObjects.h"
#include "graph/scene/SceneEventHandlers.h"

#include <osg/ComputeBoundsVisitor>

#include <wx/uiaction.h>

#include <algorithm>
#include <vector>

using gui::test::findColour;
using gui::test::isColour;
using gui::test::pixelAt;
using gui::test::SBox;
using scene::CAppMode;
using scene::test::ScenesFixture;

namespace
{
// A 64 x 48 x 40 volume of 1 x 1 x 1.5 mm voxels, dark but for a bright 4-voxel cube.
constexpr int NX = 64, NY = 48, NZ = 40;
// Voxel sizes in millimetres, so the volume spans 64 x 48 x 60 mm and its centred coordinates run
// from -32 to 32, -24 to 24 and -30 to 30.
constexpr double D = 1.0, DZ = 1.5;
// Lowest corner of the marker cube, which fills voxels 10..13, 30..33 and 25..28.
constexpr int MX = 10, MY = 30, MZ = 25;

short withMarker(int x, int y, int z)
{
    // Half-open ranges of four voxels on each axis; for example x = 13 is inside and x = 14 is
    // outside.
    const bool in = x >= MX && x < MX + 4 && y >= MY && y < MY + 4 && z >= MZ && z < MZ + 4;
    return in ? 3000 : -1000;
}

//! Millimetres centred on the volume of a voxel's centre.
osg::Vec3d voxelCentre(double x, double y, double z)
{
    // Worked example: the marker's centre, voxelCentre(11.5, 31.5, 26.5), is (12 - 32, 32 - 24, 27
    // * 1.5 - 30) = (-20, 8, 10.5). Taking half voxels shifts it by the voxel sizes times 0.5.
    return {(x + 0.5) * D - NX * D / 2, (y + 0.5) * D - NY * D / 2, (z + 0.5) * DZ - NZ * DZ / 2};
}

//! Where slice index i of n lies along its axis, millimetres centred.
double slicePlane(int i, int n, double d)
{
    // Spreads indices 0..n-1 over the whole extent, face to face, not voxel centre to voxel
    // centre: index 0 is the lower face and n-1 the upper face. Example: i = 26, n = 40, d = 1.5
    // gives 26 / 39 * 60 - 30 = 10. A single slice lies on the lower face.
    return (n > 1 ? double(i) / (n - 1) : 0.0) * n * d - n * d / 2;
}

// Collects every index a connected slice-position signal fires, in order, so tests can check order
// and duplicates.
struct SIndexRecorder
{
    std::vector<int> values;
    void on(int i) { values.push_back(i); }
};

// One call of the pick signal: the voxel coordinates and the code it came with.
struct SPick
{
    float x, y, z;
    int code;
};

struct SPickRecorder
{
    std::vector<SPick> picks;
    std::vector<int> codes;
    // Keeps the codes in a separate vector as well, so a test can compare the whole code sequence
    // in one expectation.
    void on(float x, float y, float z, int code)
    {
        picks.push_back({x, y, z, code});
        codes.push_back(code);
    }
};

class ScenesTest : public ScenesFixture
{
protected:
    void SetUp() override
    {
        ScenesFixture::SetUp();
        // An assertion in SetUp ends the test here if the canvases could not be shown, so no test
        // runs without views.
        ASSERT_TRUE(makeViews());
        loadVolume(NX, NY, NZ, D, DZ, withMarker);
        // Projections in the tests depend on the cameras this first frame sets up.
        drawAll();
    }

    //! Moves the three slices through the marker and redraws.
    void slicesThroughMarker()
    {
        // Index MZ + 1 and its neighbours lie inside the marker's index ranges, so each slice cuts
        // the cube.
        SetSliceXYPositionSignal::getInstance()->invoke(MZ + 1);
        SetSliceXZPositionSignal::getInstance()->invoke(MY + 1);
        SetSliceYZPositionSignal::getInstance()->invoke(MX + 1);
        drawAll();
    }

    static int axialPosition()
    {
        // Reads the position held in the storage entry rather than in a scene, so tests can check
        // that the storage follows the drag.
        data::CObjectPtr<data::COrthoSliceXY> slice(
            data::CDataStorage::getInstance()->getEntry(data::Storage::SliceXY, data::ENTRY_READ));
        return slice->getPosition();
    }

    //! A real left-button drag through the given client points, one redraw tick each.
    void drag(OSGwxCanvas* canvas, const std::vector<wxPoint>& points)
    {
        // The pointer goes to the first point before the press, so the press lands on what lies
        // there.
        sim.MouseMove(onScreen(canvas, points.front().x, points.front().y));
        gui::test::pumpFor(30);
        sim.MouseDown(wxMOUSE_BTN_LEFT);
        gui::test::pumpFor(30);
        // Redrawing after the press lets the viewer's handlers process it before any motion.
        canvas->redrawIfRequested();
        for (size_t i = 1; i < points.size(); ++i)
        {
            const wxPoint to = onScreen(canvas, points[i].x, points[i].y);
            sim.MouseMove(to);
            // Waits until the system pointer has really reached the point, so the motion event
            // arrives before the redraw that processes it.
            tickUntil(canvas, [&] { return wxGetMousePosition() == to; });
            gui::test::pumpFor(30);
            canvas->redrawIfRequested();
            // Hook for sampling state after every step. It is a no-op unless a test replaces it,
            // and it runs once per point after the first.
            afterStep();
        }
        // The release is followed by a longer pump and a redraw so the drag's end is handled
        // before the test reads any results.
        sim.MouseUp(wxMOUSE_BTN_LEFT);
        gui::test::pumpFor(50);
        canvas->redrawIfRequested();
    }
    std::function<void()> afterStep = [] {};

    wxUIActionSimulator sim;
};

// The expected values show how each 2D scene moves the volume: the coordinate along the slice
// normal, plus 1000, becomes depth (xy: 3 becomes 1003, xz: 2 becomes 1002, yz: 1 becomes 1001),
// and the other two axes are reordered or negated. The 3D scene keeps the point as it is.
TEST_F(ScenesTest, SceneMatricesTurnVolumePointsTowardTheirCameras)
{
    struct Case
    {
        const scene::CSceneBase* scene;
        osg::Vec3d expected;
    } cases[] = {
        {xy.get(), {-1, -2, 1003}},
        {xz.get(), {-1, 3, 1002}},
        {yz.get(), {2, 3, 1001}},
        {view3d.get(), {1, 2, 3}},
    };
    for (const Case& c : cases)
    {
        const osg::Vec3d p = osg::Vec3d(1, 2, 3) * c.scene->getSceneMatrix();
        EXPECT_NEAR((p - c.expected).length(), 0.0, 1e-9) << p.x() << " " << p.y() << " " << p.z();
        // Each inverse must undo its matrix to within 1e-9.
        const osg::Vec3d back = p * c.scene->getInverseSceneMatrix();
        EXPECT_NEAR((back - osg::Vec3d(1, 2, 3)).length(), 0.0, 1e-9);
    }
    // The 2D roots carry their matrix; the 3D root stays the identity.
    EXPECT_TRUE(xz->getMatrix() == xz->getSceneMatrix());
    EXPECT_TRUE(view3d->getMatrix().isIdentity());
    EXPECT_EQ(xy->getWidgetFlags(), 31);
    EXPECT_EQ(xz->getWidgetFlags(), 47);
    EXPECT_EQ(yz->getWidgetFlags(), 55);
    EXPECT_EQ(view3d->getWidgetFlags(), 123);
}

TEST_F(ScenesTest, ANewVolumeCentresTheContentAndTheSlices)
{
    // Extents are 10 x 7.5 x 10.5 mm, so the centring translation is minus half of each: (-5,
    // -3.75, -5.25). The XY-centred group shifts only x and y. The voxel values play no part here.
    loadVolume(40, 30, 21, 0.25, 0.5, [](int, int, int) { return short(0); });
    drawAll();
    for (const scene::CSceneOSG* s :
         {static_cast<scene::CSceneOSG*>(xy.get()), static_cast<scene::CSceneOSG*>(view3d.get())})
    {
        const osg::Vec3d c = s->getCenteredGroup()->getMatrix().getTrans();
        EXPECT_NEAR((c - osg::Vec3d(-5, -3.75, -5.25)).length(), 0.0, 1e-6);
        const osg::Vec3d t = s->getXYCenteredGroup()->getMatrix().getTrans();
        EXPECT_NEAR((t - osg::Vec3d(-5, -3.75, 0)).length(), 0.0, 1e-6);
        // An odd count centres on the lower middle index.
        EXPECT_EQ(s->getSliceXY()->getCurrentIndex(), 10);
        EXPECT_EQ(s->getSliceXZ()->getCurrentIndex(), 15);
        EXPECT_EQ(s->getSliceYZ()->getCurrentIndex(), 20);
        EXPECT_EQ(s->getSliceXY()->getSliceCount(), 21);
        EXPECT_FLOAT_EQ(s->getSliceXY()->getVoxelSize(), 0.5f);
    }
}

TEST_F(ScenesTest, TheMarkerVoxelShowsAtItsPositionInEachOrthoView)
{
    slicesThroughMarker();
    const osg::Vec3d marker = voxelCentre(MX + 1.5, MY + 1.5, MZ + 1.5);
    struct Case
    {
        OSGwxCanvas* canvas;
        const scene::CSceneBase* scene;
        const char* png;
    } cases[] = {{cxy, xy.get(), "scene_axial.png"},
                 {cxz, xz.get(), "scene_coronal.png"},
                 {cyz, yz.get(), "scene_sagittal.png"}};
    for (const Case& c : cases)
    {
        osg::ref_ptr<osg::Image> image = gui::test::grabFrame(c.canvas);
        ASSERT_TRUE(image.valid());
        gui::test::savePng(image.get(), c.png);
        // Within 2 px of the projected cube centre. More than 4 px wide means the zoom is above
        // one pixel per millimetre, and under 30 px keeps the box from spreading over the dark
        // volume.
        const osg::Vec2d at = project(c.canvas, c.scene, marker);
        const SBox bright = findColour(image.get(), 255, 255, 255);
        ASSERT_FALSE(bright.empty()) << c.png;
        EXPECT_NEAR(bright.centreX(), at.x(), 2.0) << c.png;
        EXPECT_NEAR(bright.centreY(), at.y(), 2.0) << c.png;
        // Four voxels across; the dark volume around it.
        EXPECT_GT(bright.width(), 4);
        EXPECT_LT(bright.width(), 30);
        // The point mirrored through the volume's centre, (20, -8, -10.5), lies outside the cube,
        // so the pixel there must not be white.
        const osg::Vec2d away = project(c.canvas, c.scene, -marker);
        EXPECT_FALSE(isColour(pixelAt(image.get(), int(away.x()), int(away.y())), 255, 255, 255))
            << c.png;
    }
    // The axial view: larger x further right, larger y further down.
    const osg::Vec2d origin = project(cxy, xy.get(), osg::Vec3d());
    const osg::Vec2d plusX = project(cxy, xy.get(), osg::Vec3d(10, 0, 0));
    const osg::Vec2d plusY = project(cxy, xy.get(), osg::Vec3d(0, 10, 0));
    // A 10 mm step must move more than 20 px, which also fixes the direction of each axis.
    EXPECT_GT(plusX.x(), origin.x() + 20);
    EXPECT_GT(plusY.y(), origin.y() + 20);
}

TEST_F(ScenesTest, TheThreeDViewShowsTheSlicesAtTheirPositions)
{
    slicesThroughMarker();
    const osg::Vec3f a = GetSceneNodePositionASignal::getInstance()->invoke();
    const osg::Vec3f b = GetSceneNodePositionBSignal::getInstance()->invoke();
    const osg::Vec3f c = GetSceneNodePositionCSignal::getInstance()->invoke();
    // Each slice node stands at the plane of its index. For the axial slice that is slicePlane(26,
    // 40, 1.5) = 10 mm.
    EXPECT_NEAR(a.z(), slicePlane(MZ + 1, NZ, DZ), 1e-3);
    EXPECT_NEAR(b.y(), slicePlane(MY + 1, NY, D), 1e-3);
    EXPECT_NEAR(c.x(), slicePlane(MX + 1, NX, D), 1e-3);

    osg::ref_ptr<osg::Image> image = gui::test::grabFrame(c3d);
    ASSERT_TRUE(image.valid());
    gui::test::savePng(image.get(), "scene_3d.png");
    // The frames in their colours, and the marker where the slices cross it.
    EXPECT_FALSE(findColour(image.get(), 0, 0, 255).empty());
    EXPECT_FALSE(findColour(image.get(), 0, 255, 0).empty());
    EXPECT_FALSE(findColour(image.get(), 255, 0, 0).empty());
    // In 3D the bright area is where the slices cut the cube, so the cube's projected centre only
    // has to fall inside that box, with 1 px of slack.
    const osg::Vec2d at = project(c3d, view3d.get(), voxelCentre(MX + 1.5, MY + 1.5, MZ + 1.5));
    const SBox bright = findColour(image.get(), 255, 255, 255);
    ASSERT_FALSE(bright.empty());
    EXPECT_GE(at.x(), bright.left - 1);
    EXPECT_LE(at.x(), bright.right + 1);
    EXPECT_GE(at.y(), bright.top - 1);
    EXPECT_LE(at.y(), bright.bottom + 1);

    // Hiding the axial slice in the 3D view leaves the axial view as it was.
    ShowSliceXYSignal::getInstance()->invoke(false);
    EXPECT_FALSE(IsSliceXYShownSignal::getInstance()->invoke());
    // Each scene has its own switch, and the signal reaches only the 3D one.
    EXPECT_FALSE(view3d->getSliceSwitchXY()->isOn());
    EXPECT_TRUE(xy->getSliceSwitchXY()->isOn());
    ShowSliceXYSignal::getInstance()->invoke(true);
    EXPECT_TRUE(IsSliceXYShownSignal::getInstance()->invoke());
}

TEST_F(ScenesTest, DraggingTheAxialLineMovesTheSliceInEveryView)
{
    slicesThroughMarker();
    // Slice draggers react only in this mode.
    CAppMode::getInstance()->setMode(CAppMode::MODE_OBJECT_MANIPULATION);
    SIndexRecorder recorder;
    std::vector<int>& fired = recorder.values;
    auto* signal = SetSliceXYPositionSignal::getInstance();
    const auto connection = signal->connect(&recorder, &SIndexRecorder::on);
    std::vector<int> stored;
    afterStep = [&] { stored.push_back(axialPosition()); };

    // In the coronal view the axial slice is a horizontal line; press on it away
    // from the sagittal line and move up 4 pixels a step.
    const double lineZ = slicePlane(MZ + 1, NZ, DZ);
    // 16 mm right of centre, well clear of the sagittal line near x = -20.8 mm, so the press takes
    // the axial line.
    const osg::Vec2d start = project(cxz, xz.get(), osg::Vec3d(NX * D / 4, 0, lineZ));
    std::vector<wxPoint> points;
    for (int i = 0; i <= 5; ++i)
        points.emplace_back(int(start.x()), int(std::lround(start.y())) - 4 * i);
    drag(cxz, points);
    signal->disconnect(connection);

    ASSERT_FALSE(fired.empty());
    // Sorted with no equal neighbours means strictly increasing: the slice only moves up, and no
    // index is sent twice in a row.
    EXPECT_TRUE(std::is_sorted(fired.begin(), fired.end()));
    EXPECT_EQ(std::adjacent_find(fired.begin(), fired.end()), fired.end());
    EXPECT_GT(fired.front(), MZ + 1);
    // One change a step: the storage follows every step of the drag.
    ASSERT_EQ(stored.size(), 5u);
    for (size_t i = 1; i < stored.size(); ++i) EXPECT_GT(stored[i], stored[i - 1]);
    EXPECT_EQ(stored.back(), fired.back());
    EXPECT_EQ(axialPosition(), fired.back());
    // About 20 pixels of travel in the view's millimetres.
    const osg::Vec2d top = project(cxz, xz.get(), osg::Vec3d(NX * D / 4, 0, lineZ + 1.0));
    // Projecting 1 mm higher gives pixels per millimetre; its inverse converts 20 px of travel
    // into millimetres.
    const double mmPerPixel = 1.0 / (start.y() - top.y());
    // The expected index is 26 plus the travel divided by 1.5 mm per slice, within 1.5 slices.
    EXPECT_NEAR(fired.back(), (MZ + 1) + 20 * mmPerPixel / DZ, 1.5);

    // The other views draw the axial slice at the new index.
    drawAll();
    osg::ref_ptr<osg::Image> image = gui::test::grabFrame(cyz);
    ASSERT_TRUE(image.valid());
    gui::test::savePng(image.get(), "scene_sagittal_after_drag.png");
    const osg::Vec2d line =
        project(cyz, yz.get(), osg::Vec3d(0, 0, slicePlane(fired.back(), NZ, DZ)));
    int blueRow = -1;
    for (int y = 0; y < image->t() && blueRow < 0; ++y)
        if (isColour(pixelAt(image.get(), int(line.x()), y), 0, 0, 255, 60)) blueRow = y;
    EXPECT_NEAR(blueRow, line.y(), 2.0);
    EXPECT_EQ(yz->getSliceXY()->getCurrentIndex(), fired.back());
    EXPECT_EQ(xy->getSliceXY()->getCurrentIndex(), fired.back());
}

// Pressing on the face of the axial slice in its own view, not on a line, moves that slice along
// z.
TEST_F(ScenesTest, TheFacingSliceDragsAlongItsNormalByAMotionInItsPlane)
{
    CAppMode::getInstance()->setMode(CAppMode::MODE_OBJECT_MANIPULATION);
    SIndexRecorder recorder;
    auto* signal = SetSliceXYPositionSignal::getInstance();
    const auto connection = signal->connect(&recorder, &SIndexRecorder::on);
    const int before = axialPosition();
    // Away from the coronal and sagittal lines; up on the screen is toward -y,
    // which moves the axial slice toward +z.
    const osg::Vec2d start = project(cxy, xy.get(), osg::Vec3d(NX * D / 4, NY * D / 4, 0));
    std::vector<wxPoint> points;
    for (int i = 0; i <= 4; ++i) points.emplace_back(int(start.x()), int(start.y()) - 5 * i);
    drag(cxy, points);
    signal->disconnect(connection);
    ASSERT_FALSE(recorder.values.empty());
    EXPECT_TRUE(std::is_sorted(recorder.values.begin(), recorder.values.end()));
    EXPECT_GT(recorder.values.front(), before);
    EXPECT_EQ(axialPosition(), recorder.values.back());
}

TEST_F(ScenesTest, ADragEndsAtTheReleaseEvenWhenTheModeWentBackFirst)
{
    slicesThroughMarker();
    CAppMode* mode = CAppMode::getInstance();
    mode->setMode(CAppMode::MODE_OBJECT_MANIPULATION);
    SIndexRecorder recorder;
    auto* signal = SetSliceXYPositionSignal::getInstance();
    const auto connection = signal->connect(&recorder, &SIndexRecorder::on);
    const double lineZ = slicePlane(MZ + 1, NZ, DZ);
    const osg::Vec2d start = project(cxz, xz.get(), osg::Vec3d(NX * D / 4, 0, lineZ));
    std::vector<wxPoint> points;
    for (int i = 0; i <= 4; ++i)
        points.emplace_back(int(start.x()), int(std::lround(start.y())) - 5 * i);
    // The modifier is let go after the second step: later motion moves nothing.
    int steps = 0;
    size_t firedBeforeReset = 0;
    afterStep = [&]
    {
        // Resets the mode after the second motion, while the drag is still active.
        if (++steps != 2) return;
        EXPECT_NE(xz->getDraggerHandler()->getActiveDragger(), nullptr);
        firedBeforeReset = recorder.values.size();
        mode->resetMode();
    };
    drag(cxz, points);
    signal->disconnect(connection);
    EXPECT_GT(firedBeforeReset, 0u);
    // Nothing more fires after the reset, yet the release still clears the active dragger and the
    // storage keeps the last index sent.
    EXPECT_EQ(recorder.values.size(), firedBeforeReset);
    EXPECT_EQ(xz->getDraggerHandler()->getActiveDragger(), nullptr);
    EXPECT_EQ(axialPosition(), recorder.values.back());
}

TEST_F(ScenesTest, OtherDraggersWinOverTheSlices)
{
    slicesThroughMarker();
    const double lineZ = slicePlane(MZ + 1, NZ, DZ);
    // A dragger of the default node mask behind the volume, across the axial line
    // on the right half of the coronal view.
    osg::ref_ptr<osgManipulator::Translate1DDragger> other =
        new osgManipulator::Translate1DDragger(osg::Vec3d(), osg::Vec3d(0, 0, 1));
    // The quad stands at y = 29 mm, past the volume's +y face at 24 mm. It covers x from 0 to 30
    // mm and 5 mm on each side of the axial line.
    const float y = NY * D / 2 + 5, z0 = lineZ - 5, z1 = lineZ + 5;
    other->addChild(scene::test::makeQuad(osg::Vec3(0, y, z0), osg::Vec3(30, y, z0),
                                          osg::Vec3(30, y, z1), osg::Vec3(0, y, z1),
                                          osg::Vec4(1, 1, 0, 1))
                        .get());
    xz->addNode(other.get(), false);
    // Picking reads the depth range of the last frame, so the new node must be drawn first.
    drawAll();  // the pick uses the depth range of the last frame
    CAppMode::getInstance()->setMode(CAppMode::MODE_OBJECT_MANIPULATION);

    struct Case
    {
        double x;
        bool slice;
    } cases[] = {{15, false}, {-NX * D / 4, true}};
    for (const Case& c : cases)
    {
        SIndexRecorder recorder;
        auto* signal = SetSliceXYPositionSignal::getInstance();
        const auto connection = signal->connect(&recorder, &SIndexRecorder::on);
        osgManipulator::Dragger* held = nullptr;
        afterStep = [&] { held = xz->getDraggerHandler()->getActiveDragger(); };
        const osg::Vec2d start = project(cxz, xz.get(), osg::Vec3d(c.x, 0, lineZ));
        // Keeps the previous case's clicks from pairing with this press as a double click.
        gui::test::pumpFor(400);
        drag(cxz, {{int(start.x()), int(std::lround(start.y()))},
                   {int(start.x()), int(std::lround(start.y())) - 8},
                   {int(start.x()), int(std::lround(start.y())) - 16}});
        signal->disconnect(connection);
        if (c.slice)
        {
            EXPECT_EQ(held, xz->getSliceXY()->getDragger());
            EXPECT_FALSE(recorder.values.empty());
        }
        else
        {
            EXPECT_EQ(held, other.get());
            EXPECT_TRUE(recorder.values.empty());
        }
    }
}

TEST_F(ScenesTest, TheDensityWindowFollowsADragInItsMode)
{
    CAppMode::getInstance()->setMode(CAppMode::MODE_DENSITY_WINDOW);
    SetDensityWindowSignal::getInstance()->invoke(400, 1000);
    // Right lowers the centre one a pixel; up narrows the width two a pixel.
    drag(cxy, {{100, 100}, {105, 100}, {110, 95}});
    data::SDensityWindow w = GetDensityWindowSignal::getInstance()->invoke();
    EXPECT_EQ(w.centre, 390);
    EXPECT_EQ(w.width, 990);
    gui::test::pumpFor(400);  // not a double click
    // 10 px left raises the centre by 10 to 400, and 10 px down widens the window by 20 to 1010.
    drag(cxy, {{60, 60}, {50, 70}});
    w = GetDensityWindowSignal::getInstance()->invoke();
    EXPECT_EQ(w.centre, 400);
    EXPECT_EQ(w.width, 1010);
    // Outside the mode a drag leaves the window alone.
    CAppMode::getInstance()->resetMode();
    gui::test::pumpFor(400);
    drag(cxy, {{140, 140}, {180, 100}});
    w = GetDensityWindowSignal::getInstance()->invoke();
    EXPECT_EQ(w.centre, 400);
    EXPECT_EQ(w.width, 1010);
}

TEST_F(ScenesTest, APickReportsTheVoxelUnderThePointerAtTheVolumesEdgesToo)
{
    // The axial slice on the upper face: its plane reads as one past the last voxel.
    SetSliceXYPositionSignal::getInstance()->invoke(NZ - 1);
    drawAll();
    struct Case
    {
        osg::Vec3d corner;  // a point just inside a corner of the slice, centred mm
        osg::Vec3f voxel;
    } cases[] = {
        {{-NX * D / 2 + 0.6, -NY * D / 2 + 0.6, 0}, {0, 0, NZ - 1}},
        {{NX * D / 2 - 0.6, NY * D / 2 - 0.6, 0}, {NX - 1, NY - 1, NZ - 1}},
        {{NX * D / 2 - 0.6, -NY * D / 2 + 0.6, 0}, {NX - 1, 0, NZ - 1}},
    };
    for (const Case& c : cases)
    {
        SPickRecorder recorder;
        std::vector<SPick>& picks = recorder.picks;
        CAppMode* mode = CAppMode::getInstance();
        mode->setMode(CAppMode::COMMAND_PICK_SLICE_POINT);
        // The command disconnects its receivers when it ends, which is why the recorder is
        // connected anew for each case.
        mode->slicePointSignal.connect(&recorder, &SPickRecorder::on);
        const osg::Vec2d at = project(cxy, xy.get(), c.corner);
        sim.MouseMove(onScreen(cxy, int(std::lround(at.x())), int(std::lround(at.y()))));
        gui::test::pumpFor(30);
        // A pause longer than a double-click interval since the last click.
        gui::test::pumpFor(400);
        sim.MouseClick(wxMOUSE_BTN_LEFT);
        tickUntil(cxy, [&] { return picks.size() >= 3; });
        ASSERT_EQ(picks.size(), 3u);
        for (int i = 0; i < 3; ++i)
        {
            // One press fires three times, with codes 1, 2 and 4 in that order, all for the same
            // voxel.
            EXPECT_EQ(picks[i].code, 1 << i);
            EXPECT_EQ(osg::Vec3f(picks[i].x, picks[i].y, picks[i].z), c.voxel)
                << picks[i].x << " " << picks[i].y << " " << picks[i].z;
        }
        // The pick ends the command: the mode falls back to trackball and no receiver stays
        // connected.
        EXPECT_EQ(mode->current, CAppMode::MODE_TRACKBALL);
        EXPECT_EQ(mode->slicePointSignal.getNumOfConnections(), 0);
    }
}

TEST_F(ScenesTest, APickFiresOnlyOnTheButtonsOwnEvents)
{
    // A click in the trackball mode leaves the viewer's pointer over the slice.
    const wxPoint middle = onScreen(cxy, SIZE / 2, SIZE / 2);
    // The earlier click leaves the viewer holding a pointer position over the slice before pick
    // mode starts.
    sim.MouseMove(middle);
    gui::test::pumpFor(30);
    sim.MouseClick(wxMOUSE_BTN_LEFT);
    gui::test::pumpFor(50);
    cxy->redrawIfRequested();

    CAppMode* mode = CAppMode::getInstance();
    mode->setMode(CAppMode::COMMAND_PICK_SLICE_POINT);
    SPickRecorder recorder;
    mode->slicePointSignal.connect(&recorder, &SPickRecorder::on);
    // Frames carry that pointer too, but pick nothing.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(drawNow(cxy));
    EXPECT_TRUE(recorder.codes.empty());
    EXPECT_EQ(mode->current, CAppMode::COMMAND_PICK_SLICE_POINT);
    // The press picks once with all three codes and ends the command.
    gui::test::pumpFor(400);  // not a double click
    sim.MouseClick(wxMOUSE_BTN_LEFT);
    tickUntil(cxy, [&] { return recorder.codes.size() >= 3; });
    EXPECT_EQ(recorder.codes, (std::vector<int>{1, 2, 4}));
    // The axial slice was centred on load at 40 / 2 = 20.
    EXPECT_EQ(recorder.picks.front().z, float(NZ / 2));
    EXPECT_EQ(mode->current, CAppMode::MODE_TRACKBALL);
    gui::test::pumpFor(400);
    // After the command has ended, another click must add no codes.
    sim.MouseClick(wxMOUSE_BTN_LEFT);
    gui::test::pumpFor(50);
    cxy->redrawIfRequested();
    EXPECT_EQ(recorder.codes.size(), 3u);
}

TEST(PickedVoxel, StaysInsideTheVolume)
{
    // The cases fit voxel sizes 0.5, 0.5 and 1.0 with 10, 20 and 30 voxels, so the extents are 5 x
    // 10 x 30 mm. Example: centred (0, 0, 0) gives (2.5 / 0.5, 5 / 0.5, 15 / 1) = (5, 10, 15).
    // Points beyond any face clamp to 0 or to the last index.
    const data::CCoordinatesConv conv(0.5, 0.5, 1.0, 10, 20, 30);
    struct Case
    {
        osg::Vec3d centred;
        osg::Vec3f voxel;
    } cases[] = {
        {{0, 0, 0}, {5, 10, 15}},           {{-2.5, -5, -15}, {0, 0, 0}},
        {{-2.6, -5.2, -15.5}, {0, 0, 0}},  // just outside the lower faces
        {{2.5, 5, 15}, {9, 19, 29}},       // on the upper faces
        {{2.49, 4.99, 14.99}, {9, 19, 29}}, {{3.0, 6.0, 16.0}, {9, 19, 29}},
    };
    for (const Case& c : cases) EXPECT_EQ(scene::pickedVoxel(c.centred, conv), c.voxel);
}

TEST_F(ScenesTest, StepSliceStopsAtTheVolumesEnds)
{
    SIndexRecorder recorder;
    std::vector<int>& fired = recorder.values;
    auto* signal = SetSliceXYPositionSignal::getInstance();
    const auto connection = signal->connect(&recorder, &SIndexRecorder::on);
    struct Case
    {
        int start;
        bool forward;
        std::vector<int> expected;
    } cases[] = {{NZ - 1, true, {}}, {NZ - 2, true, {NZ - 1}}, {0, false, {}}, {5, false, {4}}};
    for (const Case& c : cases)
    {
        // Invoking the signal also records c.start, so the record is cleared before stepping.
        signal->invoke(c.start);
        fired.clear();
        // Stepping past either end fires nothing; otherwise it fires a single index one step on.
        xy->stepSlice(c.forward);
        EXPECT_EQ(fired, c.expected) << c.start;
    }
    signal->disconnect(connection);
}

TEST_F(ScenesTest, DrawingsGoOnClearAndOnEveryCameraChange)
{
    for (int round = 0; round < 2; ++round)
    {
        for (const scene::CSceneBase* s : {static_cast<scene::CSceneBase*>(xy.get()),
                                           static_cast<scene::CSceneBase*>(view3d.get())})
        {
            s->getDrawingsGroup()->addChild(new osg::Group);
            s->getMeasurementGroup()->addChild(new osg::Group);
        }
        // Redrawing first clears any pending request, so the request checked below comes from the
        // clearing.
        cxy->redrawIfRequested();
        if (round == 0)
            ClearDrawingsSignal::getInstance()->invoke();
        else
        {
            data::CDataStorage* storage = data::CDataStorage::getInstance();
            // Invalidating the camera manipulator's entry stands for a camera change.
            storage->invalidate(storage->getEntry(data::Storage::SceneManipulator).entry, 0);
        }
        EXPECT_EQ(xy->getDrawingsGroup()->getNumChildren(), 0u);
        EXPECT_EQ(view3d->getDrawingsGroup()->getNumChildren(), 0u);
        EXPECT_TRUE(cxy->isRedrawRequested());
    }
    // Measurements are their handlers' business.
    EXPECT_EQ(xy->getMeasurementGroup()->getNumChildren(), 2u);
}

}  // namespace
