/*
 * Checks an orthographic 2D canvas by rendering a green square with a red marker, grabbing frames
 * and measuring the bounding box of each pure colour in pixels. SetUp builds the scene and home
 * view that every test starts from. marker() and square() each grab a fresh frame, so they must be
 * called after the input they measure has been drawn. drag() moves the real pointer through
 * wxUIActionSimulator and redraws after the move and after the release, so the next grab shows the
 * result.
 */
#include "CanvasFixture.h"

#include "graph/canvas/Ortho2DCanvas.h"
#include "graph/scene/SceneTestSupport.h"

using gui::test::findColour;
using gui::test::SBox;
using scene::CAppMode;
using scene::test::CanvasFixture;
using scene::test::makeRectangle;

namespace
{
using scene::test::RED;
using scene::test::GREEN;

//! A 2D canvas showing a green 100 x 100 square centred on the origin with a red
//! 10 x 10 marker in front of it whose lower left corner is at (20, 0).
class Ortho2DCanvasTest : public CanvasFixture
{
protected:
    void SetUp() override
    {
        CanvasFixture::SetUp();
        // 300 x 200 is not square, so the home test can check that pixels stay square while the
        // window's aspect differs.
        canvas = add<OSGwxOrtho2DCanvas>(300, 200);
        ASSERT_TRUE(show());
        // A black background keeps the searches for exact red and green from matching anything but
        // the two rectangles.
        canvas->setBackgroundColour(osg::Vec4(0, 0, 0, 1));
        scene = new osg::Group;
        // The square sits at z 0.1 and the marker at z 0, so depth decides which one shows where
        // they overlap.
        scene->addChild(makeRectangle(-50, -50, 50, 50, 0.1f, GREEN).get());
        scene->addChild(makeRectangle(20, 0, 30, 10, 0, RED).get());
        // The true argument gives the home view; the later setScene test shows that false keeps
        // the current view.
        canvas->setScene(scene.get(), true);
    }

    SBox marker()
    {
        osg::ref_ptr<osg::Image> image = gui::test::grabFrame(canvas);
        // An empty box stands for a failed grab, so callers assert on empty() rather than reading
        // a missing image.
        if (!image.valid()) return {};
        return findColour(image.get(), 255, 0, 0);
    }

    SBox square()
    {
        osg::ref_ptr<osg::Image> image = gui::test::grabFrame(canvas);
        if (!image.valid()) return {};
        return findColour(image.get(), 0, 255, 0);
    }

    void drag(int button, wxPoint from, wxPoint to)
    {
        sim.MouseMove(onScreen(canvas, from.x, from.y));
        gui::test::pumpFor(30);
        sim.MouseDown(button);
        gui::test::pumpFor(30);
        sim.MouseMove(onScreen(canvas, to.x, to.y));
        // Waits until the system reports the pointer at the target; a release sent earlier would
        // end the drag short of it.
        tickUntil(canvas, [&] { return wxGetMousePosition() == onScreen(canvas, to.x, to.y); });
        gui::test::pumpFor(50);
        // Draws the frame the move asked for before releasing, so the manipulator has seen the
        // drag.
        canvas->redrawIfRequested();
        sim.MouseUp(button);
        gui::test::pumpFor(50);
        canvas->redrawIfRequested();
    }

    OSGwxOrtho2DCanvas* canvas = nullptr;
    osg::ref_ptr<osg::Group> scene;
    wxUIActionSimulator sim;
};

}  // namespace

TEST_F(Ortho2DCanvasTest, HomeFitsTheSceneMirroredWithSquarePixels)
{
    const SBox g = square();
    ASSERT_FALSE(g.empty());
    // The window is 1.5 bound radii (50 sqrt 2) high: the square takes 100 of its
    // 106 units...
    EXPECT_NEAR(g.height(), 200 * 100 / (1.5 * 70.71), 4);
    // ...and as many pixels across on a canvas that is not square.
    EXPECT_NEAR(g.width(), g.height(), 2);
    // The square is centred on the origin, so it lands at the centre (150, 100) of the 300 x 200
    // canvas.
    EXPECT_NEAR(g.centreX(), 150, 2);
    EXPECT_NEAR(g.centreY(), 100, 2);
    // Larger scene x lies further left; larger y further up.
    const SBox m = marker();
    ASSERT_FALSE(m.empty());
    // The marker lies at scene x 20 to 30, right of the origin, yet appears left of the square's
    // centre, which shows the mirroring; a smaller pixel y is higher on screen.
    EXPECT_LT(m.centreX(), g.centreX());
    EXPECT_LT(m.centreY(), g.centreY());
    gui::test::savePng(gui::test::grabFrame(canvas).get(), "ortho_home.png");
}

TEST_F(Ortho2DCanvasTest, ARightDragMovesThePictureWithThePointer)
{
    const SBox before = marker();
    ASSERT_FALSE(before.empty());
    drag(wxMOUSE_BTN_RIGHT, {100, 100}, {140, 80});
    const SBox after = marker();
    ASSERT_FALSE(after.empty());
    // A 40 pixel move right and 20 up shifts the marker by the same pixels, so panning maps one to
    // one.
    EXPECT_NEAR(after.left - before.left, 40, 2);
    EXPECT_NEAR(after.top - before.top, -20, 2);
}

TEST_F(Ortho2DCanvasTest, NothingPansOutsideTheTrackballModeOrWithTheLeftButton)
{
    const SBox before = marker();
    // A left drag in the starting mode and a right drag in the object manipulation mode must both
    // leave the marker where it was.
    drag(wxMOUSE_BTN_LEFT, {100, 100}, {140, 80});
    CAppMode::getInstance()->setMode(CAppMode::MODE_OBJECT_MANIPULATION);
    drag(wxMOUSE_BTN_RIGHT, {100, 100}, {140, 80});
    const SBox after = marker();
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
}

TEST_F(Ortho2DCanvasTest, EachWheelStepZoomsByAFifth)
{
    const SBox before = square();
    // The manipulator compares a wheel step with the press before it.
    drag(wxMOUSE_BTN_RIGHT, {150, 100}, {150, 100});
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.SetPosition(wxPoint(150, 100));
    // One notch: a rotation of 120 with a delta of 120 is a single step.
    wheel.m_wheelRotation = 120;
    wheel.m_wheelDelta = 120;
    wheel.SetEventObject(canvas);
    canvas->GetEventHandler()->ProcessEvent(wheel);
    const SBox out = square();
    // Rolling up shrinks the square by 1.2; for example 189 pixels become about 157.
    EXPECT_NEAR(out.width(), before.width() / 1.2, 2);
    wheel.m_wheelRotation = -120;
    canvas->GetEventHandler()->ProcessEvent(wheel);
    const SBox back = square();
    // Rolling down enlarges by 1 / 0.8 = 1.25, so the square does not return to its start but ends
    // near 1.042 times it.
    EXPECT_NEAR(back.width(), before.width() / 1.2 / 0.8, 2);
}

TEST_F(Ortho2DCanvasTest, SetSceneWithoutHomeKeepsTheViewAndNullChangesNothing)
{
    drag(wxMOUSE_BTN_RIGHT, {100, 100}, {140, 100});
    const SBox panned = marker();
    // A null scene is ignored, and the viewer keeps the scene it had.
    canvas->setScene(nullptr, true);
    EXPECT_EQ(canvas->getViewer()->getSceneData(), scene.get());
    // A shallow copy holds the same children, so the picture is the same and only the view could
    // change it.
    osg::ref_ptr<osg::Group> copy = new osg::Group(*scene);
    canvas->setScene(copy.get(), false);
    EXPECT_EQ(canvas->getViewer()->getSceneData(), copy.get());
    // With false, the 40 pixel pan survives the scene change.
    EXPECT_EQ(marker().left, panned.left);
    canvas->homeView();
    // homeView undoes the earlier 40 pixel pan.
    EXPECT_NEAR(marker().left, panned.left - 40, 2);
}

TEST_F(Ortho2DCanvasTest, TheArrowKeysStepTheSlice)
{
    struct SSteps
    {
        std::vector<bool> steps;
        // Records true for each step up and false for each step down, in order.
        void onStep(bool up) { steps.push_back(up); }
    } steps;
    canvas->getOrthoManipulator()->getStepSignal().connect(&steps, &SSteps::onStep);
    canvas->SetFocus();
    // Key events reach the canvas only once it holds the focus.
    ASSERT_TRUE(gui::test::pumpUntil([&] { return wxWindow::FindFocus() == canvas; }));
    sim.Char(WXK_UP);
    sim.Char(WXK_DOWN);
    EXPECT_TRUE(tickUntil(canvas, [&] { return steps.steps.size() >= 2; }));
    EXPECT_EQ(steps.steps, (std::vector<bool>{true, false}));
}
