// Edits of the dental arch in the real main frame on the real head series: the
// "Curve Position" slider after other edits, the whole-curve handle, and what the
// panoramic view keeps and shows while the arch changes.
#include "HeadSeries.h"
#include "AppTest.h"
#include "CanvasPixels.h"
#include "GuiTest.h"
#include "TaskDriver.h"

#include "app/AuiNotebookExt.h"
#include "app/MainFrame.h"
#include "graph/scene/AppMode.h"
#include "graph/dental/CurvedScene.h"
#include "graph/dental/DentalCurveVisualizer.h"
#include "graph/canvas/OSGCanvas.h"
#include "graph/canvas/Ortho2DCanvas.h"
#include "graph/scene/TextLabels.h"
#include "gui/dialogs/DentalCurvePanel.h"
#include "gui/dialogs/UserSettings.h"

#include "data/slices/CurvedSlice.h"
#include "data/curve/DentalCurve.h"
#include "data/document/GlobalSignals.h"
#include "data/implants/Implant.h"
#include "data/implants/ImplantTypeDescriptor.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"

#include <gtest/gtest.h>

#include <osg/NodeVisitor>

#include <wx/evtloop.h>
#include <wx/slider.h>
#include <wx/uiaction.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace gui::test;
using F = CMainFrame;

namespace
{
using data::storage;
using app::test::appMode;

constexpr int AXIAL = 1;
constexpr int PANORAMIC = 4;

//! The first node of type T in a canvas's scene.
template <class T>
T* findInScene(OSGwxCanvas* canvas)
{
    struct SFind : osg::NodeVisitor
    {
        SFind() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::Node& node) override
        {
            if (!found) found = dynamic_cast<T*>(&node);
            traverse(node);
        }
        T* found = nullptr;
    } find;
    canvas->getViewer()->getSceneData()->accept(find);
    return find.found;
}

std::vector<osg::Vec3d> storedPoints()
{
    data::CObjectPtr<data::CDentalCurve> c(storage().getEntry(data::Storage::DentalCurve));
    return std::vector<osg::Vec3d>(c->getControlArray()->begin(), c->getControlArray()->end());
}

//! The curve through points, as the offset takes its normals from it.
data::CCurve2D curveThrough(const std::vector<osg::Vec3d>& points)
{
    data::CCurve2D c;
    for (const osg::Vec3d& p : points) c.addPoint(p);
    c.rebuild();
    return c;
}

//! Every control point moved from base to after by x along the normal of the arch through
//! base there, give or take slack and a tenth of x.
void expectShiftedAlongNormals(const std::vector<osg::Vec3d>& base,
                               const std::vector<osg::Vec3d>& after, double x, double slack)
{
    ASSERT_EQ(after.size(), base.size());
    data::CCurve2D from = curveThrough(base);
    const double step = 1.0 / (base.size() - 1);
    const double tolerance = slack + 0.1 * std::fabs(x);
    for (size_t k = 0; k < after.size(); ++k)
    {
        osg::Vec3d n;
        from.getNormal(k * step, n);
        const osg::Vec3d d = after[k] - base[k];
        EXPECT_NEAR(d * n, x, tolerance) << "point " << k;
        EXPECT_LT((d - n * (d * n)).length(), tolerance) << "point " << k;
    }
}

int panoramicWidth()
{
    data::CObjectPtr<data::CCurvedSlice> s(storage().getEntry(data::Storage::CurvedSlice));
    return s->getDensityImage().getXSize();
}

int panoramicMode(bool& fast)
{
    data::CObjectPtr<data::CCurvedSlice> s(storage().getEntry(data::Storage::CurvedSlice));
    fast = s->getMode() == s->getFastMode() && s->getFastMode() != s->getFullMode();
    return s->getMode();
}

//! Records the offsets the panel sends.
struct SOffsets
{
    SOffsets() { c = SetCurvePositionSignal::getInstance()->connect(this, &SOffsets::hit); }
    ~SOffsets() { SetCurvePositionSignal::getInstance()->disconnect(c); }
    void hit(double x) { values.push_back(x); }
    std::vector<double> values;
    tvk::mod::CSignalConnection c;
};

struct SCount
{
    void hit() { ++count; }
    int count = 0;
};

class PanoramicCurveEditsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(std::filesystem::exists(testdata::headSeriesFolder()))
            << "make it with tools/make_head_series.py";
    }
    void SetUp() override
    {
        // The frame stores its layout when it closes; the tests after these find the
        // settings they had.
        configPath = app::userConfigPath().utf8_string();
        hadConfig = std::filesystem::exists(configPath);
        if (hadConfig) config = app::test::readFile(configPath);
        appMode()->resetMode();
        frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, "Ostrada under test");
        // Wholly on the screen: the X server stops a pointer driven past its edge.
        frame->SetSize(0, 0, 1200, 900);
        ASSERT_TRUE(showAndWait(frame));
        ASSERT_EQ(app::test::importThroughTheMenu(frame, testdata::headSeriesFolder()), "");
        DeleteAllImplantsSignal::getInstance()->invoke();
        showView(F::ID_SHOW_AXIAL_VIEW, AXIAL);
        curve = findInScene<osg::CDentalCurveVisualizer>(frame->getViewCanvas(AXIAL));
        ASSERT_NE(curve, nullptr);
    }
    void TearDown() override
    {
        wxUIActionSimulator sim;
        if (wxGetMouseState().LeftIsDown()) sim.MouseUp(wxMOUSE_BTN_LEFT);
        DeleteAllImplantsSignal::getInstance()->invoke();
        ShowImplantLabelsSignal::getInstance()->invoke(false);
        appMode()->resetMode();
        if (frame) destroyAndPump(frame);
        frame = nullptr;
        if (hadConfig)
            app::test::writeFile(configPath, config);
        else
            std::filesystem::remove(configPath);
    }

    void command(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
    }
    //! Opens a page of the notebook (its command) and brings its tab to the front.
    void bringUp(int commandId, int key)
    {
        CAuiNotebookExt* notebook = frame->getNotebook();
        if (!notebook->isPageShown(key)) command(commandId);
        wxWindow* window = notebook->findPage(key).window;
        ASSERT_NE(window, nullptr);
        if (!window->IsShownOnScreen()) notebook->SetSelection(notebook->GetPageIndex(window));
        ASSERT_TRUE(pumpUntil([&] { return window->IsShownOnScreen(); }));
        pumpFor(200);
    }
    void showView(int commandId, int view)
    {
        bringUp(commandId, view == AXIAL ? F::PAGE_AXIAL_VIEW : F::PAGE_PANORAMIC_VIEW);
    }
    CDentalCurvePanel* showPanel()
    {
        bringUp(F::ID_SHOW_DENTAL_CURVE_PANEL, F::PAGE_DENTAL_CURVE);
        return dynamic_cast<CDentalCurvePanel*>(
            frame->getNotebook()->findPage(F::PAGE_DENTAL_CURVE).window);
    }
    //! Lets every view run its update traversal and draw.
    void settle()
    {
        for (int i = 0; i < 3; ++i)
        {
            pumpFor(30);
            for (int view : {AXIAL, PANORAMIC})
            {
                frame->getViewCanvas(view)->requestRedraw();
                frame->getViewCanvas(view)->redrawIfRequested();
            }
        }
    }

    //! Client pixel of a point of the curve's frame in the axial view.
    wxPoint pixelOfCurvePoint(const osg::Vec3d& p)
    {
        OSGwxCanvas* canvas = frame->getViewCanvas(AXIAL);
        const osg::Camera* cam = canvas->getViewer()->getCamera();
        const osg::Vec3d w = p * curve->getWorldMatrices()[0] * cam->getViewMatrix() *
                             cam->getProjectionMatrix() *
                             cam->getViewport()->computeWindowMatrix();
        return wxPoint(int(std::lround(w.x())),
                       int(std::lround(canvas->GetClientSize().y - 1 - w.y())));
    }
    //! Presses a button at from, moves in steps to to and releases; between the steps
    //! during runs with the button still down.
    void dragIn(int view, const wxPoint& from, const wxPoint& to, int button = wxMOUSE_BTN_LEFT,
                const std::function<void()>& during = {})
    {
        OSGwxCanvas* canvas = frame->getViewCanvas(view);
        canvas->Raise();
        wxUIActionSimulator sim;
        sim.MouseMove(canvas->ClientToScreen(from));
        pumpFor(80);
        sim.MouseDown(button);
        pumpFor(80);
        for (int i = 1; i <= 6; ++i)
        {
            sim.MouseMove(canvas->ClientToScreen(from + (to - from) * i / 6));
            pumpFor(60);
            settle();
            if (during) during();
        }
        sim.MouseUp(button);
        pumpFor(150);
        settle();
    }
    //! Drags the whole arch by its handle in the axial view by a step of pixels.
    void moveWholeArch(const wxPoint& step, const std::function<void()>& during = {})
    {
        showView(F::ID_SHOW_AXIAL_VIEW, AXIAL);
        appMode()->setMode(scene::CAppMode::MODE_OBJECT_MANIPULATION);
        settle();
        const osg::Vec3d handle =
            curve->getTranslationDragger()->getDragger()->getMatrix().getTrans();
        const wxPoint from = pixelOfCurvePoint(handle);
        dragIn(AXIAL, from, from + step, wxMOUSE_BTN_LEFT, during);
        appMode()->setMode(scene::CAppMode::MODE_TRACKBALL);
    }
    //! Drags the "Curve Position" slider's thumb from its middle by a fraction of half
    //! the track and lets go; answers the last offset it sent (0 when none).
    double slideCurvePosition(double fraction)
    {
        CDentalCurvePanel* panel = showPanel();
        EXPECT_NE(panel, nullptr);
        if (!panel) return 0.0;
        SOffsets offsets;
        wxSlider* slider = panel->getOffsetSlider();
        slider->Raise();
        const wxRect area = slider->GetClientRect();
        const wxPoint thumb = slider->ClientToScreen(wxPoint(area.width / 2, area.height / 2));
        const wxPoint end = thumb + wxPoint(int(fraction * area.width / 2), 0);
        wxUIActionSimulator sim;
        sim.MouseMove(thumb);
        pumpFor(80);
        sim.MouseDown();
        pumpFor(80);
        for (int i = 1; i <= 6; ++i)
        {
            sim.MouseMove(thumb + (end - thumb) * i / 6);
            pumpFor(40);
        }
        sim.MouseUp();
        pumpFor(150);
        settle();
        return offsets.values.empty() ? 0.0 : offsets.values.back();
    }

    std::string configPath, config;
    bool hadConfig = false;
    CMainFrame* frame = nullptr;
    osg::CDentalCurveVisualizer* curve = nullptr;
    wxEventLoop loop;
    wxEventLoopActivator active{&loop};
};

//! Whatever changed the arch before, a slider drag shifts the arch as it stands.
TEST_F(PanoramicCurveEditsTest, TheCurvePositionSliderShiftsTheArchAsItStands)
{
    struct SCase
    {
        const char* what;
        std::function<void()> change;
    };
    const SCase cases[] = {
        {"moved by the whole-curve handle", [&] { moveWholeArch(wxPoint(60, 40)); }},
        {"laid anew by another import",
         [&]
         {
             // The arch edits are not kept.
             CPromptAnswers answers;
             answers.pushButton(wxNO);
             ASSERT_EQ(
                 app::test::importThroughTheMenu(frame, testdata::headSeriesFolder(), &answers),
                 "");
             settle();
         }},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // An earlier shift: the slider's scratch copy of the arch holds its result.
        ASSERT_GT(std::fabs(slideCurvePosition(0.5)), 1.0);
        const std::vector<osg::Vec3d> shifted = storedPoints();
        c.change();
        const std::vector<osg::Vec3d> base = storedPoints();
        ASSERT_EQ(base.size(), shifted.size());
        double changed = 0.0;
        for (size_t k = 0; k < base.size(); ++k)
            changed = std::max(changed, (base[k] - shifted[k]).length());
        ASSERT_GT(changed, 5.0) << "the change did not move the arch";

        const double x = slideCurvePosition(0.3);
        ASSERT_GT(std::fabs(x), 1.0);
        expectShiftedAlongNormals(base, storedPoints(), x, 0.3);
    }
    saveScreenshot("dental_curve_slider_after_edits");
}

//! The keys on the "Curve Position" slider shift the arch as a drag of the thumb does, and
//! the thumb goes back to the middle: it never rests off 0 with the arch unmoved.
TEST_F(PanoramicCurveEditsTest, KeysOnTheCurvePositionSliderShiftTheArchLikeADrag)
{
    CDentalCurvePanel* panel = showPanel();
    ASSERT_NE(panel, nullptr);
    wxSlider* slider = panel->getOffsetSlider();
    const double unit = (slider->GetMax() - slider->GetMin()) / 20.0;
    struct SCase
    {
        const char* key;
        int code;
        int steps;  // slider values, in the direction the key moves the thumb
    };
    const SCase cases[] = {{"Right", WXK_RIGHT, slider->GetLineSize()},
                           {"Left", WXK_LEFT, -slider->GetLineSize()},
                           {"Page Up", WXK_PAGEUP, slider->GetPageSize()},
                           {"Page Down", WXK_PAGEDOWN, -slider->GetPageSize()}};
    std::vector<double> shifts;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.key);
        const std::vector<osg::Vec3d> base = storedPoints();
        SOffsets offsets;
        slider->Raise();
        slider->SetFocus();
        ASSERT_TRUE(pumpUntil([&] { return wxWindow::FindFocus() == slider; }));
        wxUIActionSimulator sim;
        sim.Char(c.code);
        pumpFor(150);
        settle();
        EXPECT_EQ(slider->GetValue(), 0);
        EXPECT_FALSE(panel->isDragging());
        ASSERT_EQ(offsets.values.size(), 1u) << "the key sent no shift";
        const double x = offsets.values.back();
        EXPECT_NEAR(std::fabs(x), std::abs(c.steps) / unit, 1e-9);
        shifts.push_back(x);

        expectShiftedAlongNormals(base, storedPoints(), x, 0.02);
    }
    // Each key and its opposite shift the arch to opposite sides.
    ASSERT_EQ(shifts.size(), 4u);
    EXPECT_LT(shifts[0] * shifts[1], 0.0);
    EXPECT_LT(shifts[2] * shifts[3], 0.0);
    saveScreenshot("dental_curve_slider_keys");
}

//! While the whole arch is dragged the panoramic image follows in its quick mode; the
//! release ends the edit as every other curve edit does.
TEST_F(PanoramicCurveEditsTest, TheWholeArchDragFollowsQuicklyAndEndsLikeEveryEdit)
{
    showView(F::ID_SHOW_PANORAMIC_VIEW, PANORAMIC);
    const std::vector<osg::Vec3d> before = storedPoints();
    SCount edits;
    auto c = CurveVisualizerSignal::getInstance()->connect(&edits, &SCount::hit);
    int steps = 0, quickSteps = 0, endedEarly = 0;
    moveWholeArch(wxPoint(50, 30),
                  [&]
                  {
                      if (storedPoints() == before) return;
                      ++steps;
                      bool fast = false;
                      panoramicMode(fast);
                      quickSteps += fast;
                      endedEarly += edits.count;
                  });
    CurveVisualizerSignal::getInstance()->disconnect(c);
    ASSERT_GT(steps, 2) << "the arch did not follow the drag";
    EXPECT_EQ(quickSteps, steps);
    EXPECT_EQ(endedEarly, 0);
    EXPECT_EQ(edits.count, 1);
    bool fast = true;
    panoramicMode(fast);
    EXPECT_FALSE(fast);
    // The drag's shift, the same for every point.
    const std::vector<osg::Vec3d> after = storedPoints();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_GT((after[0] - before[0]).length(), 5.0);
    for (size_t k = 1; k < after.size(); ++k)
        EXPECT_LT(((after[k] - before[k]) - (after[0] - before[0])).length(), 1e-6);
}

//! Zoom and pan of the panoramic view survive curve edits; a new data set frames it.
TEST_F(PanoramicCurveEditsTest, ThePanoramicViewKeepsZoomAndPanThroughCurveEdits)
{
    showView(F::ID_SHOW_PANORAMIC_VIEW, PANORAMIC);
    OSGwxCanvas* canvas = frame->getViewCanvas(PANORAMIC);
    auto view = [&] { return canvas->getViewer()->getCamera()->getViewMatrix(); };
    settle();
    const osg::Matrixd home = view();
    appMode()->setMode(scene::CAppMode::MODE_TRACKBALL);
    const wxPoint mid(canvas->GetClientSize().x / 2, canvas->GetClientSize().y / 2);
    dragIn(PANORAMIC, mid, mid + wxPoint(70, 20), wxMOUSE_BTN_RIGHT);
    dragIn(PANORAMIC, mid, mid + wxPoint(0, -60), wxMOUSE_BTN_MIDDLE);
    const osg::Matrixd chosen = view();
    ASSERT_NE(chosen, home) << "pan and zoom did not move the camera";
    osg::ref_ptr<osg::Image> before = grabFrame(canvas);

    const int w0 = panoramicWidth();
    for (double fraction : {0.4, -0.7})
    {
        SCOPED_TRACE(fraction);
        const int w = panoramicWidth();
        ASSERT_GT(std::fabs(slideCurvePosition(fraction)), 1.0);
        showView(F::ID_SHOW_PANORAMIC_VIEW, PANORAMIC);
        settle();
        EXPECT_NE(panoramicWidth(), w) << "the edit did not change the image's width";
        EXPECT_EQ(view(), chosen) << "the view was framed anew";
    }
    EXPECT_NE(panoramicWidth(), w0);
    osg::ref_ptr<osg::Image> after = grabFrame(canvas);
    ASSERT_TRUE(before.valid() && after.valid());
    if (const char* dir = std::getenv("OSTRADA_SCREENSHOT_DIR"))
        savePng(after.get(), std::string(dir) + "/panoramic_zoom_kept.png");
    // The yellow frame's lower edge stays in the same rows of the window.
    const SBox a = findColour(before.get(), 255, 255, 0), b = findColour(after.get(), 255, 255, 0);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NEAR(a.top, b.top, 2);
    EXPECT_NEAR(a.bottom, b.bottom, 2);

    // Another import, the arch edits not kept, frames the image again.
    {
        CPromptAnswers answers;
        answers.pushButton(wxNO);
        ASSERT_EQ(app::test::importThroughTheMenu(frame, testdata::headSeriesFolder(), &answers),
                  "");
    }
    showView(F::ID_SHOW_PANORAMIC_VIEW, PANORAMIC);
    settle();
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(view().ptr()[i], home.ptr()[i], 1e-9) << i;
}

//! An implant's number stands on the implant's column of the panoramic image, and
//! moves with the arch.
TEST_F(PanoramicCurveEditsTest, PanoramicLabelsStandOnTheirImplantsColumnAndFollowTheArch)
{
    data::CImplantTypeDescriptor type;
    type.length = 12.0f;
    type.radius = 2.0f;
    SetCurrentImplantTypeSignal::getInstance()->invoke(type);
    osg::Vec3d at;
    {
        data::CObjectPtr<data::CDentalCurve> c(storage().getEntry(data::Storage::DentalCurve));
        c->getPoint(0.35, at);
    }
    at.z() = 40.0;
    const int slot = CreateImplantSignal::getInstance()->invoke(osg::Vec3f(at), osg::Vec3f(0, 0, 1));
    ASSERT_GE(slot, 0);
    ShowImplantLabelsSignal::getInstance()->invoke(true);
    showView(F::ID_SHOW_PANORAMIC_VIEW, PANORAMIC);
    OSGwxCanvas* canvas = frame->getViewCanvas(PANORAMIC);
    auto* scene = findInScene<scene::CCurvedScene>(canvas);
    ASSERT_NE(scene, nullptr);

    //! The implant's column: its entry point's arc-length share of the image width.
    auto expectedColumn = [&]
    {
        data::CObjectPtr<data::CDentalCurve> c(storage().getEntry(data::Storage::DentalCurve));
        osg::Vec3d nearest;
        const double t = c->findNearestParameter(at, nearest);
        return scene::curved::arcFractionOfParameter(*c, t) * panoramicWidth();
    };
    auto labelColumn = [&]
    {
        osg::CImplantLabelsNode* labels = scene->getImage()->getLabels();
        if (labels->getNumChildren() != 1) return -1.0;
        const auto* placer = dynamic_cast<const osg::CLabelPlacer*>(labels->getChild(0));
        const auto* label = placer ? dynamic_cast<const osg::CTextLabel*>(placer->getLabel()) : nullptr;
        return label ? double(label->getPosition().x()) : -1.0;
    };
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round == 0 ? "as placed" : "after the arch moved");
        settle();
        const double column = expectedColumn();
        ASSERT_TRUE(pumpUntil(
            [&]
            {
                settle();
                return std::fabs(labelColumn() - column) < 1.5;
            },
            2000))
            << "label at " << labelColumn() << ", the implant at column " << column;
        if (const char* dir = std::getenv("OSTRADA_SCREENSHOT_DIR"))
            savePng(grabFrame(canvas).get(),
                    std::string(dir) + (round == 0 ? "/panoramic_label.png"
                                                   : "/panoramic_label_moved.png"));
        if (round == 0)
        {
            // Along the arch by a good part of the panoramic width; the label keeps to
            // its implant during the drag too, while the image follows in its quick mode.
            showView(F::ID_SHOW_AXIAL_VIEW, AXIAL);
            int lagging = 0;
            moveWholeArch(wxPoint(-60, 0),
                          [&]
                          {
                              // The panoramic view's next frame, whether or not its
                              // tab is in front.
                              frame->getViewCanvas(PANORAMIC)->getViewer()->updateTraversal();
                              lagging += std::fabs(labelColumn() - expectedColumn()) > 1.5;
                          });
            EXPECT_EQ(lagging, 0);
            showView(F::ID_SHOW_PANORAMIC_VIEW, PANORAMIC);
            EXPECT_GT(std::fabs(expectedColumn() - column), 5.0) << "the arch did not move";
        }
    }
}

}  // namespace
