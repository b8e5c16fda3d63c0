/*
 * Checks that a canvas's viewer, graphics window and camera are gone once the canvas is, whether
 * the canvases die in any order, with their frame, or without ever having been shown. watch takes
 * observer_ptrs, which become invalid once their object is deleted, so each check reads their
 * validity after destruction. A shared scene with a reference count of 1 and no parents shows that
 * only the test's own ref_ptr still holds it. Further tests check that GL setup runs once, at the
 * first frame, and that teardown runs with the canvas's own context current. The last test checks
 * that the multi-threaded mode draws on another thread.
 */
#include "CanvasFixture.h"

#include "graph/canvas/Ortho2DCanvas.h"
#include "graph/canvas/VolumeRendererWindow.h"

#include <osg/observer_ptr>

#include <algorithm>
#include <thread>

// Last: Xlib's macros clash with the headers above.
#include <GL/glx.h>

using gui::test::isColour;
using scene::test::CanvasFixture;
using scene::test::makeFacingRectangle;
using scene::test::makeRectangle;

namespace
{
const osg::Vec4 RED(1, 0, 0, 1);

//! What must be gone once a canvas is.
struct SWatch
{
    // observer_ptrs do not keep their objects alive; they only report whether the objects still
    // exist.
    osg::observer_ptr<osgViewer::Viewer> viewer;
    osg::observer_ptr<osg::GraphicsContext> window;
    osg::observer_ptr<osg::Camera> camera;
};

SWatch watch(OSGwxCanvas* canvas)
{
    // Must be taken while the canvas is alive and after its first frame.
    return {canvas->getViewer(), canvas->getGraphicsWindow(), canvas->getViewer()->getCamera()};
}

class CanvasLifetimeTest : public CanvasFixture
{
};

}  // namespace

TEST_F(CanvasLifetimeTest, DestroyingCanvasesInAnyOrderLeavesNothingAlive)
{
    // next_permutation walks all six orders of the three canvases, and each order builds its own
    // frame.
    std::vector<int> order{0, 1, 2};
    do
    {
        wxFrame* own = new wxFrame(nullptr, wxID_ANY, "Lifetime", wxPoint(20, 20));
        auto* box = new wxBoxSizer(wxHORIZONTAL);
        own->SetSizer(box);
        std::vector<OSGwxCanvas*> made{
            new OSGwxCanvas(own, wxID_ANY, wxDefaultPosition, wxSize(100, 80)),
            new OSGwxOrtho2DCanvas(own, wxID_ANY, wxDefaultPosition, wxSize(100, 80)),
            new CVolumeRendererWindow(own, wxID_ANY, wxDefaultPosition, wxSize(100, 80))};
        for (OSGwxCanvas* c : made) box->Add(c, 0, wxALL, 2);
        box->Fit(own);
        ASSERT_TRUE(gui::test::showAndWait(own));

        // One scene shared by all three, kept alive here.
        osg::ref_ptr<osg::Group> scene = new osg::Group;
        scene->addChild(makeFacingRectangle(-1, -1, 1, 1, 0, RED).get());
        std::vector<SWatch> watches;
        for (OSGwxCanvas* c : made)
        {
            // The orthographic canvas takes a second argument to setScene; the other two take the
            // scene alone.
            if (auto* ortho = dynamic_cast<OSGwxOrtho2DCanvas*>(c))
                ortho->setScene(scene.get(), true);
            else
                c->setScene(scene.get());
            // Each canvas draws once before its objects are watched.
            ASSERT_TRUE(gui::test::pumpUntil([c] { return c->redrawIfRequested(); }));
            watches.push_back(watch(c));
        }

        for (int i : order)
        {
            // Destroy is deferred, so a short pump lets the deletion run before the observers are
            // checked.
            made[i]->Destroy();
            gui::test::pumpFor(10);
            EXPECT_FALSE(watches[i].viewer.valid()) << i;
            EXPECT_FALSE(watches[i].window.valid()) << i;
            EXPECT_FALSE(watches[i].camera.valid()) << i;
        }
        // Once all three are gone, no camera is a parent of the scene and only the local ref_ptr
        // holds it.
        EXPECT_EQ(scene->referenceCount(), 1);
        EXPECT_EQ(scene->getNumParents(), 0u);
        gui::test::destroyAndPump(own);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(CanvasLifetimeTest, DestroyingTheFrameTakesItsCanvasesAlong)
{
    OSGwxCanvas* a = add<OSGwxCanvas>(100, 80);
    OSGwxOrtho2DCanvas* b = add<OSGwxOrtho2DCanvas>(100, 80);
    CVolumeRendererWindow* c = add<CVolumeRendererWindow>(100, 80);
    ASSERT_TRUE(show());
    osg::ref_ptr<osg::Node> scene = makeRectangle(-1, -1, 1, 1, 0, RED);
    a->setScene(scene.get());
    b->setScene(scene.get(), true);
    c->setScene(scene.get());
    for (OSGwxCanvas* x : canvases) ASSERT_TRUE(drawNow(x));
    const std::vector<SWatch> watches{watch(a), watch(b), watch(c)};
    // Destroying the frame destroys its child canvases. frame is cleared afterwards so TearDown
    // does not destroy it a second time.
    gui::test::destroyAndPump(frame);
    frame = nullptr;
    for (const SWatch& w : watches)
    {
        EXPECT_FALSE(w.viewer.valid());
        EXPECT_FALSE(w.window.valid());
    }
    EXPECT_EQ(scene->referenceCount(), 1);
}

TEST_F(CanvasLifetimeTest, ANeverShownCanvasGoesQuietly)
{
    // Both canvases belong to a frame that is never shown.
    OSGwxCanvas* hidden = new OSGwxCanvas(frame, wxID_ANY, wxDefaultPosition, wxSize(50, 50));
    CVolumeRendererWindow* hidden3d =
        new CVolumeRendererWindow(frame, wxID_ANY, wxDefaultPosition, wxSize(50, 50));
    const SWatch w = watch(hidden);
    // A canvas that was never shown draws nothing and cannot render to an image.
    EXPECT_FALSE(hidden->redrawIfRequested());
    osg::ref_ptr<osg::Image> image = new osg::Image;
    EXPECT_FALSE(hidden->renderToImage(image.get(), 100, true));
    // Deleted directly, without Destroy; the viewer must still go.
    delete hidden;
    delete hidden3d;
    EXPECT_FALSE(w.viewer.valid());
}

namespace
{
//! Records where its GL work ran: at the first frame and while going away.
class CContextProbe : public OSGwxCanvas
{
public:
    using OSGwxCanvas::OSGwxCanvas;
    // Runs teardown work through withContext, which reports whether the work ran. Inside it
    // records whether a context was current on the canvas's own window. The results are kept in
    // statics because the object no longer exists when the test checks them.
    ~CContextProbe() override
    {
        const unsigned long own = GetXWindow();
        const bool ran = withContext(
            [&]
            {
                s_teardownOnOwnWindow = glXGetCurrentContext() != nullptr &&
                                        glXGetCurrentDrawable() == own &&
                                        glGetString(GL_VERSION) != nullptr;
            });
        s_teardownRan = ran;
        // Nothing stays current after it.
        s_currentAfter = glXGetCurrentContext() != nullptr;
    }

    int inits = 0;
    bool initHadContext = false;
    static bool s_teardownRan, s_teardownOnOwnWindow, s_currentAfter;

protected:
    // Counts setup calls and notes whether GL was current on this canvas's own window during
    // setup.
    void initGL() override
    {
        ++inits;
        initHadContext =
            glGetString(GL_VERSION) != nullptr && glXGetCurrentDrawable() == GetXWindow();
    }
};
bool CContextProbe::s_teardownRan = false;
bool CContextProbe::s_teardownOnOwnWindow = false;
// Starts as true, so a destructor that never runs fails the check.
bool CContextProbe::s_currentAfter = true;
}  // namespace

TEST_F(CanvasLifetimeTest, GlSetUpRunsOnceAtTheFirstFrameAndTearDownWithTheOwnContext)
{
    CContextProbe* probe = add<CContextProbe>(120, 90);
    OSGwxCanvas* other = add<OSGwxCanvas>(120, 90);
    ASSERT_TRUE(show());
    EXPECT_EQ(probe->inits, 0);  // nothing before a frame, though shown
    // The other canvas draws first, so the probe's own first frame must still be the one that runs
    // its setup.
    ASSERT_TRUE(drawNow(other));
    ASSERT_TRUE(drawNow(probe));
    ASSERT_TRUE(drawNow(probe));
    // Two frames, one setup.
    EXPECT_EQ(probe->inits, 1);
    EXPECT_TRUE(probe->initHadContext);

    // Another canvas drew last: the probe's teardown must still use its own window.
    ASSERT_TRUE(drawNow(other));
    gui::test::destroyAndPump(frame);
    frame = nullptr;
    EXPECT_TRUE(CContextProbe::s_teardownRan);
    EXPECT_TRUE(CContextProbe::s_teardownOnOwnWindow);
    EXPECT_FALSE(CContextProbe::s_currentAfter);
}

TEST_F(CanvasLifetimeTest, TheMultiThreadedFrameModeDrawsOnItsOwnThread)
{
    OSGwxCanvas* canvas = add<OSGwxCanvas>(200, 150);
    ASSERT_TRUE(show());
    canvas->setBackgroundColour(osg::Vec4(0, 0, 1, 1));
    canvas->setScene(makeFacingRectangle(-1, -1, 1, 1, 0, RED).get());
    // setMultiThreaded returns whether the switch succeeded.
    ASSERT_TRUE(canvas->setMultiThreaded());
    EXPECT_TRUE(canvas->isMultiThreaded());

    // Stores the thread that ran the last pre-draw; the field is mutable because the callback is
    // const.
    struct CThreadProbe : osg::Camera::DrawCallback
    {
        mutable std::thread::id thread;
        void operator()(osg::RenderInfo&) const override { thread = std::this_thread::get_id(); }
    };
    osg::ref_ptr<CThreadProbe> probe = new CThreadProbe;
    canvas->getViewer()->getCamera()->setPreDrawCallback(probe.get());
    for (int i = 0; i < 3; ++i)
    {
        osg::ref_ptr<osg::Image> image = gui::test::grabFrame(canvas);
        ASSERT_TRUE(image.valid());
        EXPECT_TRUE(isColour(gui::test::pixelAt(image.get(), 100, 75), 255, 0, 0));
        EXPECT_TRUE(isColour(gui::test::pixelAt(image.get(), 3, 3), 0, 0, 255));
    }
    // A non-default id shows that the callback ran at all; the next check shows it ran off the
    // test thread.
    EXPECT_NE(probe->thread, std::thread::id());
    EXPECT_NE(probe->thread, std::this_thread::get_id());

    // An off-screen image still works with the draw thread running.
    osg::ref_ptr<osg::Image> image = new osg::Image;
    // A width of 400 from the 200×150 window keeps the 4:3 shape, giving 300 rows, so 200,150 is
    // the image's centre.
    ASSERT_TRUE(canvas->renderToImage(image.get(), 400, true));
    EXPECT_EQ(image->t(), 300);
    EXPECT_TRUE(isColour(gui::test::pixelAt(image.get(), 200, 150), 255, 0, 0));
}
