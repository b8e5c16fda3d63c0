/*
 * Tests for drawing strokes with the mouse: how the stroke dispatch turns press, drag and release
 * events into line strokes under a drawings group, how line geodes grow and render, and how the
 * clear signal empties groups. They also cover how the per-view handler shapes strokes by drawing
 * mode and sends them as voxel lists through the application mode's stroke signal. Stub handlers
 * replace picking with a queue of prepared hits and misses, taking one entry per pick call, and
 * CStubDrawHandler also logs its stroke operations in a string. The view-handler fixture loads a
 * 20x20x20 volume of 1 mm voxels, resets the mode and records every sent stroke in SSent.
 */
#include "../../core/data/ExaminationFixture.h"
#include "graph/scene/SceneTestSupport.h"

#include "data/document/GlobalSignals.h"
#include "data/document/SmallObjects.h"
#include "data/storage/ObjectPtr.h"
#include "graph/scene/AppMode.h"
#include "graph/scene/Scenes.h"
#include "graph/stroke/StrokeDrawing.h"
#include "graph/stroke/ViewStrokeHandlers.h"

#include <osg/Depth>

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

using namespace osgGA;
using scene::CAppMode;
using scene::test::CActionRecorder;
using scene::test::CEventMaker;
using EventType = GUIEventAdapter::EventType;

namespace
{
//! A point under the pointer, or a miss.
struct SStrokePick
{
    bool hit;
    osg::Vec3f point;
};

//! The dispatch of the stroke family with the picks given by the test; it records the
//! calls of its stroke operations in order.
class CStubDrawHandler : public CMouseDrawHandler
{
public:
    CStubDrawHandler() : CMouseDrawHandler(nullptr) {}

    bool pick(SStrokePoint& point, const GUIEventAdapter&, GUIActionAdapter&) override
    {
        // An empty queue counts as a miss. Each call uses up one entry and writes its point even
        // when it is a miss.
        if (picks.empty()) return false;
        const SStrokePick next = picks.front();
        picks.pop_front();
        point.point = next.point;
        return next.hit;
    }
    bool isActive() override { return active; }
    void onPress(const SStrokePoint&) override { calls += "press "; }
    void onDrag(const SStrokePoint&) override { calls += "drag "; }
    void onRelease(const SStrokePoint& p, bool finished) override
    {
        calls += finished ? "release(finished) " : "release ";
        lastButton = p.button;
    }
    // Logs first and then passes on, so the base class still starts the stroke and the log shows
    // where it began.
    void beginStroke(const SStrokePoint& p) override
    {
        calls += "begin ";
        CMouseDrawHandler::beginStroke(p);
    }

    std::deque<SStrokePick> picks;
    bool active = true;
    std::string calls;
    int lastButton = 0;
};

struct SEvent
{
    EventType type;
    SStrokePick pick;
};

struct SDispatchCase
{
    const char* name;
    bool active;
    std::vector<SEvent> events;
    std::vector<bool> handled;
    std::string calls;
    //! Vertices of each stroke (x of each point).
    std::vector<std::vector<float>> strokes;
};

// The picks differ only in x, which is the coordinate the stroke cases compare.
const SStrokePick HIT1{true, osg::Vec3f(1, 0, 0)};
const SStrokePick HIT2{true, osg::Vec3f(2, 0, 0)};
const SStrokePick HIT3{true, osg::Vec3f(3, 0, 0)};
const SStrokePick MISS{false, osg::Vec3f()};
}  // namespace

TEST(StrokeDrawing, DispatchTurnsPickedEventsIntoStrokes)
{
    const EventType PUSH = GUIEventAdapter::PUSH, DRAG = GUIEventAdapter::DRAG,
                    RELEASE = GUIEventAdapter::RELEASE;
    // Traced cases: when the press misses, it is not handled; the first hitting drag begins the
    // stroke with its point twice, giving (2,2), and the missing release is left to others without
    // finishing it. A release alone begins and finishes a stroke, also with its point twice. In
    // the two-press case the release at 2 finishes the first stroke, and the second press begins a
    // new stroke holding just 3.
    const SDispatchCase cases[] = {
        {"press, drags and release",
         true,
         {{PUSH, HIT1}, {DRAG, HIT2}, {DRAG, HIT3}, {RELEASE, HIT3}},
         {true, true, true, true},
         "begin press drag drag release(finished) ",
         {{1, 2, 3, 3}}},
        {"inactive: every event is left to the others",
         false,
         {{PUSH, HIT1}, {DRAG, HIT2}, {RELEASE, HIT3}, {GUIEventAdapter::SCROLL, MISS}},
         {false, false, false, false},
         "",
         {}},
        {"a press that hits nothing begins nothing", true, {{PUSH, MISS}}, {false}, "", {}},
        {"a drag after a missed press begins the stroke, its point twice",
         true,
         {{PUSH, MISS}, {DRAG, HIT2}, {RELEASE, MISS}},
         {false, true, false},
         "begin drag ",
         {{2, 2}}},
        {"a release alone begins and finishes a stroke",
         true,
         {{RELEASE, HIT1}},
         {true},
         "begin release(finished) ",
         {{1, 1}}},
        {"moves, wheel, keys and frames are kept from the camera while active",
         true,
         {{GUIEventAdapter::MOVE, MISS},
          {GUIEventAdapter::SCROLL, MISS},
          {GUIEventAdapter::KEYDOWN, MISS},
          {GUIEventAdapter::FRAME, MISS}},
         {true, true, true, true},
         "",
         {}},
        {"two presses: two strokes in the order begun",
         true,
         {{PUSH, HIT1}, {RELEASE, HIT2}, {PUSH, HIT3}},
         {true, true, true},
         "begin press release(finished) begin press ",
         {{1, 2}, {3}}},
    };
    CEventMaker events(100, 100);
    CActionRecorder action;
    for (const SDispatchCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh handler and group, so no stroke carries over between cases.
        osg::ref_ptr<CStubDrawHandler> handler = new CStubDrawHandler;
        osg::ref_ptr<osg::CDrawingsGroup> group = new osg::CDrawingsGroup;
        handler->setDrawingsGroup(group.get());
        handler->active = c.active;
        for (std::size_t i = 0; i < c.events.size(); ++i)
        {
            handler->picks.push_back(c.events[i].pick);
            // Every event is at the same pixel with button 1; only the queued pick decides the
            // point.
            auto ea = events.mouse(c.events[i].type, 50, 50, 1, 1);
            EXPECT_EQ(c.handled[i], handler->handle(*ea, action, nullptr, nullptr)) << i;
        }
        EXPECT_EQ(c.calls, handler->calls);
        // Each stroke must be both in the handler's list and a child of the group, in the same
        // order.
        ASSERT_EQ(c.strokes.size(), handler->getStrokes().size());
        ASSERT_EQ(c.strokes.size(), group->getNumChildren());
        for (std::size_t s = 0; s < c.strokes.size(); ++s)
        {
            const osg::Vec3Array* v = handler->getStrokes()[s]->getVertices();
            std::vector<float> xs;
            for (const osg::Vec3f& p : *v) xs.push_back(p.x());
            EXPECT_EQ(c.strokes[s], xs) << "stroke " << s;
            EXPECT_EQ(group->getChild(unsigned(s)), handler->getStrokes()[s].get());
        }
    }
}

TEST(StrokeDrawing, ReleaseCarriesTheReleasedButton)
{
    osg::ref_ptr<CStubDrawHandler> handler = new CStubDrawHandler;
    CEventMaker events(100, 100);
    CActionRecorder action;
    handler->picks = {HIT1, HIT2};
    // The press has mask 4 and button 4, and the release has an empty mask but button 4. The
    // reported 4 therefore comes from the event's button, not its mask.
    handler->handle(*events.mouse(GUIEventAdapter::PUSH, 5, 5, 4, 4), action, nullptr, nullptr);
    handler->handle(*events.mouse(GUIEventAdapter::RELEASE, 6, 5, 0, 4), action, nullptr, nullptr);
    EXPECT_EQ(4, handler->lastButton);
}

TEST(StrokeDrawing, RemoveStrokesEmptiesTheGroupAndKeepsTheListWithoutOne)
{
    CEventMaker events(100, 100);
    CActionRecorder action;
    // Run with and without a group set. The list is emptied only when a group is set, and in both
    // cases the unrelated child and the current stroke remain.
    for (const bool withGroup : {true, false})
    {
        SCOPED_TRACE(withGroup ? "with a group" : "without a group");
        osg::ref_ptr<CStubDrawHandler> handler = new CStubDrawHandler;
        osg::ref_ptr<osg::CDrawingsGroup> group = new osg::CDrawingsGroup;
        osg::ref_ptr<osg::Node> other = new osg::Group;
        group->addChild(other.get());
        if (withGroup) handler->setDrawingsGroup(group.get());
        handler->picks = {HIT1, HIT2};
        // Two presses without a release make two strokes, since each press begins a new one.
        handler->handle(*events.mouse(GUIEventAdapter::PUSH, 5, 5, 1, 1), action, nullptr, nullptr);
        handler->handle(*events.mouse(GUIEventAdapter::PUSH, 5, 5, 1, 1), action, nullptr, nullptr);
        ASSERT_EQ(2u, handler->getStrokes().size());
        EXPECT_EQ(withGroup ? 3u : 1u, group->getNumChildren());

        handler->removeStrokes();
        EXPECT_EQ(withGroup ? 0u : 2u, handler->getStrokes().size());
        // What the handler did not draw stays.
        ASSERT_EQ(1u, group->getNumChildren());
        EXPECT_EQ(other.get(), group->getChild(0));
        // The current stroke is kept.
        EXPECT_NE(nullptr, handler->getCurrentStroke());
    }
}

TEST(StrokeDrawing, LineGeodeGrowsByAppendedPointsOverTheSlices)
{
    osg::ref_ptr<osg::CLineGeode> line = new osg::CLineGeode;
    EXPECT_EQ(0u, line->getVertices()->size());
    // A fresh line has no vertices and a draw primitive with count zero. Each appended point
    // extends both, and a repeated point still counts.
    EXPECT_EQ(0, line->getPrimitive()->getCount());
    EXPECT_EQ(GLenum(GL_LINE_STRIP), line->getPrimitiveMode());
    EXPECT_EQ(osg::Vec4f(0.8f, 0.0f, 0.0f, 1.0f), line->getColor());
    EXPECT_FALSE(line->getCullingActive());

    const osg::Vec3f points[] = {{1, 2, 3}, {4, 5, 6}, {4, 5, 6}};
    for (const osg::Vec3f& p : points) line->appendPoint(p);
    ASSERT_EQ(3u, line->getVertices()->size());
    EXPECT_EQ(3, line->getPrimitive()->getCount());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(points[i], (*line->getVertices())[i]);

    const osg::StateSet* state = line->getStateSet();
    ASSERT_NE(nullptr, state);
    // The line is drawn in bin 111 with render bin details and with depth testing off, so it is
    // not hidden behind the slice. Display lists are off, so appended points need no display-list
    // rebuild.
    EXPECT_EQ(111, state->getBinNumber());
    EXPECT_EQ("RenderBin", state->getBinName());
    EXPECT_EQ(osg::StateSet::USE_RENDERBIN_DETAILS, state->getRenderBinMode());
    EXPECT_EQ(osg::StateAttribute::OFF, state->getMode(GL_DEPTH_TEST) & osg::StateAttribute::ON);
    const auto* geometry = line->getDrawable(0)->asGeometry();
    ASSERT_NE(nullptr, geometry);
    EXPECT_FALSE(geometry->getUseDisplayList());
}

TEST(StrokeDrawing, ClearDrawingsSignalEmptiesTheGroupsThatAllowIt)
{
    osg::ref_ptr<osg::CDrawingsGroup> cleared = new osg::CDrawingsGroup;
    osg::ref_ptr<osg::CDrawingsGroup> kept = new osg::CDrawingsGroup;
    // Groups clear on the signal by default; this one opts out and keeps its two lines.
    kept->setClearOnSignal(false);
    for (osg::CDrawingsGroup* g : {cleared.get(), kept.get()})
    {
        g->addChild(new osg::CLineGeode);
        g->addChild(new osg::CLineGeode);
    }
    ClearDrawingsSignal::getInstance()->invoke();
    EXPECT_EQ(0u, cleared->getNumChildren());
    EXPECT_EQ(2u, kept->getNumChildren());

    // A destroyed group hears nothing more.
    const int before = ClearDrawingsSignal::getInstance()->getNumOfConnections();
    cleared = nullptr;
    EXPECT_EQ(before - 1, ClearDrawingsSignal::getInstance()->getNumOfConnections());
}

namespace
{
//! Voxel (x, y, z) of the 20^3 test volume (1 mm voxels) as a scene point, a little off
//! the voxel's centre by d.
osg::Vec3f P(float x, float y, float z, float d = 0.0f)
{
    // The volume is centred at the origin: voxel i spans scene coordinates i-10 to i-9, so i-9.5
    // is its centre. For example, voxel 3 sits at -6.5, and d moves the point within its voxel.
    return osg::Vec3f(x - 9.5f + d, y - 9.5f + d, z - 9.5f + d);
}

//! A per-view stroke handler whose picks hit the scene points the test gives.
class CStubViewHandler : public CISEventHandler
{
public:
    explicit CStubViewHandler(scene::CSceneBase* scene) : CISEventHandler(nullptr, scene) {}

    // Same queued picking as the dispatch stub, without the call log.
    bool pick(SStrokePoint& point, const GUIEventAdapter&, GUIActionAdapter&) override
    {
        if (picks.empty()) return false;
        point.point = picks.front().point;
        const bool hit = picks.front().hit;
        picks.pop_front();
        return hit;
    }

    std::deque<SStrokePick> picks;
};

//! Every stroke the handlers send.
struct SSent
{
    void onStroke(const osg::Vec3Array* voxels, int view, int buttons)
    {
        // Copies the points at the moment the stroke is sent.
        strokes.emplace_back(voxels->begin(), voxels->end());
        views.push_back(view);
        buttonMasks.push_back(buttons);
    }
    std::vector<std::vector<osg::Vec3f>> strokes;
    std::vector<int> views;
    std::vector<int> buttonMasks;
};

class ViewStrokeHandlerTest : public data::test::ExaminationFixture
{
protected:
    void SetUp() override
    {
        ExaminationFixture::SetUp();
        // Every voxel is zero; only the size and spacing matter for the voxel conversion.
        loadVolume(20, 20, 20, 1.0, [](int, int, int) { return short(0); });
        scene = new scene::CSceneBase(nullptr);
        mode->resetMode();
        // The mode is a process-wide instance, so it is reset here and in TearDown, and the
        // connection is undone in TearDown.
        connection = mode->strokeSignal.connect(&sent, &SSent::onStroke);
    }
    void TearDown() override
    {
        mode->strokeSignal.disconnect(connection);
        mode->resetMode();
        handler = nullptr;
        scene = nullptr;
        ExaminationFixture::TearDown();
    }

    void setDrawingMode(int drawingMode)
    {
        data::CObjectPtr<data::CDrawingOptions> options(
            storage->getEntry(data::Storage::DrawingOptions));
        options->setValue(drawingMode);
        options->setColor(data::CColor4f(0.0f, 1.0f, 0.0f, 1.0f));
        options->setWidth(3.0f);
        // Invalidating the options entry is how handlers learn the new drawing mode, colour and
        // width.
        storage->invalidate(options.getEntry(), 0);
    }

    bool send(EventType type, SStrokePick pick, unsigned buttons = 1, int button = 1)
    {
        handler->picks = {pick};
        return handler->handle(*events.mouse(type, 10, 10, buttons, button), action, nullptr,
                               nullptr);
    }

    //! Press at the first point, drag through the others, release off the slice.
    void draw(const std::vector<osg::Vec3f>& points, unsigned buttons = 1)
    {
        // The press carries the mask as its button too. The vertices are copied before the
        // release, which misses with an empty mask and so finishes and sends the stroke.
        send(GUIEventAdapter::PUSH, {true, points.front()}, buttons, int(buttons));
        for (std::size_t i = 1; i < points.size(); ++i)
            send(GUIEventAdapter::DRAG, {true, points[i]}, buttons);
        drawn.assign(handler->getCurrentStroke()->getVertices()->begin(),
                     handler->getCurrentStroke()->getVertices()->end());
        send(GUIEventAdapter::RELEASE, MISS, 0, int(buttons));
    }

    CAppMode* mode = CAppMode::getInstance();
    osg::ref_ptr<scene::CSceneBase> scene;
    osg::ref_ptr<CStubViewHandler> handler;
    SSent sent;
    tvk::mod::CSignalConnection connection;
    CEventMaker events{100, 100};
    CActionRecorder action;
    std::vector<osg::Vec3f> drawn;
};
}  // namespace

TEST_F(ViewStrokeHandlerTest, DrawingModesShapeTheStrokeAndItsVoxels)
{
    const osg::Vec3f A = P(1, 1, 1), B = P(2, 1, 1), C = P(3, 1, 1);
    const osg::Vec3f a(1, 1, 1), b(2, 1, 1), c(3, 1, 1);
    struct SCase
    {
        int drawingMode;
        std::vector<osg::Vec3f> mouse;
        std::vector<osg::Vec3f> drawn;
        std::vector<osg::Vec3f> sent;
        GLenum primitive;
    };
    // Traced with points A, B, C: mode 1 keeps only the last point as points; mode 2 keeps the
    // last and then the first; mode 3 keeps the press point twice and then the drags; mode 4 puts
    // C in front of A, B, C; mode 7 keeps only the press point twice and sends it once. In the
    // last case, consecutive points in one voxel collapse into one a, while the return to that
    // voxel after b is sent again.
    const SCase cases[] = {
        {1, {A, B, C}, {C}, {c}, GL_POINTS},
        {2, {A, B, C}, {C, A}, {c, a}, GL_LINE_STRIP},
        {3, {A, B, C}, {A, A, B, C}, {a, b, c}, GL_LINE_STRIP},
        {4, {A, B, C}, {C, A, B, C}, {c, a, b, c}, GL_LINE_STRIP},
        {7, {A, B, C}, {A, A}, {a}, GL_LINE_STRIP},
        // A press and a release: one point.
        {3, {A}, {A, A}, {a}, GL_LINE_STRIP},
        // Points in one voxel are sent once; equal voxels apart are all kept.
        {3,
         {A, P(1, 1, 1, 0.3f), B, P(1, 1, 1, -0.2f)},
         {A, A, P(1, 1, 1, 0.3f), B, P(1, 1, 1, -0.2f)},
         {a, b, a},
         GL_LINE_STRIP},
    };
    mode->setMode(CAppMode::MODE_STROKE_DRAWING);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE("drawing mode " + std::to_string(c.drawingMode));
        handler = new CStubViewHandler(scene.get());
        setDrawingMode(c.drawingMode);
        sent = SSent();
        draw(c.mouse, 4);
        EXPECT_EQ(c.drawn, drawn);
        ASSERT_EQ(1u, sent.strokes.size());
        EXPECT_EQ(c.sent, sent.strokes[0]);
        // Every stroke from this handler goes out with view value 8 and the mask 4 used at the
        // press.
        EXPECT_EQ(8, sent.views[0]);
        EXPECT_EQ(4, sent.buttonMasks[0]);
        EXPECT_EQ(c.primitive, handler->getCurrentStroke()->getPrimitiveMode());
        EXPECT_EQ(osg::Vec4f(0, 1, 0, 1), handler->getCurrentStroke()->getColor());
        EXPECT_EQ(3.0f, handler->getCurrentStroke()->getWidth());
        // Gone from the view once sent.
        EXPECT_EQ(0u, handler->getDrawingsGroup()->getNumChildren());
        EXPECT_FALSE(handler->isStrokeActive());
    }
}

TEST_F(ViewStrokeHandlerTest, InactiveWithoutADrawingModeOrOutsideTheStrokeMode)
{
    handler = new CStubViewHandler(scene.get());
    setDrawingMode(3);
    // Outside the stroke mode nothing is handled, not even the wheel.
    EXPECT_FALSE(send(GUIEventAdapter::PUSH, HIT1));
    EXPECT_FALSE(send(GUIEventAdapter::SCROLL, MISS));

    mode->setMode(CAppMode::MODE_STROKE_DRAWING);
    setDrawingMode(0);
    EXPECT_FALSE(send(GUIEventAdapter::PUSH, HIT1));
    EXPECT_FALSE(send(GUIEventAdapter::SCROLL, MISS));
    EXPECT_TRUE(handler->getStrokes().empty());

    setDrawingMode(3);
    // In the stroke mode with drawing mode 3 the wheel is kept from the camera, but a press that
    // misses begins nothing.
    EXPECT_TRUE(send(GUIEventAdapter::SCROLL, MISS));
    EXPECT_FALSE(send(GUIEventAdapter::PUSH, MISS));
    EXPECT_TRUE(handler->getStrokes().empty());
    // A release with nothing drawn and nothing under the pointer is left to the others.
    EXPECT_FALSE(send(GUIEventAdapter::RELEASE, MISS));
    EXPECT_TRUE(sent.strokes.empty());
}

TEST_F(ViewStrokeHandlerTest, APressWhileDrawingDropsTheOpenStrokeUnsent)
{
    mode->setMode(CAppMode::MODE_STROKE_DRAWING);
    handler = new CStubViewHandler(scene.get());
    setDrawingMode(3);
    // This stroke never gets a release. The press of the next draw drops it, so only the second
    // stroke is sent.
    send(GUIEventAdapter::PUSH, {true, P(1, 1, 1)});
    send(GUIEventAdapter::DRAG, {true, P(2, 1, 1)});
    // Its release was lost.
    draw({P(5, 5, 5), P(6, 5, 5)});
    ASSERT_EQ(1u, sent.strokes.size());
    // The centres P(5,5,5) and P(6,5,5) convert to voxels (5,5,5) and (6,5,5).
    EXPECT_EQ((std::vector<osg::Vec3f>{{5, 5, 5}, {6, 5, 5}}), sent.strokes[0]);
    EXPECT_EQ(0u, handler->getDrawingsGroup()->getNumChildren());
}

TEST_F(ViewStrokeHandlerTest, LeavingTheStrokeModeSendsTheStrokeAndClearsTheView)
{
    mode->setMode(CAppMode::MODE_STROKE_DRAWING);
    handler = new CStubViewHandler(scene.get());
    setDrawingMode(3);
    send(GUIEventAdapter::PUSH, {true, P(1, 2, 3)});
    send(GUIEventAdapter::DRAG, {true, P(2, 2, 3)});
    EXPECT_EQ(1u, handler->getDrawingsGroup()->getNumChildren());
    // Switching modes finishes the open stroke without any release: it is sent and removed from
    // the view at the switch.
    mode->setMode(CAppMode::MODE_TRACKBALL);
    ASSERT_EQ(1u, sent.strokes.size());
    EXPECT_EQ((std::vector<osg::Vec3f>{{1, 2, 3}, {2, 2, 3}}), sent.strokes[0]);
    EXPECT_EQ(0u, handler->getDrawingsGroup()->getNumChildren());
    EXPECT_FALSE(handler->isStrokeActive());
}

TEST_F(ViewStrokeHandlerTest, VoxelIndicesTruncateTowardZero)
{
    struct SCase
    {
        osg::Vec3f scenePoint;
        osg::Vec3f voxel;
    };
    const SCase cases[] = {
        {P(3, 4, 5), {3, 4, 5}},
        // The far face gives the voxel count.
        {osg::Vec3f(10, 10, 10), {20, 20, 20}},
        // Less than one voxel before the near face still gives 0.
        {osg::Vec3f(-10.5f, -10.9f, -10.0f), {0, 0, 0}},
        {osg::Vec3f(-11.5f, 0, 0), {-1, 10, 10}},
    };
    // Worked: (10,10,10) plus the half size of 10 gives 20; -10.5 plus 10 is -0.5, which truncates
    // to 0; -11.5 gives -1.5, which truncates to -1; and 0 gives 10.
    for (const SCase& c : cases) EXPECT_EQ(c.voxel, CISEventHandler::toVoxel(c.scenePoint));
}

TEST_F(ViewStrokeHandlerTest, ScenesGetTheirOwnDrawingsGroup)
{
    handler = new CStubViewHandler(scene.get());
    osg::CDrawingsGroup* group = handler->getDrawingsGroup();
    ASSERT_NE(nullptr, group);
    // Creating a handler with a scene adds its drawings group as a direct child of that scene.
    EXPECT_TRUE(scene->containsNode(group));
    EXPECT_EQ(scene.get(), group->getParent(0));
}
