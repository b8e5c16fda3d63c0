/*
 * Checks that a volume renderer window switches to interactive rendering only while a drag lasts,
 * and that it still passes events, resizes and finished background preparations on to the viewer.
 * SetUp shows a 200 x 150 window, attaches a CEventRecorder that records which events reach the
 * viewer, and draws a first frame. moveTo places the real pointer and waits until it has arrived.
 * TearDown releases a left button that is still held, so a test that stopped early does not leave
 * the pointer pressed for the next.
 */
#include "CanvasFixture.h"

#include "graph/canvas/VolumeRendererWindow.h"

#include "data/volume/DensityData.h"
#include "graph/scene/AppMode.h"
#include "system/Thread.h"

#include <chrono>

using scene::CAppMode;
using scene::test::CanvasFixture;
using scene::test::CEventRecorder;

namespace
{
class VolumeRendererWindowTest : public CanvasFixture
{
protected:
    void SetUp() override
    {
        CanvasFixture::SetUp();
        window = add<CVolumeRendererWindow>(200, 150);
        ASSERT_TRUE(show());
        recorder = new CEventRecorder;
        // The recorder lets the first test count the PUSH events that reached the viewer.
        window->addEventHandler(recorder.get());
        ASSERT_TRUE(drawNow(window));
    }

    void TearDown() override
    {
        // A test that fails between press and release would otherwise leave the button down for
        // every later test.
        if (wxGetMouseState().LeftIsDown()) sim.MouseUp(wxMOUSE_BTN_LEFT);
        CanvasFixture::TearDown();
    }

    void moveTo(int x, int y)
    {
        const wxPoint p = onScreen(window, x, y);
        sim.MouseMove(p);
        // Waits for the reported position, then pumps a little longer so the enter and move events
        // are handled before any press.
        gui::test::pumpUntil([&] { return wxGetMousePosition() == p; });
        gui::test::pumpFor(30);
    }

    CVolumeRendererWindow* window = nullptr;
    osg::ref_ptr<CEventRecorder> recorder;
    wxUIActionSimulator sim;
};
}  // namespace

TEST_F(VolumeRendererWindowTest, RendersInteractivelyOnlyWhileATrackballDragLasts)
{
    // getRenderer returns the same object on every call, and that renderer's host points back at
    // the window.
    EXPECT_EQ(&window->getRenderer(), &window->getRenderer());
    EXPECT_EQ(window->getRenderer().getHost(), window);
    moveTo(100, 75);
    // Each button in turn must start interactive rendering on press and end it on release in the
    // starting mode.
    for (int button : {wxMOUSE_BTN_LEFT, wxMOUSE_BTN_RIGHT, wxMOUSE_BTN_MIDDLE})
    {
        sim.MouseDown(button);
        EXPECT_TRUE(gui::test::pumpUntil([&] { return window->isInteractive(); })) << button;
        sim.MouseUp(button);
        EXPECT_TRUE(gui::test::pumpUntil([&] { return !window->isInteractive(); })) << button;
    }
    // The presses still reached the viewer through the canvas.
    EXPECT_TRUE(tickUntil(
        window, [&] { return recorder->ofType(osgGA::GUIEventAdapter::PUSH).size() == 3; }));
}

TEST_F(VolumeRendererWindowTest, OtherModesLeaveTheQualityAlone)
{
    // In the object manipulation mode a press must not turn interactive rendering on.
    CAppMode::getInstance()->setMode(CAppMode::MODE_OBJECT_MANIPULATION);
    moveTo(100, 75);
    sim.MouseDown(wxMOUSE_BTN_LEFT);
    // Nothing is awaited here, so a fixed pump gives the window time to react wrongly if it would.
    gui::test::pumpFor(100);
    EXPECT_FALSE(window->isInteractive());
    sim.MouseUp(wxMOUSE_BTN_LEFT);
    gui::test::pumpFor(50);
    EXPECT_FALSE(window->isInteractive());
}

TEST_F(VolumeRendererWindowTest, LeavingTheWindowEndsInteractiveRenderingAtOnce)
{
    moveTo(100, 75);
    sim.MouseDown(wxMOUSE_BTN_LEFT);
    ASSERT_TRUE(gui::test::pumpUntil([&] { return window->isInteractive(); }));
    // Still held, the pointer leaves the window.
    wxMouseEvent leave(wxEVT_LEAVE_WINDOW);
    leave.SetEventObject(window);
    // The left button is still reported as down, yet leaving the window ends interactive rendering
    // without waiting for the release.
    leave.SetLeftDown(true);
    window->GetEventHandler()->ProcessEvent(leave);
    EXPECT_FALSE(window->isInteractive());
    sim.MouseUp(wxMOUSE_BTN_LEFT);
}

TEST_F(VolumeRendererWindowTest, ADoubleClickIsNoDrag)
{
    // A synthetic double click with the left button down must not count as the start of a drag.
    wxMouseEvent dclick(wxEVT_LEFT_DCLICK);
    dclick.SetEventObject(window);
    dclick.SetPosition(wxPoint(50, 50));
    dclick.SetLeftDown(true);
    window->GetEventHandler()->ProcessEvent(dclick);
    EXPECT_FALSE(window->isInteractive());
}

TEST_F(VolumeRendererWindowTest, ResizesStillReachTheViewport)
{
    int w = 0, h = 0;
    struct SSizes
    {
        int* w;
        int* h;
        void onSize(int x, int y)
        {
            *w = x;
            *h = y;
        }
    } sizes{&w, &h};
    window->getSizeChangedSignal().connect(&sizes, &SSizes::onSize);
    // A minimum size larger than 200 x 150 makes Fit grow the frame and resize the window.
    window->SetMinSize(wxSize(260, 190));
    sizer->Fit(frame);
    // The size signal delivers the new client size once the resize has been handled.
    ASSERT_TRUE(gui::test::pumpUntil([&] { return w == 260 && h == 190; }));
    const osg::Viewport* vp = window->getViewer()->getCamera()->getViewport();
    EXPECT_EQ(vp->width(), 260);
    EXPECT_EQ(vp->height(), 190);
    // The resize must also ask for a frame.
    EXPECT_TRUE(window->isRedrawRequested());
}

TEST_F(VolumeRendererWindowTest, AFinishedPreparationAsksForAFrameWithoutInput)
{
    QsVR::QsVolumeRendering& renderer = window->getRenderer();
    data::CDensityData volume;
    // 96 x 96 x 64 voxels of value 1500 with 0.5 mm spacing give the renderer a uniform volume to
    // prepare.
    volume.resize(96, 96, 64, 1);
    volume.fill(1500);
    volume.setVoxel(0.5, 0.5, 0.5);
    renderer.setData(&volume);
    // Waits until the first preparation has produced a size of 24 along x.
    ASSERT_TRUE(tickUntil(window, [&] { return renderer.getParameters().size[0] == 24; }));
    ASSERT_TRUE(drawNow(window));
    // No redraw is pending now, so a later request can only come from the next preparation.
    ASSERT_FALSE(window->isRedrawRequested());

    // A new quality starts a preparation and asks for nothing itself. No event runs and
    // no tick draws until the worker has handed the volume over.
    renderer.setQuality(3);
    // The loop only sleeps and never pumps events, so no event handler or frame tick can be what
    // asks for the redraw.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (renderer.getParameters().size[0] != 96 && std::chrono::steady_clock::now() < deadline)
        tvk::sys::sleep(2);
    ASSERT_EQ(renderer.getParameters().size[0], 96);
    // Finishing the preparation alone must have set the redraw request.
    EXPECT_TRUE(window->isRedrawRequested());
    // The frame tick draws it.
    const unsigned frames = window->getFrameCount();
    // The tick sees the request and draws exactly one frame.
    EXPECT_TRUE(window->redrawIfRequested());
    EXPECT_EQ(window->getFrameCount(), frames + 1);
}
