/*
 * Tests the main frame's side panels, each placed alone in a frame over a live examination. They
 * are driven by simulated keys, mouse drags and clicks. Each test checks both the storage entries
 * the panels write and the global signals they send. Recorder classes connect to a signal in their
 * constructor and disconnect in their destructor, so they capture only within their scope. To
 * imitate a change made elsewhere, tests write storage entries directly and invalidate them, then
 * pump events so the panels can catch up. Storage entries outlive a single test, so values such as
 * slice modes carry over from earlier tests.
 */
#include "DialogTest.h"
#include "GuiTest.h"

#include "data/volume/DensityData.h"
#include "data/coloring/DensityWindowEntry.h"
#include "data/curve/DentalCurve.h"
#include "data/document/Examination.h"
#include "data/document/GlobalSignals.h"
#include "data/storage/ObjectPtr.h"
#include "data/slices/OrthoSlice.h"
#include "data/storage/Storage.h"
#include "gui/dialogs/DensityWindowPanel.h"
#include "gui/dialogs/DentalCurvePanel.h"
#include "gui/dialogs/OrthoSlicesPanel.h"
#include "gui/dialogs/SegmentationPanel.h"
#include "graph/scene/AppMode.h"
#include "base/SharedPtr.h"
#include "data/coloring/ColoringFunc.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/uiaction.h>

#include <array>
#include <memory>
#include <vector>

using namespace gui::test;

namespace
{
//! Records every value a global signal carries while it lives.
template <class S, class T>
class CRecorder
{
public:
    // Connects on construction and disconnects on destruction, so only values sent during the
    // recorder's lifetime are kept.
    CRecorder() { m_connection = S::getInstance()->connect(this, &CRecorder::record); }
    ~CRecorder() { S::getInstance()->disconnect(m_connection); }
    void record(T value) { values.push_back(value); }
    std::vector<T> values;

private:
    tvk::mod::CSignalConnection m_connection;
};

// The density window signal carries two ints, so this recorder packs each centre and width pair
// into one SDensityWindow.
class CWindowRecorder
{
public:
    CWindowRecorder()
    {
        m_connection =
            SetDensityWindowSignal::getInstance()->connect(this, &CWindowRecorder::record);
    }
    ~CWindowRecorder() { SetDensityWindowSignal::getInstance()->disconnect(m_connection); }
    void record(int centre, int width) { values.push_back({centre, width}); }
    std::vector<data::SDensityWindow> values;

private:
    tvk::mod::CSignalConnection m_connection;
};

using data::storage;

//! A frame holding one panel over the program's examination, as the main frame has it.
class PanelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Created before the frame and reset after the frame is destroyed, so panels never outlive
        // it.
        exam = std::make_unique<data::CExtendedExamination>();
        frame = new wxFrame(nullptr, wxID_ANY, "panel", wxPoint(10, 10), wxSize(420, 520));
        frame->SetSizer(new wxBoxSizer(wxVERTICAL));
    }
    void TearDown() override
    {
        destroyAndPump(frame);
        exam.reset();
    }
    void place(wxWindow* panel)
    {
        // Proportion 1 with wxEXPAND lets the panel fill the frame.
        frame->GetSizer()->Add(panel, 1, wxEXPAND);
        ASSERT_TRUE(showAndWait(frame));
        // Laid out again once shown, so the panel has its final size before any clicks or
        // screenshots.
        frame->Layout();
        pumpFor(100);
    }

    //! Writes the density window straight into entry 10, as a drag in a view does.
    void storeWindow(int centre, int width)
    {
        data::CObjectPtr<data::CDensityWindow> window(
            storage().getEntry(data::Storage::DensityWindow, data::ENTRY_CREATE));
        window->setWindow(data::SDensityWindow{centre, width});
        // Without the invalidation, observers of the entry would not hear of the new window, and
        // the panels would keep showing the old one.
        storage().invalidate(window.getEntry(), 0);
    }
    data::SDensityWindow storedWindow()
    {
        data::CObjectPtr<data::CDensityWindow> window(
            storage().getEntry(data::Storage::DensityWindow));
        return window->getWindow();
    }

    //! A patient volume of the given size with densities rising along X, made active.
    void loadVolume(int x, int y, int z)
    {
        {
            data::CObjectPtr<data::CDensityData> volume(
                storage().getEntry(data::Storage::PatientData, data::ENTRY_CREATE));
            // Each voxel gets density i * 10, so column 3 holds 30 and column 63 holds 630; the
            // threshold tests rely on these values.
            volume->resize(x, y, z, 0);
            for (int k = 0; k < z; ++k)
                for (int j = 0; j < y; ++j)
                    for (int i = 0; i < x; ++i) volume->set(i, j, k, static_cast<short>(i * 10));
        }
        // The first pointer has been released at the block's end; the examination is told of the
        // new data before the entry is invalidated.
        exam->densityDataChanged(data::Storage::PatientData);
        data::CObjectPtr<data::CDensityData> volume(
            storage().getEntry(data::Storage::PatientData, data::ENTRY_CREATE));
        storage().invalidate(volume.getEntry(), 0);
    }

    std::unique_ptr<data::CExtendedExamination> exam;
    wxFrame* frame = nullptr;
};

//! Types text into a spin control as a person does: focus, select all, type, Enter.
void typeInto(wxSpinCtrl* control, const wxString& text)
{
    control->SetFocus();
    pumpFor(50);
    // Selecting all text makes the typed text replace the old value instead of being inserted into
    // it.
    control->SetSelection(-1, -1);
    wxUIActionSimulator sim;
    sim.Text(text.utf8_str());
    // Enter commits the text, so the control sends its change.
    sim.Char(WXK_RETURN);
    pumpFor(150);
}

//! Presses a key with the window focused.
void pressKey(wxWindow* window, int key, int times = 1)
{
    window->SetFocus();
    pumpFor(50);
    wxUIActionSimulator sim;
    for (int i = 0; i < times; ++i) sim.Char(key);
    pumpFor(150);
}

//! Selects a choice's item as its popup does: the selection, then the choice event.
void choose(wxChoice* choice, int index)
{
    // wxChoice::SetSelection sends no event, so the choice event is built and processed by hand,
    // as a pick in the popup would send it.
    choice->SetSelection(index);
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetEventObject(choice);
    event.SetInt(index);
    choice->GetEventHandler()->ProcessEvent(event);
}

wxWindow* child(wxWindow* parent, int id) { return wxWindow::FindWindowById(id, parent); }
}  // namespace

// ------------------------------------------------------------------ density window

TEST_F(PanelTest, DensityWindowTypedIntoTheControlsReachesTheStorage)
{
    auto* panel = new CDensityWindowPanel(frame);
    place(panel);
    struct Case
    {
        int control;
        const char* text;
        data::SDensityWindow stored;  // what entry 10 and both controls then hold
    };
    // Out-of-range texts stop at the control's limit, then the storage keeps the window
    // inside the density range.
    const Case cases[] = {
        {CDensityWindowPanel::ID_CENTER, "800", {800, 2000}},
        {CDensityWindowPanel::ID_WIDTH, "350", {500, 350}},
        {CDensityWindowPanel::ID_CENTER, "-3000", {-1500, 0}},
        {CDensityWindowPanel::ID_WIDTH, "9999", {500, 4000}},
        {CDensityWindowPanel::ID_CENTER, "6500", {6500, 1000}},
    };
    // Every case starts from {500, 2000}. The expected values keep the window inside -1500 to
    // 7000: centre 6500 with width 2000 would reach 7500, so the width shrinks to 2 * (7000 -
    // 6500) = 1000, and width 9999 around 500 stops at 4000.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        storeWindow(500, 2000);
        auto* control = static_cast<wxSpinCtrl*>(child(panel, c.control));
        typeInto(control, c.text);
        // The stored value changes through event handling, so the test polls rather than checking
        // once.
        EXPECT_TRUE(pumpUntil([&] { return storedWindow() == c.stored; }));
        EXPECT_EQ(c.stored.centre, panel->getCenterControl()->GetValue());
        EXPECT_EQ(c.stored.width, panel->getWidthControl()->GetValue());
    }
    saveScreenshot("density_window_panel");
}

TEST_F(PanelTest, DensityWindowChangedElsewhereShowsWithoutBeingSentBack)
{
    auto* panel = new CDensityWindowPanel(frame);
    place(panel);
    // Before the first change the controls show the starting window.
    EXPECT_EQ(500, panel->getCenterControl()->GetValue());
    EXPECT_EQ(2000, panel->getWidthControl()->GetValue());
    // Created after the starting values are checked; any window the panel sends back while showing
    // stored values would land here.
    CWindowRecorder sent;
    struct Case
    {
        data::SDensityWindow written, shown;
    };
    // {8000, 100} shows as {7000, 0}, and {0, 20000} as {0, 3000}: in each case the window stops
    // at an end of the density range.
    const Case cases[] = {
        {{100, 300}, {100, 300}}, {{-1500, 0}, {-1500, 0}}, {{7000, 0}, {7000, 0}},
        {{8000, 100}, {7000, 0}}, {{0, 20000}, {0, 3000}},  {{-400, 700}, {-400, 700}},
    };
    for (const Case& c : cases)
    {
        storeWindow(c.written.centre, c.written.width);
        pumpFor(20);
        EXPECT_EQ(c.shown.centre, panel->getCenterControl()->GetValue()) << c.written.centre;
        EXPECT_EQ(c.shown.width, panel->getWidthControl()->GetValue()) << c.written.width;
    }
    EXPECT_TRUE(sent.values.empty());
}

TEST_F(PanelTest, DensityWindowButtonsSendTheirWindows)
{
    loadVolume(20, 16, 8);
    // Estimated before the panel exists, from the rising densities of the loaded volume.
    const data::SDensityWindow optimal = exam->estimateDensityWindow();
    auto* panel = new CDensityWindowPanel(frame);
    place(panel);
    struct Case
    {
        int button;
        data::SDensityWindow expected;
    };
    const Case cases[] = {
        {CDensityWindowPanel::ID_DEFAULT, {500, 2000}},
        {CDensityWindowPanel::ID_SHOW_BONES, {500, 400}},
        {CDensityWindowPanel::ID_FIND_OPTIMAL, optimal},
        // Sent again even when the stored window already equals it.
        {CDensityWindowPanel::ID_FIND_OPTIMAL, optimal},
        {CDensityWindowPanel::ID_DEFAULT, {500, 2000}},
    };
    for (const Case& c : cases)
    {
        // A new recorder for each case, so back() is the window sent by this click alone.
        CWindowRecorder sent;
        ASSERT_TRUE(clickWindow(child(panel, c.button)));
        ASSERT_TRUE(pumpUntil([&] { return !sent.values.empty(); })) << c.button;
        EXPECT_EQ(c.expected, sent.values.back());
        EXPECT_EQ(c.expected, storedWindow());
        EXPECT_EQ(c.expected.centre, panel->getCenterControl()->GetValue());
        EXPECT_EQ(c.expected.width, panel->getWidthControl()->GetValue());
    }
}

TEST_F(PanelTest, FindOptimalWithNobodyAnsweringSendsAZeroWindow)
{
    auto* panel = new CDensityWindowPanel(frame);
    place(panel);
    exam.reset();  // nothing answers the estimate now
    CWindowRecorder sent;
    ASSERT_TRUE(clickWindow(child(panel, CDensityWindowPanel::ID_FIND_OPTIMAL)));
    ASSERT_TRUE(pumpUntil([&] { return !sent.values.empty(); }));
    // With no examination left to estimate, the panel still sends a window, all zero.
    EXPECT_EQ((data::SDensityWindow{0, 0}), sent.values.back());
}

// ------------------------------------------------------------------ ortho slices

TEST_F(PanelTest, OrthoSlicesFollowTheDataAndMoveTheSlices)
{
    auto* panel = new COrthoSlicesPanel(frame);
    place(panel);
    for (int s = 0; s < COrthoSlicesPanel::SLICE_COUNT; ++s)
        EXPECT_EQ(COrthoSlicesPanel::START_POSITION, panel->getSlider(s)->GetValue());

    // Each slider's range ends one below its axis size: XY follows Z (120 gives 119), XZ follows Y
    // (60 gives 59), YZ follows X (40 gives 39).
    loadVolume(40, 60, 120);
    EXPECT_EQ(119, panel->getSlider(COrthoSlicesPanel::SLICE_XY)->GetMax());
    EXPECT_EQ(59, panel->getSlider(COrthoSlicesPanel::SLICE_XZ)->GetMax());
    EXPECT_EQ(39, panel->getSlider(COrthoSlicesPanel::SLICE_YZ)->GetMax());

    CRecorder<SetSliceXYPositionSignal, int> sentXY;
    auto positionXY = []
    {
        data::CObjectPtr<data::COrthoSliceXY> slice(storage().getEntry(data::Storage::SliceXY));
        return slice->getPosition();
    };
    struct Step
    {
        int button;  // 0: a key on the slider
        int key;
        int expected;  // position of the slider and of the XY slice afterwards
        bool sends;
    };
    wxSlider* xy = panel->getSlider(COrthoSlicesPanel::SLICE_XY);
    // Start from the slice at 0 written elsewhere.
    SetSliceXYPositionSignal::getInstance()->invoke(0);
    // Drops anything recorded from the invoke just above, so each step counts only its own sends.
    sentXY.values.clear();
    ASSERT_EQ(0, xy->GetValue());
    const Step steps[] = {
        {COrthoSlicesPanel::ID_XY_PREV, 0, 0, false},  // "<" at 0 does nothing
        {COrthoSlicesPanel::ID_XY_NEXT, 0, 1, true},
        {COrthoSlicesPanel::ID_XY_NEXT, 0, 2, true},
        {0, WXK_RIGHT, 3, true},
        {0, WXK_END, 119, true},
        {COrthoSlicesPanel::ID_XY_NEXT, 0, 119, false},  // ">" at the end does nothing
        {COrthoSlicesPanel::ID_XY_PREV, 0, 118, true},
        {0, WXK_HOME, 0, true},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.expected);
        const size_t before = sentXY.values.size();
        if (s.button)
            ASSERT_TRUE(clickWindow(child(panel, s.button)));
        else
            pressKey(xy, s.key);
        pumpFor(50);
        EXPECT_EQ(s.expected, xy->GetValue());
        EXPECT_EQ(s.expected, positionXY());
        // A real move sends exactly one position; a step held at the end of the range sends none.
        EXPECT_EQ(s.sends ? before + 1 : before, sentXY.values.size());
        // Guards back() when the count check above has already failed.
        if (s.sends && !sentXY.values.empty())
        {
            EXPECT_EQ(s.expected, sentXY.values.back());
        }
    }
    saveScreenshot("ortho_slices_panel");
}

TEST_F(PanelTest, OrthoSlicePositionsWrittenElsewhereMoveTheSliders)
{
    auto* panel = new COrthoSlicesPanel(frame);
    place(panel);
    loadVolume(40, 60, 120);
    CRecorder<SetSliceYZPositionSignal, int> sentYZ;
    struct Case
    {
        int requested, shown;
    };
    // The slice keeps a position inside the volume; the slider shows where it went.
    const Case cases[] = {{5, 5}, {39, 39}, {0, 0}, {500, 39}, {-7, 0}, {20, 20}};
    for (const Case& c : cases)
    {
        {
            data::CObjectPtr<data::COrthoSliceYZ> slice(
                storage().getEntry(data::Storage::SliceYZ, data::ENTRY_CREATE));
            slice->setPosition(c.requested);
            // Invalidating the entry is what makes the panel look at the slice again.
            storage().invalidate(slice.getEntry(), 0);
        }
        pumpFor(20);
        EXPECT_EQ(c.shown, panel->getSlider(COrthoSlicesPanel::SLICE_YZ)->GetValue())
            << c.requested;
        // The panel's remembered position follows the slice too, not only the slider.
        EXPECT_EQ(c.shown, panel->getLastPosition(COrthoSlicesPanel::SLICE_YZ));
    }
    // Positions written elsewhere are shown but never sent back.
    EXPECT_TRUE(sentYZ.values.empty());
}

TEST_F(PanelTest, OrthoSlicesBeforeDataAndAfterNewData)
{
    auto* panel = new COrthoSlicesPanel(frame);
    place(panel);
    CRecorder<SetSliceXZPositionSignal, int> sent;
    wxSlider* xz = panel->getSlider(COrthoSlicesPanel::SLICE_XZ);
    // Before any data, a move onto the last position sends nothing; a real move sends.
    xz->SetValue(31);
    pressKey(xz, WXK_RIGHT);
    EXPECT_TRUE(sent.values.empty());
    pressKey(xz, WXK_RIGHT);
    ASSERT_EQ(1u, sent.values.size());
    EXPECT_EQ(33, sent.values.back());

    // New data: the range follows the volume, the slider the slice's new position.
    loadVolume(40, 60, 120);
    // Read after the new volume has loaded; the slider and the remembered position must match it.
    const int stored =
        data::CObjectPtr<data::COrthoSliceXZ>(storage().getEntry(data::Storage::SliceXZ))
            ->getPosition();
    EXPECT_EQ(59, xz->GetMax());
    EXPECT_EQ(stored, xz->GetValue());
    EXPECT_EQ(stored, panel->getLastPosition(COrthoSlicesPanel::SLICE_XZ));
    sent.values.clear();
    pressKey(xz, WXK_RIGHT);
    ASSERT_EQ(1u, sent.values.size());
    EXPECT_EQ(stored + 1, sent.values.back());
}

TEST_F(PanelTest, OrthoSliceModesReachOnlyTheirSlice)
{
    auto* panel = new COrthoSlicesPanel(frame);
    place(panel);
    loadVolume(40, 60, 120);
    auto modes = []
    {
        return std::vector<int>{
            data::CObjectPtr<data::COrthoSliceXY>(storage().getEntry(data::Storage::SliceXY))
                ->getMode(),
            data::CObjectPtr<data::COrthoSliceXZ>(storage().getEntry(data::Storage::SliceXZ))
                ->getMode(),
            data::CObjectPtr<data::COrthoSliceYZ>(storage().getEntry(data::Storage::SliceYZ))
                ->getMode()};
    };
    struct Case
    {
        int choice, slice, index;
    };
    const Case cases[] = {
        {COrthoSlicesPanel::ID_XZ_MODE, 1, 2},
        {COrthoSlicesPanel::ID_XY_MODE, 0, 1},
        {COrthoSlicesPanel::ID_YZ_MODE, 2, 2},
        {COrthoSlicesPanel::ID_XZ_MODE, 1, 0},
    };
    // The modes start as earlier tests left them in the storage: each choice must change
    // its own slice's mode and no other.
    std::vector<int> expected = modes();
    // Only the XZ choice sends on this signal: its two picks, 2 then 0, are all that is recorded.
    CRecorder<SetSliceXZModeSignal, int> sentXZ;
    for (const Case& c : cases)
    {
        choose(static_cast<wxChoice*>(child(panel, c.choice)), c.index);
        expected[c.slice] = c.index;
        EXPECT_EQ(expected, modes()) << c.choice << " " << c.index;
    }
    EXPECT_EQ((std::vector<int>{2, 0}), sentXZ.values);
}

// ------------------------------------------------------------------ dental curve

//! Stands in for the curve's visualizer: stores the normal slice's position in the curve
//! and answers whether the curve is shown.
class CCurveStandIn
{
public:
    // Answers three signals, as the curve's visualizer would: it stores the normal slice position,
    // takes the show flag and reports it.
    CCurveStandIn()
    {
        m_position =
            SetNormalSlicePositionSignal::getInstance()->connect(this, &CCurveStandIn::position);
        m_show = ShowDentalCurveSignal::getInstance()->connect(this, &CCurveStandIn::show);
        m_shown = IsDentalCurveShownSignal::getInstance()->connect(this, &CCurveStandIn::isShown);
    }
    ~CCurveStandIn()
    {
        SetNormalSlicePositionSignal::getInstance()->disconnect(m_position);
        ShowDentalCurveSignal::getInstance()->disconnect(m_show);
        IsDentalCurveShownSignal::getInstance()->disconnect(m_shown);
    }
    // Writes the position into the curve entry and invalidates it, so the panel hears the change
    // back through the entry.
    void position(double t)
    {
        positions.push_back(t);
        data::CObjectPtr<data::CDentalCurve> curve(storage().getEntry(data::Storage::DentalCurve));
        curve->setPosition(t);
        storage().invalidate(curve.getEntry(), 0);
    }
    void show(bool on) { shown = on; }
    // Returns the field that the tests set directly to imitate the visualizer hiding the curve.
    bool isShown() { return shown; }

    std::vector<double> positions;
    bool shown = true;

private:
    tvk::mod::CSignalConnection m_position, m_show, m_shown;
};

TEST_F(PanelTest, PerpendicularSliderMovesTheNormalSliceAndFollowsTheCurve)
{
    loadVolume(40, 60, 20);
    CCurveStandIn visualizer;
    auto* panel = new CDentalCurvePanel(frame);
    place(panel);
    wxSlider* slider = panel->getSliceSlider();
    auto stored = []
    {
        return data::CObjectPtr<data::CDentalCurve>(storage().getEntry(data::Storage::DentalCurve))
            ->getPosition();
    };
    struct Step
    {
        int key, expected;
    };
    // Set without an event, so the first key press sends from a known value.
    slider->SetValue(10);
    for (const Step& s :
         {Step{WXK_RIGHT, 11}, Step{WXK_END, 100}, Step{WXK_LEFT, 99}, Step{WXK_HOME, 0}})
    {
        pressKey(slider, s.key);
        EXPECT_EQ(s.expected, slider->GetValue());
        ASSERT_FALSE(visualizer.positions.empty());
        // The slider runs from 0 to 100, and each value is sent as value / 100.
        EXPECT_DOUBLE_EQ(s.expected / 100.0, visualizer.positions.back());
        EXPECT_NEAR(s.expected / 100.0, stored(), 1e-9);
    }

    // Positions from elsewhere: the signal truncates, the stored curve rounds.
    struct Case
    {
        double position;
        int fromSignal, fromCurve;
    };
    // 0.504 gives 50.4: cut to 50 from the signal, rounded to 50 from the curve. 0.506 gives 50
    // and 51. 0.999 gives 99 and 100.
    for (const Case& c : {Case{0.504, 50, 50}, Case{0.506, 50, 51}, Case{0.0, 0, 0},
                          Case{1.0, 100, 100}, Case{0.999, 99, 100}})
    {
        SCOPED_TRACE(c.position);
        // A sender other than the panel: the stand-in stores, then the entry speaks.
        panel->onNormalSlicePosition(c.position);
        EXPECT_EQ(c.fromSignal, slider->GetValue());
        {
            data::CObjectPtr<data::CDentalCurve> curve(
                storage().getEntry(data::Storage::DentalCurve));
            curve->setPosition(c.position);
            storage().invalidate(curve.getEntry(), 0);
        }
        EXPECT_EQ(c.fromCurve, slider->GetValue());
    }
    saveScreenshot("dental_curve_panel");
}

TEST_F(PanelTest, ShowCurveBoxSendsAndFollowsTheVisualizer)
{
    // Created before place(), so its starting state can be checked before any idle event runs.
    auto* panel = new CDentalCurvePanel(frame);
    // Created checked; with no visualizer answering it shows unchecked once the interface
    // updates (at idle time).
    EXPECT_TRUE(panel->getShowCurveBox()->GetValue());
    place(panel);
    // Nothing answers the shown query yet, so the box turns unchecked at the first update.
    EXPECT_TRUE(pumpUntil([&] { return !panel->getShowCurveBox()->GetValue(); }));

    CCurveStandIn visualizer;
    EXPECT_TRUE(pumpUntil([&] { return panel->getShowCurveBox()->GetValue(); }));
    CRecorder<ShowDentalCurveSignal, bool> sent;
    for (bool expected : {false, true, false})
    {
        ASSERT_TRUE(clickWindow(panel->getShowCurveBox()));
        EXPECT_EQ(expected, visualizer.shown);
        EXPECT_EQ(expected, sent.values.back());
        // Runs the update-UI pass now instead of waiting for idle, so the box is read after the
        // visualizer has been asked.
        panel->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        EXPECT_EQ(expected, panel->getShowCurveBox()->GetValue());
    }
    // The visualizer hides the curve itself: the box follows.
    visualizer.shown = true;
    EXPECT_TRUE(pumpUntil([&] { return panel->getShowCurveBox()->GetValue(); }));
}

TEST_F(PanelTest, CurvePositionDragShiftsAndSnapsBack)
{
    loadVolume(40, 60, 20);
    auto* panel = new CDentalCurvePanel(frame);
    place(panel);
    CRecorder<SetCurvePositionSignal, double> offsets;
    CRecorder<CurvePositionReleasedSignal, std::uint32_t> releases;
    wxSlider* slider = panel->getOffsetSlider();

    // Each key press shifts as a drag to the new value and a release do, and the thumb
    // goes back to the middle; the scratch copy of the curve is refreshed for the next.
    {
        data::CObjectPtr<data::CCurve2D> scratch(storage().getEntry(data::Storage::Curve2D));
        // The scratch copy is emptied first, so scratchMatchesCurve can only pass if the panel has
        // refreshed it.
        scratch->clear();
    }
    pressKey(slider, WXK_RIGHT, 3);
    // Each of the three steps sends one line size in tenths of a unit as its offset.
    EXPECT_EQ(std::vector<double>(3, slider->GetLineSize() / 10.0), offsets.values);
    // Each step also sends one release carrying 0.
    EXPECT_EQ(std::vector<std::uint32_t>(3, 0), releases.values);
    // After every step the thumb returns to 0, the middle of the slider.
    EXPECT_EQ(0, slider->GetValue());
    auto scratchMatchesCurve = []
    {
        data::CObjectPtr<data::CDentalCurve> curve(storage().getEntry(data::Storage::DentalCurve));
        data::CObjectPtr<data::CCurve2D> scratch(storage().getEntry(data::Storage::Curve2D));
        return curve->getCount() > 0 && scratch->getCount() == curve->getCount();
    };
    EXPECT_TRUE(scratchMatchesCurve());
    offsets.values.clear();
    releases.values.clear();

    // A drag of the thumb to the right end with the mouse.
    const wxRect area = slider->GetClientRect();
    const wxPoint thumb = slider->ClientToScreen(wxPoint(area.width / 2, area.height / 2));
    // The target lies 40 pixels past the right edge, so the drag pins the thumb at the end.
    const wxPoint end = slider->ClientToScreen(wxPoint(area.width + 40, area.height / 2));
    {
        data::CObjectPtr<data::CCurve2D> scratch(storage().getEntry(data::Storage::Curve2D));
        scratch->clear();
    }
    wxUIActionSimulator sim;
    sim.MouseMove(thumb);
    pumpFor(50);
    sim.MouseDown();
    pumpFor(50);
    // Ten intermediate moves, so the slider receives a real drag and not a jump.
    for (int i = 1; i <= 10; ++i)
    {
        sim.MouseMove(thumb + (end - thumb) * i / 10);
        pumpFor(30);
    }
    EXPECT_TRUE(panel->isDragging());
    ASSERT_FALSE(offsets.values.empty());
    // At the slider's end the last offset sent is 10.0.
    EXPECT_DOUBLE_EQ(10.0, offsets.values.back());
    // No release is sent while the button is still held.
    EXPECT_TRUE(releases.values.empty());
    sim.MouseUp();
    pumpFor(150);
    EXPECT_FALSE(panel->isDragging());
    EXPECT_EQ(0, slider->GetValue());
    // Letting go sends exactly one release, and the thumb snaps back to the middle.
    EXPECT_EQ(std::vector<std::uint32_t>{0}, releases.values);
    EXPECT_TRUE(scratchMatchesCurve());
    saveScreenshot("dental_curve_panel_drag");
}

// ------------------------------------------------------------------ thresholds

namespace
{
//! The colouring the slices are drawn with (entry 10).
tvk::base::CSharedPtr<data::CColoringFunc<unsigned char>> sliceColoring()
{
    data::CObjectPtr<data::CDensityWindow> window(
        storage().getEntry(data::Storage::DensityWindow, data::ENTRY_CREATE));
    // The colouring belongs to the density window entry; the shared pointer keeps it after the
    // entry pointer is released.
    return tvk::base::CSharedPtr<data::CColoringFunc<unsigned char>>(window->getColoring());
}

//! The colour the slices draw a density with (the density window's table).
std::array<int, 4> sliceColour(int density)
{
    data::CObjectPtr<data::CDensityWindow> window(
        storage().getEntry(data::Storage::DensityWindow, data::ENTRY_CREATE));
    // The table starts at MIN_DENSITY, so the density must not be below it.
    const data::CColor4ub& c = window->getTable()[density - data::CDensityWindow::MIN_DENSITY];
    return {c.r, c.g, c.b, c.a};
}
}  // namespace

TEST_F(PanelTest, ThresholdBandFollowsTheControlsAndShowsOnTheSlices)
{
    // A 64-voxel-wide volume whose densities run from 0 to 630 along X.
    loadVolume(64, 8, 8);
    auto* panel = new CSegmentationPanel(frame);
    place(panel);
    // The bone-model command finds the sliders by these ids.
    EXPECT_EQ(panel->getT1Slider(), child(frame, 10783));
    EXPECT_EQ(panel->getT2Slider(), child(frame, 10784));
    EXPECT_EQ(500, panel->getT1Slider()->GetValue());
    EXPECT_EQ(2000, panel->getT2Slider()->GetValue());
    // Finding bones starts disabled.
    EXPECT_FALSE(child(frame, CSegmentationPanel::ID_FIND_BONES)->IsEnabled());
    // A window from 0 to 600 keeps the band from 100 to 200 inside the visible range, so its
    // colour shows in the table.
    storeWindow(300, 600);

    // Set without events; the check box click below is what reads them.
    panel->getT1Slider()->SetValue(101);
    panel->getT2Slider()->SetValue(200);
    auto* apply = static_cast<wxCheckBox*>(child(frame, CSegmentationPanel::ID_APPLY_THRESHOLDS));
    ASSERT_TRUE(clickWindow(apply));
    ASSERT_TRUE(apply->GetValue());

    struct Step
    {
        int button;  // 0: none, the state after the check box
        int lower, upper;
    };
    const Step steps[] = {
        {0, 101, 200},
        {CSegmentationPanel::ID_T1_PREV, 100, 200},
        {CSegmentationPanel::ID_T2_NEXT, 100, 201},
        {CSegmentationPanel::ID_T2_PREV, 100, 200},
        {CSegmentationPanel::ID_T1_NEXT, 101, 200},
        {CSegmentationPanel::ID_T1_PREV, 100, 200},
    };
    for (const Step& s : steps)
    {
        if (s.button)
        {
            ASSERT_TRUE(clickWindow(child(frame, s.button)));
        }
        auto coloring = sliceColoring();
        // While thresholds apply, the slices use a constant colouring over the band.
        ASSERT_EQ(data::CColoringFunc<unsigned char>::CONST_COLORING, coloring->getType());
        auto* band = dynamic_cast<data::CConstColoring*>(coloring.get());
        ASSERT_NE(nullptr, band);
        EXPECT_EQ(s.lower, band->getLower()) << s.button;
        EXPECT_EQ(s.upper, band->getUpper()) << s.button;
        // The band is drawn in half-transparent red.
        EXPECT_EQ(data::CColor4ub(255, 0, 0, 128), band->getColor());
    }

    const struct
    {
        int density;
        bool red;
    } densities[] = {{50, false}, {99, false},  {100, true}, {150, true},
                     {200, true}, {201, false}, {400, false}};
    // Both limits belong to the band: 100 and 200 are red, while 99 and 201 are not.
    for (const auto& d : densities)
    {
        const auto rgba = sliceColour(d.density);
        // A density counts as red when its red channel exceeds green by more than 40.
        EXPECT_EQ(d.red, rgba[0] > rgba[1] + 40)
            << "density " << d.density << ": " << rgba[0] << " " << rgba[1] << " " << rgba[2];
    }

    ASSERT_TRUE(clickWindow(apply));
    EXPECT_FALSE(apply->GetValue());
    // Unchecking removes the band colouring, and density 150 turns grey again.
    EXPECT_EQ(data::CColoringFunc<unsigned char>::NO_COLORING, sliceColoring()->getType());
    const auto grey = sliceColour(150);
    EXPECT_EQ(grey[0], grey[1]);
}

TEST_F(PanelTest, PickedPointsSetTheThresholds)
{
    loadVolume(64, 8, 8);
    auto* panel = new CSegmentationPanel(frame);
    place(panel);
    scene::CAppMode* mode = scene::CAppMode::getInstance();
    // Starts from the default mode whatever an earlier test left behind.
    mode->resetMode();

    ASSERT_TRUE(clickWindow(child(frame, CSegmentationPanel::ID_PICK_T1)));
    // The pick button switches the application into slice-point picking.
    EXPECT_EQ(scene::CAppMode::COMMAND_PICK_SLICE_POINT, mode->current);
    // Rounded to the nearest voxel: column 3 has density 30.
    mode->firePick(3.4f, 2.0f, 2.0f, 1);
    EXPECT_EQ(30, panel->getT1Slider()->GetValue());
    mode->clearPickHandlers();
    // With the pick handlers cleared, restoring the previous mode gives trackball again.
    mode->restorePreviousMode();
    EXPECT_EQ(scene::CAppMode::MODE_TRACKBALL, mode->current);

    ASSERT_TRUE(clickWindow(child(frame, CSegmentationPanel::ID_PICK_T2)));
    // A point off the volume (the rim of a slice) leaves the threshold as it was.
    mode->firePick(64.6f, 2.0f, 2.0f, 1);
    EXPECT_EQ(2000, panel->getT2Slider()->GetValue());
    // 62.6 rounds to column 63, which holds density 630.
    mode->firePick(62.6f, 2.0f, 2.0f, 4);
    EXPECT_EQ(630, panel->getT2Slider()->GetValue());
    // A pick for the upper threshold leaves the lower one alone.
    EXPECT_EQ(30, panel->getT1Slider()->GetValue());
    mode->clearPickHandlers();
    // Resets the mode so later tests do not start while picking.
    mode->resetMode();
}
