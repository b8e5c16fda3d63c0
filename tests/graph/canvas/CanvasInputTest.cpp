/*
 * Drives one real, focused canvas with input and checks what reaches the viewer's handlers and the
 * shared application mode. The fixture adds a 240×180 canvas, shows it, attaches a CEventRecorder,
 * draws a first frame and waits for keyboard focus. Each test then produces input in one of two
 * ways: through wxUIActionSimulator, which goes through the toolkit and so needs pumping and
 * waiting, or through post, which runs the canvas's own handler at once. Handlers see the events
 * as the canvas ticks, so most checks tick until enough events have arrived. The CAppMode
 * singleton is shared by all tests and reset by the fixture around each one.
 */
#include "CanvasFixture.h"

#include "data/storage/StorageIds.h"
#include "graph/scene/AppMode.h"

#include <wx/utils.h>

using osgGA::GUIEventAdapter;
using scene::CAppMode;
using scene::test::CanvasFixture;
using scene::test::CEventRecorder;
using scene::test::SSeenEvent;

namespace
{
//! A shown, focused canvas whose viewer records the events its handlers get.
class CanvasInputTest : public CanvasFixture
{
protected:
    // Every step is asserted, and a fatal failure ends SetUp, so the test body is skipped. The
    // first drawn frame shows that the viewer renders with the recorder in place. Focus is awaited
    // because the key tests depend on keyboard events reaching this canvas.
    void SetUp() override
    {
        CanvasFixture::SetUp();
        canvas = add<OSGwxCanvas>(240, 180);
        ASSERT_TRUE(show());
        recorder = new CEventRecorder;
        canvas->addEventHandler(recorder.get());
        ASSERT_TRUE(drawNow(canvas));
        canvas->SetFocus();
        ASSERT_TRUE(gui::test::pumpUntil([this] { return wxWindow::FindFocus() == canvas; }));
    }

    void TearDown() override
    {
        // Leave no key or button held for the next test, also after a failure.
        for (int key : {WXK_CONTROL, WXK_ALT, WXK_SHIFT})
            if (wxGetKeyState(static_cast<wxKeyCode>(key))) sim.KeyUp(key);
        // The simulator's presses are real system state, so the held buttons are read back from
        // the system and each one still down is released on its own.
        const wxMouseState buttons = wxGetMouseState();
        if (buttons.LeftIsDown()) sim.MouseUp(wxMOUSE_BTN_LEFT);
        if (buttons.MiddleIsDown()) sim.MouseUp(wxMOUSE_BTN_MIDDLE);
        if (buttons.RightIsDown()) sim.MouseUp(wxMOUSE_BTN_RIGHT);
        CanvasFixture::TearDown();
    }

    //! Moves the real pointer to a client point of the canvas.
    void moveTo(int x, int y)
    {
        // Pumping stops once the system pointer sits on the target point. The result is ignored,
        // so a pointer that never arrives fails the later expectations rather than this step.
        const wxPoint p = onScreen(canvas, x, y);
        sim.MouseMove(p);
        gui::test::pumpUntil([&] { return wxGetMousePosition() == p; });
        // Let the toolkit see the pointer arrive before anything is pressed.
        gui::test::pumpFor(30);
    }

    //! Ticks the canvas until its handlers saw n events.
    bool seen(size_t n)
    {
        // The check is at least n, so extra events do not make it wait until the timeout. Each
        // tick also lets the canvas pass queued events on to its handlers.
        return tickUntil(canvas, [&] { return recorder->events.size() >= n; });
    }

    // Runs the canvas's handler synchronously, bypassing the system queue; the event object is set
    // to the canvas as the toolkit would set it.
    void post(wxEvent& event)
    {
        event.SetEventObject(canvas);
        canvas->GetEventHandler()->ProcessEvent(event);
    }

    // The position is in client pixels. Only the left button's state can be set here, so every
    // other button reads as up unless the caller sets it.
    wxMouseEvent mouseEvent(wxEventType type, int x, int y, bool leftDown = false)
    {
        wxMouseEvent e(type);
        e.SetPosition(wxPoint(x, y));
        e.SetLeftDown(leftDown);
        return e;
    }

    // Every wheel event sits at client point 100,100 with a delta of 120, so a rotation of 120 is
    // one full step and 40 is a third of one.
    wxMouseEvent wheel(int rotation, wxMouseWheelAxis axis = wxMOUSE_WHEEL_VERTICAL)
    {
        wxMouseEvent e = mouseEvent(wxEVT_MOUSEWHEEL, 100, 100);
        e.m_wheelRotation = rotation;
        e.m_wheelDelta = 120;
        e.m_wheelAxis = axis;
        return e;
    }

    OSGwxCanvas* canvas = nullptr;
    // The ref_ptr keeps the recorder alive for as long as the test needs it, even while the viewer
    // also holds it.
    osg::ref_ptr<CEventRecorder> recorder;
    wxUIActionSimulator sim;
    // A pointer to the process-wide mode object, which the canvas changes as keys arrive.
    CAppMode* mode = CAppMode::getInstance();
};

}  // namespace

TEST_F(CanvasInputTest, ButtonsAndDragsArriveInClientPixels)
{
    // The press is at 30,40 and the drag ends at 70,90, so the expected x and yFromTop values
    // below equal these client arguments.
    moveTo(30, 40);
    sim.MouseDown(wxMOUSE_BTN_LEFT);
    moveTo(70, 90);
    // As a person would, let the drag arrive before letting go.
    ASSERT_TRUE(
        tickUntil(canvas, [&] { return !recorder->ofType(GUIEventAdapter::DRAG).empty(); }));
    sim.MouseUp(wxMOUSE_BTN_LEFT);
    moveTo(120, 100);  // no button held: not passed on
    sim.MouseDown(wxMOUSE_BTN_RIGHT);
    sim.MouseUp(wxMOUSE_BTN_RIGHT);
    sim.MouseDown(wxMOUSE_BTN_MIDDLE);
    sim.MouseUp(wxMOUSE_BTN_MIDDLE);
    // Three releases (left, right, middle) mean every press so far has been delivered.
    ASSERT_TRUE(
        tickUntil(canvas, [&] { return recorder->ofType(GUIEventAdapter::RELEASE).size() >= 3; }));

    const auto presses = recorder->ofType(GUIEventAdapter::PUSH);
    const auto releases = recorder->ofType(GUIEventAdapter::RELEASE);
    const auto drags = recorder->ofType(GUIEventAdapter::DRAG);
    ASSERT_EQ(presses.size(), 3u);
    ASSERT_EQ(releases.size(), 3u);
    // The recorder turns y into a distance from the top, so it compares directly with wx's
    // top-left client origin.
    EXPECT_EQ(presses[0].x, 30);
    EXPECT_EQ(presses[0].yFromTop, 40);
    EXPECT_EQ(presses[0].button, GUIEventAdapter::LEFT_MOUSE_BUTTON);
    ASSERT_FALSE(drags.empty());
    EXPECT_EQ(drags.back().x, 70);
    EXPECT_EQ(drags.back().yFromTop, 90);
    // During the drag the button mask holds the left button alone.
    EXPECT_EQ(drags.back().buttons, static_cast<unsigned>(GUIEventAdapter::LEFT_MOUSE_BUTTON));
    // The release comes where the drag ended, not where the press began.
    EXPECT_EQ(releases[0].x, 70);
    EXPECT_EQ(presses[1].button, GUIEventAdapter::RIGHT_MOUSE_BUTTON);
    // The right press lands at 120, where the pointer moved with no button held.
    EXPECT_EQ(presses[1].x, 120);
    EXPECT_EQ(presses[2].button, GUIEventAdapter::MIDDLE_MOUSE_BUTTON);
    // The pointer moved several times with no button held, yet no MOVE reached the handlers.
    EXPECT_TRUE(recorder->ofType(GUIEventAdapter::MOVE).empty());
    EXPECT_FALSE(canvas->HasCapture());
}

TEST_F(CanvasInputTest, TheMouseIsCapturedOnceAndAlwaysGivenBack)
{
    moveTo(50, 50);
    sim.MouseDown(wxMOUSE_BTN_LEFT);
    // The first press takes the capture.
    ASSERT_TRUE(gui::test::pumpUntil([&] { return canvas->HasCapture(); }));
    // A second button pressed while captured must not capture again, or one release would leave a
    // capture behind.
    sim.MouseDown(wxMOUSE_BTN_RIGHT);
    sim.MouseUp(wxMOUSE_BTN_RIGHT);
    sim.MouseUp(wxMOUSE_BTN_LEFT);
    // Four events: two presses and two releases.
    ASSERT_TRUE(seen(4));
    // Extra pumping lets any late capture release run before capture is checked.
    gui::test::pumpFor(50);
    EXPECT_FALSE(canvas->HasCapture());
    // One more window down the capture stack would stay captured here.
    EXPECT_EQ(wxWindow::GetCapture(), nullptr);

    moveTo(90, 70);  // a second press on the same spot would be a double click
    sim.MouseDown(wxMOUSE_BTN_LEFT);
    ASSERT_TRUE(gui::test::pumpUntil([&] { return canvas->HasCapture(); }));
    // A capture loss is dispatched directly, so the canvas must drop its capture at once; the
    // following release still arrives, which brings the count to six.
    wxMouseCaptureLostEvent lost(canvas->GetId());
    post(lost);
    EXPECT_FALSE(canvas->HasCapture());
    sim.MouseUp(wxMOUSE_BTN_LEFT);
    ASSERT_TRUE(seen(6));
    EXPECT_EQ(wxWindow::GetCapture(), nullptr);
}

TEST_F(CanvasInputTest, ADoubleClickWhileItsButtonIsHeldAndRepeatedMotionAreDropped)
{
    wxMouseEvent press = mouseEvent(wxEVT_LEFT_DOWN, 10, 10, true);
    wxMouseEvent drag = mouseEvent(wxEVT_MOTION, 20, 20, true);
    // Motion to the same point as the previous drag is dropped.
    wxMouseEvent same = mouseEvent(wxEVT_MOTION, 20, 20, true);
    wxMouseEvent next = mouseEvent(wxEVT_MOTION, 21, 20, true);
    // A double click while its button is still held is dropped too, which leaves PUSH, DRAG, DRAG,
    // RELEASE.
    wxMouseEvent dclick = mouseEvent(wxEVT_LEFT_DCLICK, 21, 20, true);
    wxMouseEvent release = mouseEvent(wxEVT_LEFT_UP, 21, 20);
    post(press);
    post(drag);
    post(same);
    post(next);
    post(dclick);
    post(release);
    ASSERT_TRUE(seen(4));
    // Pumping and one more tick give any extra event a chance to arrive before the whole list is
    // compared.
    gui::test::pumpFor(30);
    canvas->redrawIfRequested();
    std::vector<GUIEventAdapter::EventType> types;
    for (const SSeenEvent& e : recorder->events) types.push_back(e.type);
    EXPECT_EQ(types, (std::vector<GUIEventAdapter::EventType>{
                         GUIEventAdapter::PUSH, GUIEventAdapter::DRAG, GUIEventAdapter::DRAG,
                         GUIEventAdapter::RELEASE}));
}

TEST_F(CanvasInputTest, ADoubleClickIsThePressItStandsFor)
{
    // The toolkit reports the second press of a double click as the double click
    // alone: a drag that starts with it is a drag.
    const auto PUSH = GUIEventAdapter::PUSH, RELEASE = GUIEventAdapter::RELEASE,
               DRAG = GUIEventAdapter::DRAG;
    struct SCase
    {
        wxEventType second;
        int button;
        bool drag;
        std::vector<GUIEventAdapter::EventType> types;
    };
    for (const SCase& c :
         {SCase{wxEVT_LEFT_DCLICK, wxMOUSE_BTN_LEFT, true, {PUSH, RELEASE, PUSH, DRAG, RELEASE}},
          SCase{wxEVT_LEFT_DCLICK, wxMOUSE_BTN_LEFT, false, {PUSH, RELEASE, PUSH, RELEASE}},
          SCase{wxEVT_RIGHT_DCLICK, wxMOUSE_BTN_RIGHT, true, {PUSH, RELEASE, PUSH, DRAG, RELEASE}}})
    {
        // Failures within the loop are tagged with the case's button.
        SCOPED_TRACE(c.button);
        recorder->events.clear();
        const bool left = c.button == wxMOUSE_BTN_LEFT;
        // Every event of a case is at y 30. When down is true, only the case's own button reads as
        // held, so a right-button case never shows the left button down.
        const auto held = [&](wxEventType type, int x, bool down)
        {
            wxMouseEvent e = mouseEvent(type, x, 30, left && down);
            e.SetRightDown(!left && down);
            return e;
        };
        wxMouseEvent press = held(left ? wxEVT_LEFT_DOWN : wxEVT_RIGHT_DOWN, 30, true);
        wxMouseEvent release = held(left ? wxEVT_LEFT_UP : wxEVT_RIGHT_UP, 30, false);
        wxMouseEvent second = held(c.second, 30, true);
        wxMouseEvent drag = held(wxEVT_MOTION, 60, true);
        // With a drag, the last release is at 60, where the drag ended.
        wxMouseEvent last = held(left ? wxEVT_LEFT_UP : wxEVT_RIGHT_UP, c.drag ? 60 : 30, false);
        post(press);
        post(release);
        post(second);
        if (c.drag) post(drag);
        post(last);
        // Waits for exactly as many events as the case expects, then compares their types in
        // order.
        ASSERT_TRUE(seen(c.types.size()));
        std::vector<GUIEventAdapter::EventType> types;
        for (const SSeenEvent& e : recorder->events) types.push_back(e.type);
        EXPECT_EQ(types, c.types);
        if (c.drag)
        {
            EXPECT_EQ(recorder->ofType(DRAG).back().x, 60);
        }
        EXPECT_FALSE(canvas->HasCapture());
    }

    // A real double click: two presses and two releases, whichever way the toolkit
    // reported the second press.
    recorder->events.clear();
    // A spot new to this test, so these presses are not joined to earlier ones.
    moveTo(150, 120);
    sim.MouseDblClick(wxMOUSE_BTN_LEFT);
    ASSERT_TRUE(
        tickUntil(canvas, [&] { return recorder->ofType(GUIEventAdapter::RELEASE).size() >= 2; }));
    // Two pushes for the double click, whether the toolkit reported the second press as a press or
    // as a double click.
    EXPECT_EQ(recorder->ofType(GUIEventAdapter::PUSH).size(), 2u);
    EXPECT_EQ(wxWindow::GetCapture(), nullptr);
}

TEST_F(CanvasInputTest, WheelStepsAccumulateAndTheHorizontalWheelIsIgnored)
{
    struct SCase
    {
        std::vector<int> rotations;
        wxMouseWheelAxis axis;
        std::vector<GUIEventAdapter::ScrollingMotion> scrolls;
    };
    const auto UP = GUIEventAdapter::SCROLL_UP;
    const auto DOWN = GUIEventAdapter::SCROLL_DOWN;
    // Worked cases: 40+40+40 adds up to one step of 120 and gives one UP, 240 gives two UPs, -120
    // gives one DOWN, and a horizontal wheel gives nothing.
    for (const SCase& c :
         {SCase{{120}, wxMOUSE_WHEEL_VERTICAL, {UP}}, SCase{{-120}, wxMOUSE_WHEEL_VERTICAL, {DOWN}},
          SCase{{40, 40, 40}, wxMOUSE_WHEEL_VERTICAL, {UP}},
          SCase{{240}, wxMOUSE_WHEEL_VERTICAL, {UP, UP}},
          SCase{{120, 120}, wxMOUSE_WHEEL_HORIZONTAL, {}}})
    {
        recorder->events.clear();
        for (int r : c.rotations)
        {
            wxMouseEvent e = wheel(r, c.axis);
            post(e);
        }
        // Events are dispatched synchronously, so one requested frame is enough to pass them on to
        // the handlers without pumping.
        canvas->requestRedraw();
        canvas->redrawIfRequested();
        std::vector<GUIEventAdapter::ScrollingMotion> scrolls;
        for (const SSeenEvent& e : recorder->ofType(GUIEventAdapter::SCROLL))
            scrolls.push_back(e.scroll);
        // The message names the case by its count and first rotation.
        EXPECT_EQ(scrolls, c.scrolls) << c.rotations.size() << " " << c.rotations[0];
    }
}

TEST_F(CanvasInputTest, KeysArriveWithTheirCodesAndReleasesDoNot)
{
    // Each simulated character sends a press and a release, so four KEYDOWNs and no KEYUP are
    // expected.
    sim.Char('a');
    sim.Char(WXK_UP);
    sim.Char(WXK_DOWN);
    sim.Char(' ');
    ASSERT_TRUE(seen(4));
    std::vector<int> keys;
    for (const SSeenEvent& e : recorder->ofType(GUIEventAdapter::KEYDOWN)) keys.push_back(e.key);
    // The letter 'a' arrives as the code of 'A'.
    EXPECT_EQ(keys, (std::vector<int>{'A', 315, 317, 32}));
    EXPECT_TRUE(recorder->ofType(GUIEventAdapter::KEYUP).empty());
    // None of these keys changes the mode.
    EXPECT_EQ(mode->current, CAppMode::MODE_TRACKBALL);
}

TEST_F(CanvasInputTest, CtrlThenAltHoldTheirModesAndLettingGoKeepsTheFirst)
{
    // Ctrl alone enters mode 1 with the hand cursor.
    sim.KeyDown(WXK_CONTROL);
    ASSERT_TRUE(gui::test::pumpUntil([&] { return mode->current == 1; }));
    EXPECT_EQ(canvas->getModeCursor(), wxCURSOR_HAND);
    // Alt pressed while Ctrl is held enters mode 2 and keeps 1 as the previous mode.
    sim.KeyDown(WXK_ALT);
    ASSERT_TRUE(gui::test::pumpUntil([&] { return mode->current == 2; }));
    EXPECT_EQ(mode->previous, 1);
    EXPECT_EQ(canvas->getModeCursor(), wxCURSOR_SIZING);
    // Releasing Alt goes back to the previous mode, 1.
    sim.KeyUp(WXK_ALT);
    ASSERT_TRUE(gui::test::pumpUntil([&] { return mode->current == 1; }));
    sim.KeyUp(WXK_CONTROL);
    // No change is expected, so this waits a fixed time instead of a condition.
    gui::test::pumpFor(100);
    // The mode before Ctrl is not restored: the Alt release already marked the
    // modifiers released.
    EXPECT_EQ(mode->current, 1);
    EXPECT_EQ(canvas->getModeCursor(), wxCURSOR_HAND);
}

TEST_F(CanvasInputTest, ShiftWithoutAStrokeListenerOnlyEndsAMenuMode)
{
    // The mode is set directly to mode 1.
    mode->setMode(CAppMode::MODE_OBJECT_MANIPULATION);
    sim.KeyDown(WXK_SHIFT);
    // Shift held: nothing changes, so there is a fixed wait and then a check that the mode is
    // still 1.
    gui::test::pumpFor(100);
    EXPECT_EQ(mode->current, 1);
    // Shift's release drops the directly set mode back to 0.
    sim.KeyUp(WXK_SHIFT);
    ASSERT_TRUE(gui::test::pumpUntil([&] { return mode->current == 0; }));
    EXPECT_EQ(canvas->getModeCursor(), wxCURSOR_ARROW);
}

TEST_F(CanvasInputTest, ShiftEntersTheStrokeModeWhileAStrokeHandlerListens)
{
    // The slot does nothing; only its connection, which makes a stroke listener present, matters.
    struct CStrokes
    {
        void onStroke(const osg::Vec3Array*, int, int) {}
    } strokes;
    const auto connection = mode->strokeSignal.connect(&strokes, &CStrokes::onStroke);
    sim.KeyDown(WXK_SHIFT);
    const bool entered =
        gui::test::pumpUntil([&] { return mode->current == CAppMode::MODE_STROKE_DRAWING; });
    EXPECT_EQ(canvas->getModeCursor(), wxCURSOR_PENCIL);
    sim.KeyUp(WXK_SHIFT);
    // The results are kept in plain bools, not asserted, so the disconnect below runs in every
    // case and no slot outlives the test.
    const bool left = gui::test::pumpUntil([&] { return mode->current == 0; });
    mode->strokeSignal.disconnect(connection);
    EXPECT_TRUE(entered);
    EXPECT_TRUE(left);
}

TEST_F(CanvasInputTest, EscapeRestoresOrResets)
{
    struct SModes
    {
        std::vector<int> fired;
        void onMode(int m) { fired.push_back(m); }
    } modes;
    // Records each mode the object announces.
    const auto connection = mode->modeChangedSignal.connect(&modes, &SModes::onMode);
    mode->setMode(CAppMode::MODE_DENSITY_WINDOW);
    sim.Char(WXK_ESCAPE);
    // Waits for two announcements: the one from setMode and the one from the first Escape. The
    // result is ignored because the final comparison catches a timeout.
    gui::test::pumpUntil([&] { return modes.fired.size() >= 2; });
    sim.Char(WXK_ESCAPE);
    gui::test::pumpUntil([&] { return modes.fired.size() >= 3; });
    mode->modeChangedSignal.disconnect(connection);
    // Restored to 0; then, already equal, reset announces 0 once more.
    EXPECT_EQ(modes.fired, (std::vector<int>{2, 0, 0}));
}

TEST_F(CanvasInputTest, AReleaseWithTheRepeatFlagsNeverRestores)
{
    mode->setMode(CAppMode::MODE_OBJECT_MANIPULATION);
    // A direct Alt press runs synchronously and enters mode 2 at once.
    wxKeyEvent down(wxEVT_KEY_DOWN);
    down.m_keyCode = WXK_ALT;
    post(down);
    EXPECT_EQ(mode->current, 2);
    wxKeyEvent repeat(wxEVT_KEY_UP);
    repeat.m_keyCode = WXK_ALT;
    // An Alt release carrying these raw flags must leave mode 2 in place.
    repeat.m_rawFlags = 0xC0000001u;
    post(repeat);
    EXPECT_EQ(mode->current, 2);
    wxKeyEvent up(wxEVT_KEY_UP);
    up.m_keyCode = 'Q';  // any key's release ends the temporary mode
    post(up);
    // The release brings back the mode set before Alt, which is 1.
    EXPECT_EQ(mode->current, 1);
}

TEST_F(CanvasInputTest, PollingTheModifiersEntersAndLeavesTheTemporaryMode)
{
    // Focus elsewhere: only the poll sees the keys.
    frame->SetFocus();
    // Disabled, the canvas gets no key events, so any change can only come from pollModifierKeys.
    canvas->Disable();
    struct SCase
    {
        std::vector<int> held;
        int expected;
    };
    // Ctrl with Alt polls to 1, Alt alone to 2, and Shift to 0, because no stroke listener is
    // connected.
    for (const SCase& c :
         {SCase{{WXK_CONTROL, WXK_ALT}, 1}, SCase{{WXK_ALT}, 2}, SCase{{WXK_SHIFT}, 0}})
    {
        // Each case starts from mode 0.
        mode->resetMode();
        for (int k : c.held) sim.KeyDown(k);
        // Polls only once the system reports the first key as held.
        ASSERT_TRUE(
            gui::test::pumpUntil([&] { return wxGetKeyState(static_cast<wxKeyCode>(c.held[0])); }));
        OSGwxCanvas::pollModifierKeys();
        EXPECT_EQ(mode->current, c.expected);
        OSGwxCanvas::pollModifierKeys();  // still held: nothing more
        EXPECT_EQ(mode->current, c.expected);
        for (int k : c.held) sim.KeyUp(k);
        ASSERT_TRUE(gui::test::pumpUntil(
            [&] { return !wxGetKeyState(static_cast<wxKeyCode>(c.held[0])); }));
        OSGwxCanvas::pollModifierKeys();
        // With the keys up, polling leaves the temporary mode.
        EXPECT_EQ(mode->current, 0);
    }
    // Re-enabled so that TearDown and the frame see the canvas as it started.
    canvas->Enable();
}

TEST_F(CanvasInputTest, TheTrackballPansWithTheRightButtonOnlyInItsMode)
{
    // A red rectangle facing the camera on blue; redBox is the red area's bounding box in a
    // grabbed frame.
    canvas->setBackgroundColour(osg::Vec4(0, 0, 1, 1));
    canvas->setScene(
        scene::test::makeFacingRectangle(-1, -1, 1, 1, 0, osg::Vec4(1, 0, 0, 1)).get());
    const auto redBox = [&]
    { return gui::test::findColour(gui::test::grabFrame(canvas).get(), 255, 0, 0); };
    const gui::test::SBox home = redBox();
    ASSERT_FALSE(home.empty());
    data::CDataStorage* storage = data::CDataStorage::getInstance();
    // The manipulator entry's version serves as a count of camera changes.
    const int moves = storage->getEntry(data::Storage::SceneManipulator).entry->getVersion();

    // Each drag starts elsewhere: two presses at one spot would be a double click.
    const auto dragRight = [&](int fromY)
    {
        moveTo(100, fromY);
        sim.MouseDown(wxMOUSE_BTN_RIGHT);
        moveTo(130, fromY);
        tickUntil(canvas, [&] { return !recorder->ofType(GUIEventAdapter::DRAG).empty(); });
        sim.MouseUp(wxMOUSE_BTN_RIGHT);
        tickUntil(canvas, [&] { return !recorder->ofType(GUIEventAdapter::RELEASE).empty(); });
        recorder->events.clear();
    };
    // Outside the trackball mode the drag neither moves the picture nor changes the manipulator
    // entry.
    mode->setMode(CAppMode::MODE_OBJECT_MANIPULATION);
    dragRight(60);
    EXPECT_EQ(redBox().left, home.left);
    EXPECT_EQ(storage->getEntry(data::Storage::SceneManipulator).entry->getVersion(), moves);

    mode->setMode(CAppMode::MODE_TRACKBALL);
    dragRight(120);
    EXPECT_GT(redBox().left, home.left);  // the picture follows the pointer
    EXPECT_GT(storage->getEntry(data::Storage::SceneManipulator).entry->getVersion(), moves);
}
