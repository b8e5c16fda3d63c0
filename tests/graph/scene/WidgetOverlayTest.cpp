/*
 * Tests for the widgets drawn over a view: the placement rules of a positioned window, the size
 * signal of the window manager, the storage flag that shows or hides every widget, and the freeing
 * of the overlay, its widgets and the viewer when the view closes. The fixture turns the show flag
 * on around each test by writing the scene widget parameters and invalidating that entry.
 * makeOverlay puts an information box, an orientation box and a ruler over a plain grey rectangle.
 * CRecordingWindow replaces the placement step so a test can read the size and position the rules
 * computed.
 */
#include "graph/canvas/CanvasFixture.h"
#include "WidgetTestSupport.h"

#include "graph/scene/SceneWidgets.h"
#include "graph/scene/WidgetOverlay.h"

#include "data/storage/ObjectPtr.h"
#include "data/document/SmallObjects.h"
#include "data/storage/StorageIds.h"

#include <osg/observer_ptr>

using scene::CPositionedWindow;
using scene::test::CanvasFixture;

namespace
{
//! Records what the placement run gives it.
class CRecordingWindow : public CPositionedWindow
{
public:
    // Records the values instead of moving anything, so the rules in the base class can be checked
    // without a view.
    void place(int w, int h, int x, int y) override
    {
        placed = {w, h, x, y};
        ++places;
    }
    struct SPlaced
    {
        // A value of -1 marks a window never placed. places counts the runs, so a test can see
        // that a placement happened when the window was attached.
        int w = -1, h = -1, x = -1, y = -1;
    } placed;
    int places = 0;
};

class WidgetOverlayTest : public CanvasFixture
{
protected:
    void SetUp() override
    {
        CanvasFixture::SetUp();
        scene::test::useProgramFonts();
        setShowWidgets(true);
    }
    void TearDown() override
    {
        CanvasFixture::TearDown();
        setShowWidgets(true);
    }

    static void setShowWidgets(bool show)
    {
        data::CDataStorage* storage = data::CDataStorage::getInstance();
        {
            data::CObjectPtr<data::CSceneWidgetParameters> p(
                storage->getEntry(data::Storage::SceneWidgetParameters));
            p->setShowWidgets(show);
        }
        // Observers see the new flag only through this invalidation. The object pointer's scope is
        // closed before it is sent.
        storage->invalidate(storage->getEntry(data::Storage::SceneWidgetParameters).entry);
    }

    //! A canvas showing a plain scene with an overlay node holding the three widgets.
    osg::ref_ptr<scene::CWidgetOverlayNode> makeOverlay(OSGwxCanvas* canvas)
    {
        osg::ref_ptr<osg::Group> root = new osg::Group;
        root->addChild(
            scene::test::makeFacingRectangle(-1, -1, 1, 1, 0, osg::Vec4(0.2f, 0.2f, 0.2f, 1))
                .get());
        osg::ref_ptr<scene::CWidgetOverlayNode> overlay = new scene::CWidgetOverlayNode(canvas);
        // Each addWindow is expected to succeed. The ruler is also attached to the manager itself.
        EXPECT_TRUE(overlay->addWindow(new scene::CSceneInfoWidget(canvas)));
        EXPECT_TRUE(overlay->addWindow(
            new scene::CSceneOrientationWidget(canvas, 100, 100, osg::Matrix::identity(), 31)));
        osg::ref_ptr<scene::CRulerWidget> ruler = new scene::CRulerWidget(canvas, 60, 400);
        EXPECT_TRUE(overlay->addWindow(ruler.get()));
        ruler->attachToWindowManager(overlay->getWindowManager());
        root->addChild(overlay.get());
        canvas->setScene(root.get());
        return overlay;
    }
};
}  // namespace

TEST(PositionedWindow, PlacesBySizeOffsetAndPositionRules)
{
    using P = CPositionedWindow;
    struct SCase
    {
        const char* what;
        int viewW, viewH;
        int wMode;
        float w;
        int hMode;
        float h;
        int xMode;
        float x;
        int yMode;
        float y;
        int oxMode;
        float ox;
        int oyMode;
        float oy;
        int placedW, placedH, placedX, placedY;
    };
    // Worked cases. Any mode NONE gives 0 whatever its value, and half of 301 truncates to 150. In
    // the third case, x is 100% of 400 minus 100% of the own width 40, giving 360, and y is 50% of
    // 300 minus 50% of the own height 300, giving 0. In the fourth, 5 plus 10% of 200 is 25 and 7
    // plus 10% of 100 is 17. In the last, 50 minus half of 33 gives 34, not the 33 that truncating
    // 33.5 would give.
    const SCase cases[] = {
        {"every mode 0", 640, 480, P::NONE, 50, P::NONE, 50, P::NONE, 10, P::NONE, 10, P::NONE, 5,
         P::NONE, 5, 0, 0, 0, 0},
        {"half of 301 truncates", 301, 100, P::VIEW_PERCENT, 50, P::NONE, 0, P::NONE, 0, P::NONE, 0,
         P::NONE, 0, P::NONE, 0, 150, 0, 0, 0},
        {"right edge, vertical centre", 400, 300, P::PIXELS, 40, P::VIEW_PERCENT, 100,
         P::VIEW_PERCENT, 100, P::VIEW_PERCENT, 50, P::OWN_PERCENT, -100, P::OWN_PERCENT, -50, 40,
         300, 360, 0},
        {"pixels offset by view percentages", 200, 100, P::PIXELS, 20, P::PIXELS, 10, P::PIXELS, 5,
         P::PIXELS, 7, P::VIEW_PERCENT, 10, P::VIEW_PERCENT, 10, 20, 10, 25, 17},
        {"own percentage of an odd size", 100, 100, P::PIXELS, 33, P::PIXELS, 33, P::PIXELS, 50,
         P::PIXELS, 50, P::OWN_PERCENT, -50, P::OWN_PERCENT, -50, 33, 33, 34, 34},
    };
    for (const SCase& c : cases)
    {
        CRecordingWindow window;
        window.setSizeModes(c.wMode, c.w, c.hMode, c.h);
        window.setPositionModes(c.xMode, c.x, c.yMode, c.y);
        window.setOffsetModes(c.oxMode, c.ox, c.oyMode, c.oy);
        // The view size is reported last, and the placement run that calls place starts from
        // there.
        window.onViewSizeChanged(c.viewW, c.viewH);
        EXPECT_EQ(window.placed.w, c.placedW) << c.what;
        EXPECT_EQ(window.placed.h, c.placedH) << c.what;
        EXPECT_EQ(window.placed.x, c.placedX) << c.what;
        EXPECT_EQ(window.placed.y, c.placedY) << c.what;
    }
}

TEST_F(WidgetOverlayTest, TheSizeSignalFiresOncePerViewSizeAndPlacesAttachedWindows)
{
    OSGwxCanvas* canvas = add<OSGwxCanvas>(320, 240);
    ASSERT_TRUE(show());
    osg::ref_ptr<scene::CWidgetOverlayNode> overlay = makeOverlay(canvas);
    scene::CSizeableWindowManager* manager = overlay->getWindowManager();

    std::vector<std::pair<int, int>> sizes;
    struct CSink
    {
        std::vector<std::pair<int, int>>* out;
        void onSize(int w, int h) { out->emplace_back(w, h); }
    } sink{&sizes};
    // The sink collects every size the manager's signal sends; it is disconnected at the end
    // because it lives on the stack.
    const auto connection = manager->getSizeSignal().connect(&sink, &CSink::onSize);
    CRecordingWindow attached;
    attached.setSizeModes(CPositionedWindow::VIEW_PERCENT, 50, CPositionedWindow::VIEW_PERCENT, 50);
    // Attaching places the window at once with the manager's current size, before any frame is
    // drawn.
    attached.attachToWindowManager(manager);
    EXPECT_EQ(attached.places, 1);  // placed at once with the manager's size

    // Four frames at an unchanged size send the signal only once, and the attached window then
    // covers half of 320x240.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(drawNow(canvas));
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0], std::make_pair(320, 240));
    EXPECT_EQ(attached.placed.w, 160);
    EXPECT_EQ(attached.placed.h, 120);

    // The minimum size lets the canvas really take 200x300. The next signal then gives the
    // attached window half of the new size.
    canvas->SetMinSize(wxSize(200, 300));
    canvas->SetSize(wxSize(200, 300));
    ASSERT_TRUE(tickUntil(canvas, [&] { return sizes.size() == 2; }));
    EXPECT_EQ(sizes[1], std::make_pair(200, 300));
    EXPECT_EQ(attached.placed.w, 100);
    EXPECT_EQ(attached.placed.h, 150);
    manager->getSizeSignal().disconnect(connection);
}

TEST_F(WidgetOverlayTest, TheShowFlagHidesEveryWindowAndNewPatientDataApplyItAgain)
{
    OSGwxCanvas* canvas = add<OSGwxCanvas>(320, 240);
    ASSERT_TRUE(show());
    osg::ref_ptr<scene::CWidgetOverlayNode> overlay = makeOverlay(canvas);
    ASSERT_TRUE(drawNow(canvas));
    scene::CSizeableWindowManager* manager = overlay->getWindowManager();
    // Counts the osgWidget windows among the manager's children that are visible.
    const auto shown = [manager]
    {
        int n = 0;
        for (unsigned i = 0; i < manager->getNumChildren(); ++i)
            if (auto* w = dynamic_cast<osgWidget::Window*>(manager->getChild(i)))
                n += w->isVisible() ? 1 : 0;
        return n;
    };
    EXPECT_EQ(shown(), 3);

    // Hiding takes effect at the invalidation and requests a redraw. The grabbed frame must then
    // hold no pixel of the colour 242,242,0.
    setShowWidgets(false);
    EXPECT_EQ(shown(), 0);
    EXPECT_TRUE(canvas->isRedrawRequested());
    osg::ref_ptr<osg::Image> hidden = gui::test::grabFrame(canvas);
    ASSERT_TRUE(hidden.valid());
    EXPECT_TRUE(gui::test::findColour(hidden.get(), 242, 242, 0).empty());

    // Someone shows a window behind the flag's back; loading patient data hides it again.
    dynamic_cast<osgWidget::Window*>(manager->getChild(0))->show();
    data::CDataStorage* storage = data::CDataStorage::getInstance();
    // Invalidating the patient data makes the overlay apply the flag again, which hides the window
    // shown by hand.
    storage->invalidate(storage->getEntry(data::Storage::PatientData).entry);
    EXPECT_EQ(shown(), 0);

    setShowWidgets(true);
    EXPECT_EQ(shown(), 3);
}

TEST_F(WidgetOverlayTest, ClosingTheViewFreesTheOverlayItsWidgetsAndTheViewer)
{
    OSGwxCanvas* canvas = add<OSGwxCanvas>(320, 240);
    ASSERT_TRUE(show());
    osg::observer_ptr<osgViewer::Viewer> viewer = canvas->getViewer();
    osg::observer_ptr<scene::CWidgetOverlayNode> overlay;
    osg::observer_ptr<scene::CSizeableWindowManager> manager;
    std::vector<osg::observer_ptr<osg::Node>> windows;
    {
        // The references live only in this scope, so afterwards the canvas holds the overlay and
        // its widgets. The observer pointers watch them without keeping them alive.
        osg::ref_ptr<scene::CWidgetOverlayNode> made = makeOverlay(canvas);
        overlay = made.get();
        manager = made->getWindowManager();
        for (unsigned i = 0; i < manager->getNumChildren(); ++i)
            windows.emplace_back(manager->getChild(i));
    }
    ASSERT_TRUE(drawNow(canvas));
    ASSERT_EQ(windows.size(), 3u);
    ASSERT_TRUE(overlay.valid());

    // Destroying the frame and pumping events closes the canvas. The viewer, overlay, manager and
    // all three windows must then be gone.
    gui::test::destroyAndPump(frame);
    frame = nullptr;
    EXPECT_FALSE(viewer.valid());
    EXPECT_FALSE(overlay.valid());
    EXPECT_FALSE(manager.valid());
    for (const auto& w : windows) EXPECT_FALSE(w.valid());

    // Their storage connections went with them.
    setShowWidgets(false);
    data::CDataStorage* storage = data::CDataStorage::getInstance();
    // These invalidations would reach the freed widgets if their storage connections had stayed.
    storage->invalidate(storage->getEntry(data::Storage::SceneManipulator).entry);
    storage->invalidate(storage->getEntry(data::Storage::PatientData).entry);
}

TEST_F(WidgetOverlayTest, AViewShowsItsInformationBoxOrientationBoxAndRulerInTheirCorners)
{
    OSGwxCanvas* canvas = add<OSGwxCanvas>(400, 300);
    ASSERT_TRUE(show());
    canvas->setBackgroundColour(osg::Vec4(0, 0, 0, 1));
    osg::ref_ptr<scene::CWidgetOverlayNode> overlay = makeOverlay(canvas);
    osg::ref_ptr<osg::Image> image = gui::test::grabFrame(canvas);
    ASSERT_TRUE(image.valid());
    gui::test::savePng(image.get(), "overlay_widgets.png");

    // Counts the pixels in the half-open box from (x0,y0) to (x1,y1) that match pred.
    const auto count = [&image](int x0, int y0, int x1, int y1, auto&& pred)
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += pred(gui::test::pixelAt(image.get(), x, y)) ? 1 : 0;
        return n;
    };
    const auto yellow = [](const gui::test::SRgb& p) { return p.r > 150 && p.g > 150 && p.b < 80; };
    // The axes are smoothed one-pixel lines: part strength where they fall between pixels.
    const auto red = [](const gui::test::SRgb& p) { return p.r > 90 && p.g < 40 && p.b < 40; };
    const auto blue = [](const gui::test::SRgb& p) { return p.b > 90 && p.r < 40 && p.g < 40; };
    // Text at the top left, 15 pixels in from the corner.
    EXPECT_GT(count(15, 15, 200, 40, yellow), 20);
    EXPECT_EQ(count(0, 0, 14, 14, yellow), 0);
    // The axes at the bottom left.
    EXPECT_GT(count(0, 200, 100, 300, red), 5);
    EXPECT_GT(count(0, 200, 100, 300, blue), 5);  // the 3D view looks along y
    // The ruler along the right edge, nothing of it in the middle.
    EXPECT_GT(count(380, 0, 400, 300, yellow), 150);
    EXPECT_EQ(count(150, 100, 250, 200, yellow), 0);
}
