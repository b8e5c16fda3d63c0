/*
 * Drives the trackball (osg::CSceneManipulator) and osgGA::OrthoManipulator with events from
 * CEventMaker, then checks the resulting camera, window and handle() answers. Every test registers
 * the storage entries and resets the app mode, because mode changes decide whether the
 * manipulators act at all. The version of the camera's storage entry shows how many moves were
 * stored. Trackball rotation is compared with the library's own projection; the ortho manipulator
 * is checked by its window bounds after home, wheel, drag and key events.
 */
#include "SceneTestSupport.h"

#include "data/storage/StorageIds.h"
#include "graph/scene/AppMode.h"
#include "graph/scene/CameraManipulators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using osgGA::GUIEventAdapter;
using scene::CAppMode;
using scene::test::CActionRecorder;
using scene::test::CEventMaker;

namespace
{
constexpr unsigned LEFT = GUIEventAdapter::LEFT_MOUSE_BUTTON;
constexpr unsigned MIDDLE = GUIEventAdapter::MIDDLE_MOUSE_BUTTON;
constexpr unsigned RIGHT = GUIEventAdapter::RIGHT_MOUSE_BUTTON;

//! Gives the test the library's trackball projection as the independent peer.
class CProbeTrackball : public osg::CSceneManipulator
{
public:
    // Forwards to the base class's protected trackball(), so the expected rotation comes from the
    // library and not from the code under test.
    void libraryTrackball(osg::Vec3d& axis, float& angle, float p1x, float p1y, float p2x,
                          float p2y)
    {
        trackball(axis, angle, p1x, p1y, p2x, p2y);
    }
};

class CameraManipulatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scene::test::registerStorageEntries();
        scene::test::resetAppMode();
    }
    void TearDown() override { scene::test::resetAppMode(); }

    // Returns the version of the SceneManipulator entry, which the tests expect to rise by one for
    // each camera change a manipulator stores.
    static int cameraMoves()
    {
        data::CDataStorage* storage = data::CDataStorage::getInstance();
        return storage->getEntry(data::Storage::SceneManipulator).entry->getVersion();
    }

    //! Feeds events in order; answers what each handle() returned.
    template <class M>
    std::vector<bool> feed(M& m, const std::vector<osg::ref_ptr<GUIEventAdapter>>& events)
    {
        // Collects one answer per event, in the order the events were fed.
        std::vector<bool> answers;
        for (const auto& e : events) answers.push_back(m.handle(*e, actions));
        return answers;
    }

    CActionRecorder actions;
};

//! A trackball looking down -z from distance d at the origin.
osg::ref_ptr<CProbeTrackball> makeTrackball(double distance)
{
    // Puts the eye at (0,0,distance) and the centre at the origin, with up along +y.
    osg::ref_ptr<CProbeTrackball> t = new CProbeTrackball;
    t->setTransformation(osg::Vec3d(0, 0, distance), osg::Vec3d(0, 0, 0), osg::Vec3d(0, 1, 0));
    return t;
}

}  // namespace

TEST_F(CameraManipulatorTest, TrackballMovesOnlyInTrackballMode)
{
    const CEventMaker ev(800, 600);
    // Each mode gets a fresh trackball; the press and the drag must both be refused and the matrix
    // must stay exactly as it was.
    for (int mode : {CAppMode::MODE_OBJECT_MANIPULATION, CAppMode::MODE_DENSITY_WINDOW,
                     CAppMode::MODE_IMPLANT_ADD})
    {
        CAppMode::getInstance()->setMode(mode);
        auto t = makeTrackball(100.0);
        const osg::Matrixd before = t->getMatrix();
        const auto answers = feed(*t, {ev.mouse(GUIEventAdapter::PUSH, 400, 300, LEFT, 1),
                                       ev.mouse(GUIEventAdapter::DRAG, 420, 310, LEFT)});
        EXPECT_EQ(answers, (std::vector<bool>{false, false})) << mode;
        EXPECT_EQ(t->getMatrix(), before) << mode;
    }
}

TEST_F(CameraManipulatorTest, TrackballRightDragPansAlongTheCameraAxis)
{
    const CEventMaker ev(800, 600);
    auto t = makeTrackball(100.0);
    const int moves = cameraMoves();
    feed(*t, {ev.mouse(GUIEventAdapter::PUSH, 400, 300, RIGHT, 3),
              ev.mouse(GUIEventAdapter::DRAG, 410, 300, RIGHT)});
    // 10 pixels x 0.005 x (-0.3 x 0.5 x 100).
    EXPECT_NEAR(t->getCenter().x(), -0.75, 1e-6);
    EXPECT_NEAR(t->getCenter().y(), 0.0, 1e-9);
    // The pan stores exactly one camera change and asks for at least one redraw, without
    // continuous updates.
    EXPECT_EQ(cameraMoves(), moves + 1);
    EXPECT_GE(actions.redraws, 1);
    EXPECT_FALSE(actions.continuous);
}

TEST_F(CameraManipulatorTest, TrackballMiddleDragZoomsOrPushesThrough)
{
    {
        // The window is 401 pixels high, so normalized y moves 1/200 per pixel.
        const CEventMaker ev(800, 401);
        auto t = makeTrackball(100.0);
        // 100 pixels up: dy = 0.5, so k = 1.5; 0.5 normalized is not yet a jump.
        feed(*t, {ev.mouse(GUIEventAdapter::PUSH, 400, 250, MIDDLE, 2),
                  ev.mouse(GUIEventAdapter::DRAG, 400, 150, MIDDLE)});
        EXPECT_NEAR(t->getDistance(), 150.0, 1e-6);
    }
    {
        const CEventMaker ev(800, 1000);
        auto t = makeTrackball(100.0);
        // 200 pixels down: k = 0, so the centre moves forward by the distance instead.
        feed(*t, {ev.mouse(GUIEventAdapter::PUSH, 400, 400, LEFT | RIGHT, 1),
                  ev.mouse(GUIEventAdapter::DRAG, 400, 600, LEFT | RIGHT)});
        EXPECT_NEAR(t->getDistance(), 100.0, 1e-9);
        EXPECT_NEAR(t->getCenter().z(), -100.0, 1e-4);
    }
}

TEST_F(CameraManipulatorTest, TrackballRotatesByTwiceTheProjectedAngleWithTheWindowAspect)
{
    // Twice as wide as high: normalized y is halved before the projection. A
    // vertical drag must still rotate (an integer aspect of 0 would flatten it).
    const CEventMaker ev(800, 400);
    auto t = makeTrackball(100.0);
    const auto press = ev.mouse(GUIEventAdapter::PUSH, 400, 200, LEFT, 1);
    const auto drag = ev.mouse(GUIEventAdapter::DRAG, 400, 160, LEFT);
    feed(*t, {press, drag});

    auto peer = makeTrackball(100.0);
    osg::Vec3d axis;
    float angle = 0.0f;
    // The peer gets the same normalized positions, with y halved for the 800 by 400 window; the
    // expected rotation is twice its angle about its axis.
    peer->libraryTrackball(axis, angle, press->getXnormalized(), press->getYnormalized() * 0.5f,
                           drag->getXnormalized(), drag->getYnormalized() * 0.5f);
    ASSERT_GT(angle, 0.0f);
    const osg::Quat expected = osg::Quat(2.0 * angle, axis);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(t->getRotation()[i], expected[i], 1e-6) << i;
}

TEST_F(CameraManipulatorTest, TrackballWheelIgnoresAJumpThenZoomsStepByStep)
{
    const CEventMaker ev(800, 600);
    auto t = makeTrackball(100.0);
    const int moves = cameraMoves();
    // The first wheel event after a press and release is treated as a jump: it changes neither the
    // distance nor the stored camera.
    feed(*t, {ev.mouse(GUIEventAdapter::PUSH, 10, 10, LEFT, 1),
              ev.mouse(GUIEventAdapter::RELEASE, 10, 10, 0, 1),
              ev.scroll(GUIEventAdapter::SCROLL_UP, 700, 500)});
    EXPECT_NEAR(t->getDistance(), 100.0, 1e-9);
    EXPECT_EQ(cameraMoves(), moves);
    feed(*t, {ev.scroll(GUIEventAdapter::SCROLL_UP, 700, 500)});
    // Each wheel step changes the current distance by a tenth: up takes 100 to 110, then down
    // takes 110 to 99.
    EXPECT_NEAR(t->getDistance(), 110.0, 1e-9);
    feed(*t, {ev.scroll(GUIEventAdapter::SCROLL_DOWN, 700, 500)});
    EXPECT_NEAR(t->getDistance(), 99.0, 1e-9);
    EXPECT_EQ(cameraMoves(), moves + 2);
}

TEST_F(CameraManipulatorTest, TrackballSpaceGoesHomeOtherKeysPassOn)
{
    const CEventMaker ev(800, 600);
    auto t = makeTrackball(100.0);
    t->setHomePosition(osg::Vec3d(0, 0, 50), osg::Vec3d(0, 0, 0), osg::Vec3d(0, 1, 0), false);
    // An unknown key is passed on unanswered; space is taken and jumps to the home eye at distance
    // 50.
    EXPECT_FALSE(t->handle(*ev.key('A'), actions));
    EXPECT_NEAR(t->getDistance(), 100.0, 1e-9);
    EXPECT_TRUE(t->handle(*ev.key(' '), actions));
    EXPECT_NEAR(t->getDistance(), 50.0, 1e-9);
}

TEST_F(CameraManipulatorTest, TrackballIgnoresHandledEvents)
{
    const CEventMaker ev(800, 600);
    auto t = makeTrackball(100.0);
    auto press = ev.mouse(GUIEventAdapter::PUSH, 400, 300, RIGHT, 3);
    auto drag = ev.mouse(GUIEventAdapter::DRAG, 410, 300, RIGHT);
    drag->setHandled(true);
    // The press is still taken, but the drag already marked handled is answered false and leaves
    // the centre at the origin.
    EXPECT_EQ(feed(*t, {press, drag}), (std::vector<bool>{true, false}));
    EXPECT_EQ(t->getCenter(), osg::Vec3d(0, 0, 0));
}

namespace
{
struct SWindow
{
    // Holds the window bounds left, right, bottom and top, in the order getWindow fills them.
    double l, r, b, t;
};

SWindow windowOf(const osgGA::OrthoManipulator& m)
{
    SWindow w{};
    m.getWindow(w.l, w.r, w.b, w.t);
    return w;
}

// Makes a group with an initial bound and no children; the name lets a test pose as the normal
// scene.
osg::ref_ptr<osg::Group> nodeWithBound(const osg::Vec3& centre, float radius, const char* name = "")
{
    osg::ref_ptr<osg::Group> g = new osg::Group;
    g->setInitialBound(osg::BoundingSphere(centre, radius));
    g->setName(name);
    return g;
}

// Records each step signal: true for up, false for down.
struct SStepRecorder
{
    std::vector<bool> steps;
    void onStep(bool up) { steps.push_back(up); }
};
}  // namespace

TEST_F(CameraManipulatorTest, OrthoHomeFitsTheBoundMirrored)
{
    osg::ref_ptr<osgGA::OrthoManipulator> m = new osgGA::OrthoManipulator;
    m->setWindow(-1, 1, -1, 1);
    // The bound has centre (10,20) and radius 100. The window gets a half-width of 0.75 x 100 = 75
    // about the centre, with left and right swapped: l = 10 + 75 = 85, r = 10 - 75 = -65, b = 20 -
    // 75 = -55, t = 95.
    m->setNode(nodeWithBound(osg::Vec3(10, 20, 0), 100).get());
    m->home(0.0);
    const SWindow w = windowOf(*m);
    EXPECT_NEAR(w.l, 85.0, 1e-4);
    EXPECT_NEAR(w.r, -65.0, 1e-4);
    EXPECT_NEAR(w.b, -55.0, 1e-4);
    EXPECT_NEAR(w.t, 95.0, 1e-4);
    // Homing again gives the same window, not a second mirroring.
    m->home(0.0);
    EXPECT_NEAR(windowOf(*m).l, 85.0, 1e-4);
}

TEST_F(CameraManipulatorTest, OrthoHomeKeepsAspectButSquaresTheNormalScene)
{
    osg::ref_ptr<osgGA::OrthoManipulator> m = new osgGA::OrthoManipulator;
    m->setWindow(-2, 2, -1, 1);
    m->setNode(nodeWithBound(osg::Vec3(0, 0, 0), 100).get());
    m->home(0.0);
    // The window is twice as wide as it is high, so its width becomes 150 x 2 = 300.
    EXPECT_NEAR(std::fabs(windowOf(*m).r - windowOf(*m).l), 150.0 * 2.0, 1e-3);
    // A node named NormalScene gets a square 150 by 150 window, whatever the window's aspect.
    m->setNode(nodeWithBound(osg::Vec3(0, 0, 0), 100, "NormalScene").get());
    m->home(0.0);
    EXPECT_NEAR(std::fabs(windowOf(*m).r - windowOf(*m).l), 150.0, 1e-3);
    EXPECT_NEAR(windowOf(*m).t - windowOf(*m).b, 150.0, 1e-3);
}

TEST_F(CameraManipulatorTest, OrthoHomeWithoutABoundAndMatrixBeforeHomeAreSafe)
{
    osg::ref_ptr<osgGA::OrthoManipulator> m = new osgGA::OrthoManipulator;
    // Before any home the window is empty: the matrix must still be usable.
    const osg::Matrixd before = m->getInverseMatrix();
    EXPECT_FALSE(before.isNaN());
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_TRUE(std::isfinite(before(i, j)));

    // Homing without a node, and then with a node that has no bound, leaves the window as it was
    // set.
    m->home(0.0);  // no node
    m->setWindow(-5, 5, -4, 4);
    m->setNode(new osg::Group);  // empty: no bound
    m->home(0.0);
    const SWindow w = windowOf(*m);
    EXPECT_EQ(w.l, -5.0);
    EXPECT_EQ(w.r, 5.0);
    EXPECT_EQ(w.b, -4.0);
    EXPECT_EQ(w.t, 4.0);
}

TEST_F(CameraManipulatorTest, OrthoWheelZoomsByAFifthAboutTheCentreAfterAPress)
{
    const CEventMaker ev(400, 400);
    osg::ref_ptr<osgGA::OrthoManipulator> m = new osgGA::OrthoManipulator;
    m->setWindow(0, 10, 0, 10);
    // A wheel event with no earlier press is answered but does not zoom.
    EXPECT_TRUE(m->handle(*ev.scroll(GUIEventAdapter::SCROLL_UP, 200, 200), actions));
    EXPECT_EQ(windowOf(*m).r, 10.0);  // nothing to compare the first event with

    feed(*m, {ev.mouse(GUIEventAdapter::PUSH, 200, 200, LEFT, 1),
              ev.scroll(GUIEventAdapter::SCROLL_UP, 200, 200)});
    // Scrolling up widens 0..10 by a fifth of its width about the centre 5, giving -1..11.
    SWindow w = windowOf(*m);
    EXPECT_NEAR(w.l, -1.0, 1e-9);
    EXPECT_NEAR(w.r, 11.0, 1e-9);
    EXPECT_NEAR(w.t, 11.0, 1e-9);
    feed(*m, {ev.scroll(GUIEventAdapter::SCROLL_DOWN, 200, 200)});
    w = windowOf(*m);
    // Scrolling down shrinks the 12-wide window by a fifth to 9.6, still centred on 5.
    EXPECT_NEAR(w.r - w.l, 12.0 * 0.8, 1e-9);
    EXPECT_NEAR(0.5 * (w.l + w.r), 5.0, 1e-9);
}

TEST_F(CameraManipulatorTest, OrthoPansWithTheRightButtonOnly)
{
    // The window is 401 pixels wide, so x 0 and x 400 normalize to -1 and +1.
    const CEventMaker ev(401, 401);
    osg::ref_ptr<osgGA::OrthoManipulator> m = new osgGA::OrthoManipulator;
    m->setWindow(0, 10, 0, 10);
    feed(*m, {ev.mouse(GUIEventAdapter::PUSH, 0, 200, LEFT, 1),
              ev.mouse(GUIEventAdapter::DRAG, 400, 200, LEFT)});
    // A left drag leaves the window where it was.
    EXPECT_EQ(windowOf(*m).l, 0.0);

    // Across the whole width (normalized step 2): the window moves by its width.
    feed(*m, {ev.mouse(GUIEventAdapter::PUSH, 0, 200, RIGHT, 3),
              ev.mouse(GUIEventAdapter::DRAG, 400, 200, RIGHT)});
    SWindow w = windowOf(*m);
    // A drag across the whole width moves the window the opposite way by its width, from 0..10 to
    // -10..0.
    EXPECT_NEAR(w.l, -10.0, 1e-6);
    EXPECT_NEAR(w.r, 0.0, 1e-6);
    // Up by a quarter of the height: the window moves down by a quarter of its own.
    feed(*m, {ev.mouse(GUIEventAdapter::DRAG, 400, 100, RIGHT)});
    w = windowOf(*m);
    EXPECT_NEAR(w.b, -2.5, 1e-6);
    EXPECT_NEAR(w.t, 7.5, 1e-6);
}

TEST_F(CameraManipulatorTest, OrthoMiddleDragZoomsOutWhenMovingUp)
{
    const CEventMaker ev(401, 401);
    osg::ref_ptr<osgGA::OrthoManipulator> m = new osgGA::OrthoManipulator;
    m->setWindow(0, 10, 0, 10);
    feed(*m, {ev.mouse(GUIEventAdapter::PUSH, 200, 200, MIDDLE, 2),
              ev.mouse(GUIEventAdapter::DRAG, 200, 100, MIDDLE)});
    const SWindow w = windowOf(*m);
    // A drag up by 100 of 400 pixels (0.5 normalized) widens the window from 10 to 15 about the
    // same centre 5.
    EXPECT_NEAR(w.r - w.l, 15.0, 1e-5);
    EXPECT_NEAR(0.5 * (w.l + w.r), 5.0, 1e-9);
}

TEST_F(CameraManipulatorTest, OrthoArrowsStepAndSpaceOnlyForgets)
{
    const CEventMaker ev(400, 400);
    osg::ref_ptr<osgGA::OrthoManipulator> m = new osgGA::OrthoManipulator;
    // KEY_UP is answered even before anyone listens for steps.
    EXPECT_TRUE(m->handle(*ev.key(osgGA::OrthoManipulator::KEY_UP), actions));
    SStepRecorder steps;
    m->getStepSignal().connect(&steps, &SStepRecorder::onStep);
    EXPECT_TRUE(m->handle(*ev.key(osgGA::OrthoManipulator::KEY_UP), actions));
    EXPECT_TRUE(m->handle(*ev.key(osgGA::OrthoManipulator::KEY_DOWN), actions));
    // With the recorder connected, up then down give true, then false.
    EXPECT_EQ(steps.steps, (std::vector<bool>{true, false}));

    m->setWindow(0, 10, 0, 10);
    feed(*m, {ev.mouse(GUIEventAdapter::PUSH, 200, 200, RIGHT, 3)});
    EXPECT_TRUE(m->handle(*ev.key(' '), actions));
    // The press was forgotten: a drag now has nothing to compare with.
    feed(*m, {ev.mouse(GUIEventAdapter::DRAG, 300, 200, RIGHT)});
    EXPECT_EQ(windowOf(*m).l, 0.0);
    // Other keys are passed on unanswered.
    EXPECT_FALSE(m->handle(*ev.key('A'), actions));
}

TEST_F(CameraManipulatorTest, OrthoIgnoresEverythingOutsideTrackballMode)
{
    const CEventMaker ev(400, 400);
    osg::ref_ptr<osgGA::OrthoManipulator> m = new osgGA::OrthoManipulator;
    m->setWindow(0, 10, 0, 10);
    SStepRecorder steps;
    m->getStepSignal().connect(&steps, &SStepRecorder::onStep);
    // In object manipulation mode the press, the drag and the arrow key are all passed on; the
    // window stays and no step fires.
    CAppMode::getInstance()->setMode(CAppMode::MODE_OBJECT_MANIPULATION);
    const auto answers = feed(*m, {ev.mouse(GUIEventAdapter::PUSH, 200, 200, RIGHT, 3),
                                   ev.mouse(GUIEventAdapter::DRAG, 300, 200, RIGHT),
                                   ev.key(osgGA::OrthoManipulator::KEY_UP)});
    EXPECT_EQ(answers, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(windowOf(*m).l, 0.0);
    EXPECT_TRUE(steps.steps.empty());
}

TEST_F(CameraManipulatorTest, OrthoReleaseWithAButtonHeldRestartsTheDrag)
{
    const CEventMaker ev(401, 401);
    osg::ref_ptr<osgGA::OrthoManipulator> m = new osgGA::OrthoManipulator;
    m->setWindow(0, 10, 0, 10);
    // A press with left and right held, then a release that still reports right held: both are
    // taken, and the drag restarts from x 100.
    const auto answers = feed(*m, {ev.mouse(GUIEventAdapter::PUSH, 100, 200, LEFT | RIGHT, 1),
                                   ev.mouse(GUIEventAdapter::RELEASE, 100, 200, RIGHT, 1),
                                   ev.mouse(GUIEventAdapter::DRAG, 300, 200, RIGHT),
                                   ev.mouse(GUIEventAdapter::RELEASE, 300, 200, 0, 3)});
    // The drag to 300 is answered, and the final release with no button held is not. The drag
    // covers 200 of 400 pixels, which is 1 normalized, or half the width of 10, so l moves from 0
    // to -5.
    EXPECT_EQ(answers, (std::vector<bool>{true, true, true, false}));
    // Only the drag after the release moved the window: half its width.
    EXPECT_NEAR(windowOf(*m).l, -5.0, 1e-6);
}
