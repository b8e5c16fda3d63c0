/*
 * Checks when an OSGwxCanvas draws and what it draws. A frame comes on request, at most once per
 * tick, and on the forced ticks of a counter shared by all canvases, but not while the canvas is
 * hidden or another thread holds its graphics window. Other tests check the output: the depth
 * buffer, the sizes given by renderToImage, and the window's clear colour outside the viewport.
 * They also check that the cursor and storage-driven scene updates follow shared state.
 * nextTickForced mirrors the forcing rule, so tests can predict whether the next unrequested tick
 * draws.
 */
#include "CanvasFixture.h"

#include "graph/scene/AppMode.h"
#include "graph/scene/ObjectObserverOSG.h"

#include "data/document/SmallObjects.h"
#include "data/storage/StorageIds.h"
#include "graph/scene/SceneTestSupport.h"

#include <osg/observer_ptr>

#include <future>
#include <thread>

using gui::test::isColour;
using osgGA::GUIEventAdapter;
using scene::CAppMode;
using scene::test::CanvasFixture;
using scene::test::CEventRecorder;
using scene::test::makeFacingRectangle;

namespace
{
using scene::test::RED;
using scene::test::GREEN;
const osg::Vec4 BLUE(0, 0, 1, 1);

//! Whether the next tick of any shown canvas is a forced redraw.
bool nextTickForced() { return (OSGwxCanvas::getRedrawTickCount() + 1) % 10 == 0; }

class CanvasTest : public CanvasFixture
{
};

}  // namespace

TEST_F(CanvasTest, DrawsOnlyOnRequestAndAtMostOncePerTick)
{
    OSGwxCanvas* canvas = add<OSGwxCanvas>(160, 120);
    ASSERT_TRUE(show());
    EXPECT_TRUE(drawNow(canvas));

    // With no request, a tick draws only when forced and then adds exactly one frame; 25 ticks
    // include at least two forced ones.
    for (int tick = 0; tick < 25; ++tick)
    {
        const bool forced = nextTickForced();
        const unsigned frames = canvas->getFrameCount();
        EXPECT_EQ(canvas->redrawIfRequested(), forced) << tick;
        EXPECT_EQ(canvas->getFrameCount(), frames + (forced ? 1u : 0u));
    }

    // Any number of requests between two ticks give one frame.
    canvas->requestRedraw();
    canvas->requestRedraw();
    const unsigned frames = canvas->getFrameCount();
    EXPECT_TRUE(canvas->redrawIfRequested());
    // Once the request has been used, the next tick draws only if it is forced, so the frame count
    // grows by one or two.
    if (!nextTickForced())
    {
        EXPECT_FALSE(canvas->redrawIfRequested());
    }
    EXPECT_LE(canvas->getFrameCount(), frames + 2);
    EXPECT_GE(canvas->getFrameCount(), frames + 1);
}

TEST_F(CanvasTest, RefreshRequestsARedrawThroughThePaintEvent)
{
    OSGwxCanvas* canvas = add<OSGwxCanvas>(160, 120);
    ASSERT_TRUE(show());
    ASSERT_TRUE(drawNow(canvas));
    ASSERT_FALSE(canvas->isRedrawRequested());
    // Refresh leads to a paint event, whose handler sets the redraw request rather than drawing.
    canvas->Refresh(false);
    EXPECT_TRUE(gui::test::pumpUntil([canvas] { return canvas->isRedrawRequested(); }));
}

TEST_F(CanvasTest, AHiddenCanvasNeitherDrawsNorCountsTicks)
{
    OSGwxCanvas* shown = add<OSGwxCanvas>(120, 90);
    OSGwxCanvas* hidden = add<OSGwxCanvas>(120, 90);
    ASSERT_TRUE(show());
    ASSERT_TRUE(drawNow(hidden));
    hidden->Hide();
    gui::test::pumpUntil([hidden] { return !hidden->IsShownOnScreen(); });

    hidden->requestRedraw();
    const unsigned ticks = OSGwxCanvas::getRedrawTickCount();
    const unsigned frames = hidden->getFrameCount();
    // Twenty ticks neither draw nor advance the shared counter, and the request stays pending.
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(hidden->redrawIfRequested());
    EXPECT_EQ(OSGwxCanvas::getRedrawTickCount(), ticks);
    EXPECT_EQ(hidden->getFrameCount(), frames);
    EXPECT_TRUE(hidden->isRedrawRequested());
    // Its graphics window refuses the context while it is off screen.
    EXPECT_FALSE(hidden->getGraphicsWindow()->makeCurrent());

    // Once shown again, the pending request is drawn.
    hidden->Show();
    EXPECT_TRUE(tickUntil(hidden, [&] { return hidden->getFrameCount() > frames; }));
    (void)shown;
}

TEST_F(CanvasTest, SixCanvasesForceEverySecondOneOnEveryFifthTick)
{
    std::vector<OSGwxCanvas*> six;
    for (int i = 0; i < 6; ++i) six.push_back(add<OSGwxCanvas>(60, 60));
    ASSERT_TRUE(show());
    for (OSGwxCanvas* c : six) ASSERT_TRUE(drawNow(c));
    // Line the shared counter up on a multiple of ten with the first canvas.
    while (OSGwxCanvas::getRedrawTickCount() % 10 != 0) six[0]->redrawIfRequested();

    std::vector<int> draws(6, 0);
    for (int tick = 0; tick < 10; ++tick)
        for (int i = 0; i < 6; ++i)
            if (six[i]->redrawIfRequested()) ++draws[i];
    // From a multiple of ten, the forced calls are the 10th, 20th, up to the 60th. With six
    // canvases per tick, calls 10, 40 and 30, 60 fall on canvas 3 and 5, and calls 20 and 50 on
    // canvas 1, so each odd canvas draws twice.
    EXPECT_EQ(draws, (std::vector<int>{0, 2, 0, 2, 0, 2}));
}

TEST_F(CanvasTest, AContextHeldByAnotherThreadSkipsTheFrameAndKeepsTheRequest)
{
    OSGwxCanvas* canvas = add<OSGwxCanvas>(120, 90);
    ASSERT_TRUE(show());
    ASSERT_TRUE(drawNow(canvas));

    // locked tells the main thread that the holder has the lock; release tells the holder to let
    // go.
    std::promise<void> locked, release;
    std::thread holder(
        [&]
        {
            canvas->getGraphicsWindow()->lock();
            locked.set_value();
            release.get_future().wait();
            canvas->getGraphicsWindow()->unlock();
        });
    locked.get_future().wait();
    canvas->requestRedraw();
    const unsigned frames = canvas->getFrameCount();
    // The frame is skipped, the request kept and no frame counted.
    EXPECT_FALSE(canvas->redrawIfRequested());
    EXPECT_TRUE(canvas->isRedrawRequested());
    EXPECT_EQ(canvas->getFrameCount(), frames);
    release.set_value();
    holder.join();
    // With the lock released, the kept request draws one frame.
    EXPECT_TRUE(canvas->redrawIfRequested());
    EXPECT_EQ(canvas->getFrameCount(), frames + 1);
}

TEST_F(CanvasTest, TheWindowHasADepthBufferThatHidesFartherGeometry)
{
    OSGwxCanvas* canvas = add<OSGwxCanvas>(200, 150);
    ASSERT_TRUE(show());
    // The far red rectangle is drawn after the near green one: only the depth
    // test keeps it behind.
    osg::ref_ptr<osg::Group> scene = new osg::Group;
    osg::ref_ptr<osg::Geode> nearer = makeFacingRectangle(-1, -1, 1, 1, -0.5f, GREEN);
    osg::ref_ptr<osg::Geode> farther = makeFacingRectangle(-1, -1, 1, 1, 0.5f, RED);
    // The near green rectangle goes in bin 1 and the far red one in bin 2, so red is drawn later
    // and only the depth test hides it.
    nearer->getOrCreateStateSet()->setRenderBinDetails(1, "RenderBin");
    farther->getOrCreateStateSet()->setRenderBinDetails(2, "RenderBin");
    scene->addChild(nearer.get());
    scene->addChild(farther.get());
    canvas->setScene(scene.get());

    // Reads the depth bits while the context is current during drawing; -1 means the callback
    // never ran.
    struct CDepthBits : osg::Camera::DrawCallback
    {
        mutable int bits = -1;
        void operator()(osg::RenderInfo&) const override { glGetIntegerv(GL_DEPTH_BITS, &bits); }
    };
    osg::ref_ptr<CDepthBits> depth = new CDepthBits;
    canvas->getViewer()->getCamera()->setPostDrawCallback(depth.get());
    osg::ref_ptr<osg::Image> image = gui::test::grabFrame(canvas);
    ASSERT_TRUE(image.valid());
    EXPECT_GE(depth->bits, 24);
    EXPECT_TRUE(isColour(gui::test::pixelAt(image.get(), 100, 75), 0, 255, 0));
}

TEST_F(CanvasTest, RenderToImageGivesTheRequestedSizeAndTheScene)
{
    OSGwxCanvas* canvas = add<OSGwxCanvas>(320, 240);
    ASSERT_TRUE(show());
    canvas->setBackgroundColour(BLUE);
    canvas->setScene(makeFacingRectangle(-1, -1, 1, 1, 0, RED).get());
    ASSERT_TRUE(drawNow(canvas));
    // Saved to check that rendering to an image leaves the view as it was.
    const osg::Matrixd view = canvas->getViewer()->getCamera()->getViewMatrix();

    struct SCase
    {
        int width;
        bool useWidth;
        int w, h;
    };
    // A width of 0, or a width that is not to be used, keeps the window's 320×240. A used width of
    // 1000 keeps the 4:3 shape: 1000×240/320 gives 750.
    for (const SCase& c : {SCase{0, false, 320, 240}, SCase{0, true, 320, 240},
                           SCase{1000, false, 320, 240}, SCase{1000, true, 1000, 750}})
    {
        osg::ref_ptr<osg::Image> image = new osg::Image;
        ASSERT_TRUE(canvas->renderToImage(image.get(), c.width, c.useWidth)) << c.width;
        ASSERT_EQ(image->s(), c.w);
        ASSERT_EQ(image->t(), c.h);
        EXPECT_EQ(image->getPixelFormat(), static_cast<GLenum>(GL_RGB));
        EXPECT_TRUE(isColour(gui::test::pixelAt(image.get(), c.w / 2, c.h / 2), 255, 0, 0));
        EXPECT_TRUE(isColour(gui::test::pixelAt(image.get(), 2, 2), 0, 0, 255));
        // Only the largest image is saved to a file.
        if (c.width == 1000 && c.useWidth) gui::test::savePng(image.get(), "render_to_image.png");
    }
    // The view is back as it was, and the window shows the scene again.
    EXPECT_EQ(canvas->getViewer()->getCamera()->getViewMatrix(), view);
    osg::ref_ptr<osg::Image> shown = gui::test::grabFrame(canvas);
    ASSERT_TRUE(shown.valid());
    EXPECT_TRUE(isColour(gui::test::pixelAt(shown.get(), 160, 120), 255, 0, 0));
}

TEST_F(CanvasTest, CursorFollowsTheApplicationMode)
{
    OSGwxCanvas* canvas = add<OSGwxCanvas>(80, 60);
    struct SCase
    {
        int mode;
        wxStockCursor cursor;
    };
    CAppMode* mode = CAppMode::getInstance();
    for (const SCase& c :
         {SCase{CAppMode::MODE_OBJECT_MANIPULATION, wxCURSOR_HAND},
          SCase{CAppMode::MODE_DENSITY_WINDOW, wxCURSOR_SIZING},
          SCase{CAppMode::COMMAND_BEST_FIT, wxCURSOR_MAGNIFIER},
          SCase{CAppMode::COMMAND_PICK_SLICE_POINT, wxCURSOR_PENCIL},
          SCase{CAppMode::MODE_DISTANCE_MEASUREMENT, wxCURSOR_PENCIL},
          SCase{CAppMode::MODE_RESERVED_DRAWING, wxCURSOR_PENCIL},
          SCase{CAppMode::MODE_STROKE_DRAWING, wxCURSOR_PENCIL},
          SCase{CAppMode::MODE_IMPLANT_INFO, wxCURSOR_PENCIL},
          SCase{CAppMode::MODE_SEGMENTATION_STROKE, wxCURSOR_NONE}, SCase{12345, wxCURSOR_NONE},
          SCase{CAppMode::MODE_TRACKBALL, wxCURSOR_ARROW}})
    {
        // A value outside the listed modes gets no cursor.
        mode->setMode(c.mode);
        EXPECT_EQ(canvas->getModeCursor(), c.cursor) << c.mode;
    }
}

namespace
{
//! A node of the scene that follows the application settings entry.
class CSettingsNode : public osg::Group, public scene::CObjectObserverOSG<data::CAppSettings>
{
public:
    // Listens to the settings entry in storage and, through its update callback, updates the given
    // canvas.
    explicit CSettingsNode(OSGwxCanvas* canvas)
    {
        data::CDataStorage::getInstance()->connect(data::Storage::AppSettings, this);
        installUpdateCallback(this);
        setCanvas(canvas);
    }
    // Counts each time the scene is updated from storage.
    void updateFromStorage() override { ++updates; }
    int updates = 0;
};
}  // namespace

TEST_F(CanvasTest, AStorageChangeRepaintsAndRebuildsInTheNextFrameOnly)
{
    OSGwxCanvas* canvas = add<OSGwxCanvas>(120, 90);
    ASSERT_TRUE(show());
    osg::ref_ptr<CSettingsNode> node = new CSettingsNode(canvas);
    canvas->setScene(node.get());
    ASSERT_TRUE(drawNow(canvas));
    // The first frame updates the node once.
    EXPECT_EQ(node->updates, 1);
    // A forced tick still due is used up now, so the next draw can only come from a request.
    if (nextTickForced()) canvas->redrawIfRequested();
    EXPECT_FALSE(canvas->isRedrawRequested());

    data::CDataStorage* storage = data::CDataStorage::getInstance();
    // Two invalidations before a tick must lead to one request and a single update, not one per
    // invalidation.
    storage->invalidate(storage->getEntry(data::Storage::AppSettings).entry, 0);
    storage->invalidate(storage->getEntry(data::Storage::AppSettings).entry, 8);
    EXPECT_TRUE(canvas->isRedrawRequested());
    // The node has not been updated yet; that happens in the frame.
    EXPECT_EQ(node->updates, 1);
    EXPECT_TRUE(canvas->redrawIfRequested());
    EXPECT_EQ(node->updates, 2);
    // A later frame with no new change does not update the node again.
    ASSERT_TRUE(drawNow(canvas));
    EXPECT_EQ(node->updates, 2);
}

TEST_F(CanvasTest, OnlyWhatNoViewportCoversShowsTheWindowsRed)
{
    OSGwxCanvas* canvas = add<OSGwxCanvas>(200, 100);
    ASSERT_TRUE(show());
    canvas->setBackgroundColour(BLUE);
    osg::ref_ptr<osg::Image> full = gui::test::grabFrame(canvas);
    ASSERT_TRUE(full.valid());
    EXPECT_TRUE(isColour(gui::test::pixelAt(full.get(), 150, 50), 0, 0, 255));

    // The camera now covers only the left half of the 200×100 window.
    canvas->getViewer()->getCamera()->setViewport(0, 0, 100, 100);
    // Two frames: the window is cleared after each swap, for the next one.
    ASSERT_TRUE(drawNow(canvas));
    // The camera's grab sees only its viewport: read the whole window.
    osg::ref_ptr<osg::Image> window = new osg::Image;
    // Reads the whole back buffer at the end of the draw, before the swap, so the area outside the
    // viewport is seen too.
    struct CWholeWindow : osg::Camera::DrawCallback
    {
        osg::ref_ptr<osg::Image> image;
        void operator()(osg::RenderInfo&) const override
        {
            glReadBuffer(GL_BACK);
            image->readPixels(0, 0, 200, 100, GL_RGBA, GL_UNSIGNED_BYTE);
        }
    };
    osg::ref_ptr<CWholeWindow> grab = new CWholeWindow;
    grab->image = window;
    canvas->getViewer()->getCamera()->setFinalDrawCallback(grab.get());
    ASSERT_TRUE(drawNow(canvas));
    // Removed so that later frames stop reading into the image.
    canvas->getViewer()->getCamera()->setFinalDrawCallback(nullptr);
    // Inside the viewport is the camera's blue background; outside it, at 150, is the window's red
    // clear colour.
    EXPECT_TRUE(isColour(gui::test::pixelAt(window.get(), 50, 50), 0, 0, 255));
    EXPECT_TRUE(isColour(gui::test::pixelAt(window.get(), 150, 50), 255, 0, 0));
}
