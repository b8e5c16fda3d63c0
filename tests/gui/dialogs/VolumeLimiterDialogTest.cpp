// The volume-of-interest dialog under Xvfb: limit lines dragged with mouse events in its
// three views, the fields, the imaging modes and the ways out.
#include "CanvasPixels.h"
#include "DialogTest.h"
#include "GuiTest.h"

#include "data/document/GlobalSignals.h"
#include "data/volume/DensityData.h"
#include "graph/canvas/Ortho2DCanvas.h"
#include "graph/scene/AppMode.h"
#include "graph/scene/LimiterScenes.h"
#include "gui/dialogs/VolumeLimiterDialog.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/textctrl.h>

#include <osgViewer/Viewer>

using namespace gui::test;

namespace
{
using tLimits = CVolumeLimiterDialog::tLimits;

//! 100 x 80 x 60 voxels of 0.5 x 0.5 x 1 mm: dark, with a bright block inside.
tvk::base::CSharedPtr<data::CDensityData> makeVolume()
{
    // The volume is -1000 outside the block. Inside x 21..69, y 11..49 and z 6..39 the density is
    // 1000 + 10 * z, which runs from 1060 to 1390.
    tvk::base::CSharedPtr<data::CDensityData> v(new data::CDensityData);
    v->resize(100, 80, 60, 3);
    // This spacing gives real sizes of 50, 40 and 60 mm, which SceneGeometryFollowsTheVolume
    // checks.
    v->setVoxel(0.5, 0.5, 1.0);
    for (int z = 0; z < 60; ++z)
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 100; ++x)
                v->set(x, y, z,
                       (x > 20 && x < 70 && y > 10 && y < 50 && z > 5 && z < 40)
                           ? short(1000 + 10 * z)
                           : short(-1000));
    return v;
}

//! Saves what the screen shows of window as <name>.png in $OSTRADA_SCREENSHOT_DIR, when set.
void saveWindowShot(wxWindow* window, const std::string& name)
{
    const char* dir = std::getenv("OSTRADA_SCREENSHOT_DIR");
    // Nothing is captured when the variable is unset or empty.
    if (!dir || !*dir) return;
    const wxRect r = window->GetScreenRect();
    wxBitmap shot(r.width, r.height);
    wxScreenDC screen;
    wxMemoryDC memory(shot);
    // The bitmap is deselected from the memory DC before SaveFile, so the copied pixels are what
    // gets written.
    memory.Blit(0, 0, r.width, r.height, &screen, r.x, r.y);
    memory.SelectObject(wxNullBitmap);
    shot.SaveFile(wxString::FromUTF8((std::string(dir) + "/" + name + ".png").c_str()),
                  wxBITMAP_TYPE_PNG);
}

class VolumeLimiterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The application mode is a shared singleton, so each test resets it before the dialog
        // switches it to manipulation.
        scene::CAppMode::getInstance()->resetMode();
        volume = makeVolume();
        dialog = new CVolumeLimiterDialog(nullptr, CVolumeLimiterDialog::ID_LIMITER_DIALOG,
                                          "Please, select volume of your interest... ");
        // The fixture keeps the shared pointer, so the raw pointer given to the dialog stays valid
        // while the dialog lives.
        dialog->setVolume(volume.get(), true);
    }
    void TearDown() override
    {
        // Tests that destroy the dialog themselves set it to null, so it is not destroyed a second
        // time here.
        if (dialog) destroyAndPump(dialog);
        dialog = nullptr;
    }

    wxString field(int limit) { return dialog->getField(limit)->GetValue(); }
    // The six fields in limit order: min and max of x, then of y, then of z.
    std::vector<wxString> fields()
    {
        std::vector<wxString> f;
        for (int i = 0; i < 6; ++i) f.push_back(field(i));
        return f;
    }

    scene::CLimiterSceneOSG* sceneOf(int view) { return dialog->getScene(view); }

    //! The canvas pixel that shows scene point (u, v) of a view.
    wxPoint pixelOf(int view, double u, double v)
    {
        OSGwxOrtho2DCanvas* canvas = dialog->getCanvas(view);
        const osg::Camera* camera = canvas->getViewer()->getCamera();
        // The scene point goes through the scene matrix, the view matrix and the projection into
        // clip coordinates from -1 to 1.
        const osg::Vec3d p =
            osg::Vec3d(u, v, 0) *
            (sceneOf(view)->getMatrix() * camera->getViewMatrix() * camera->getProjectionMatrix());
        const wxSize size = canvas->GetClientSize();
        // Clip x maps to 0..width, and y is flipped because window rows grow downward; for
        // example, clip (0, 0) lands at the canvas centre.
        return wxPoint(int((p.x() + 1) / 2 * size.x), int((1 - p.y()) / 2 * size.y));
    }

    void mouse(OSGwxOrtho2DCanvas* canvas, wxEventType type, const wxPoint& at, bool down)
    {
        // The event goes straight to the canvas handler, so no real pointer or focus is needed;
        // m_leftDown marks the button as held during motion.
        wxMouseEvent e(type);
        e.SetPosition(at);
        e.m_leftDown = down;
        e.SetEventObject(canvas);
        canvas->GetEventHandler()->ProcessEvent(e);
        // The viewer handles the queued event in the next tick of the dialog's timer.
        const unsigned frames = canvas->getFrameCount();
        // Waits up to 3000 ms for at least one new frame.
        pumpUntil([&] { return canvas->getFrameCount() > frames; }, 3000);
    }

    //! Drags the line of limit in view from where it is to index target, in steps.
    void dragLine(int view, int limit, int target)
    {
        scene::CLimiterSceneOSG* s = sceneOf(view);
        // Limits come in pairs per axis, so limit / 2 is the axis: 0 and 1 are x, 2 and 3 are y, 4
        // and 5 are z.
        const int axis = limit / 2;
        // A line whose axis runs along u is pressed and moved at v = 1.0; otherwise it is pressed
        // and moved along v at u = 1.0.
        const bool alongU = axis == s->getAxisU();
        const double from = s->linePosition(limit);
        // The index is converted to a centred scene coordinate; for example, x index 30 gives 30 *
        // 0.5 - 50 / 2 = -10.
        const double to = target * volumeVoxel(axis) - s->realSize(axis) / 2;
        const auto at = [&](double p)
        { return alongU ? pixelOf(view, p, 1.0) : pixelOf(view, 1.0, p); };
        OSGwxOrtho2DCanvas* canvas = dialog->getCanvas(view);
        mouse(canvas, wxEVT_LEFT_DOWN, at(from), true);
        // The pointer passes through three intermediate quarter points before it is released at
        // the target.
        for (int step = 1; step <= 4; ++step)
            mouse(canvas, wxEVT_MOTION, at(from + (to - from) * step / 4), true);
        mouse(canvas, wxEVT_LEFT_UP, at(to), false);
    }

    double volumeVoxel(int axis)
    {
        // Axis 0 is x, axis 1 is y, and any other axis is z.
        return axis == 0 ? volume->getDX() : axis == 1 ? volume->getDY() : volume->getDZ();
    }

    tvk::base::CSharedPtr<data::CDensityData> volume;
    CVolumeLimiterDialog* dialog = nullptr;
};

TEST_F(VolumeLimiterTest, StartsWithTheWholeVolumeInRtgAndTheManipulationMode)
{
    // Each limit pair starts at 0 and at the last index of its axis: 99, 79 and 59.
    EXPECT_EQ(dialog->getLimits(), (tLimits{0, 99, 0, 79, 0, 59}));
    EXPECT_EQ(fields(), (std::vector<wxString>{"0", "99", "0", "79", "0", "59"}));
    EXPECT_EQ(dialog->getImagingModeChoice()->GetStringSelection(), "RTG");
    EXPECT_EQ(scene::CAppMode::getInstance()->current, scene::CAppMode::MODE_OBJECT_MANIPULATION);
    // All six fields start disabled.
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(dialog->getField(i)->IsEnabled());

    destroyAndPump(dialog);
    dialog = nullptr;
    // Destroying the dialog leaves trackball as both the current and the previous mode.
    EXPECT_EQ(scene::CAppMode::getInstance()->current, scene::CAppMode::MODE_TRACKBALL);
    EXPECT_EQ(scene::CAppMode::getInstance()->previous, scene::CAppMode::MODE_TRACKBALL);
    // The connections went with the dialog: a limit sent now reaches nobody.
    SetVoiXMinSignal::getInstance()->invoke(7);
}

TEST_F(VolumeLimiterTest, SceneGeometryFollowsTheVolume)
{
    // x spans 50 mm, y 40 mm, z 60 mm, centred.
    scene::CLimiterSceneOSG* xy = sceneOf(0);
    EXPECT_DOUBLE_EQ(xy->realSize(0), 50.0);
    EXPECT_DOUBLE_EQ(xy->realSize(1), 40.0);
    EXPECT_DOUBLE_EQ(xy->realSize(2), 60.0);
    // Max lines sit at the start of the last voxel: max x is at 99 * 0.5 - 25 = 24.5, and max y at
    // 79 * 0.5 - 20 = 19.5.
    EXPECT_DOUBLE_EQ(xy->linePosition(scene::CLimiterSceneOSG::MIN_X), -25.0);
    EXPECT_DOUBLE_EQ(xy->linePosition(scene::CLimiterSceneOSG::MAX_X), 24.5);
    EXPECT_DOUBLE_EQ(xy->linePosition(scene::CLimiterSceneOSG::MAX_Y), 19.5);
    struct SCase
    {
        int axis;
        double position;
        int index;
    };
    // Each position maps to (position + half the real size) / voxel size, clamped. For example,
    // 0.0 on x gives 25 / 0.5 = 50, and 24.6 gives 99.2, so 99. On z, 0.4 gives 30.4, so 30.
    // Out-of-range positions such as -30 and 99.0 end at 0 and 99.
    for (const SCase& c :
         {SCase{0, -25.0, 0}, SCase{0, -30.0, 0}, SCase{0, 0.0, 50}, SCase{0, 24.6, 99},
          SCase{0, 99.0, 99}, SCase{2, -29.6, 0}, SCase{2, 0.4, 30}})
        EXPECT_EQ(xy->indexAt(c.axis, c.position), c.index) << c.axis << " " << c.position;
    // The axial view has x along u, the coronal view has z along v, and the sagittal view has y
    // along u.
    EXPECT_EQ(sceneOf(0)->getAxisU(), 0);
    EXPECT_EQ(sceneOf(1)->getAxisV(), 2);
    EXPECT_EQ(sceneOf(2)->getAxisU(), 1);
}

TEST_F(VolumeLimiterTest, DraggedLinesMoveTheLimitsFieldsAndOtherViews)
{
    ASSERT_TRUE(showAndWait(dialog));
    pumpFor(200);

    // Second X to 30 in the axial view, then first X beyond it to 60: the pair crosses.
    dragLine(0, scene::CLimiterSceneOSG::MAX_X, 30);
    EXPECT_EQ(dialog->getLimits()[1], 30);
    EXPECT_EQ(field(0), "0");
    EXPECT_EQ(field(1), "30");
    dragLine(0, scene::CLimiterSceneOSG::MIN_X, 60);
    EXPECT_EQ(dialog->getLimits()[0], 60);
    // After the lines cross, the limits keep the order the lines were dragged in ([0] = 60, [1] =
    // 30), while the fields show the pair sorted.
    EXPECT_EQ(field(0), "30");
    EXPECT_EQ(field(1), "60");
    // The coronal view shows x too and followed.
    EXPECT_EQ(sceneOf(1)->getLimits()[0], 60);
    EXPECT_EQ(sceneOf(1)->getLimits()[1], 30);

    // Z in the sagittal view; the axial view does not show z and keeps its copy.
    dragLine(2, scene::CLimiterSceneOSG::MIN_Z, 12);
    EXPECT_EQ(dialog->getLimits()[4], 12);
    EXPECT_EQ(field(4), "12");
    EXPECT_EQ(sceneOf(1)->getLimits()[4], 12);
    EXPECT_EQ(sceneOf(0)->getLimits()[4], 0);

    // Y in the axial view; the sagittal view follows, the x pair stays.
    const tLimits before = dialog->getLimits();
    dragLine(0, scene::CLimiterSceneOSG::MAX_Y, 40);
    EXPECT_EQ(dialog->getLimits()[3], 40);
    EXPECT_EQ(sceneOf(2)->getLimits()[3], 40);
    // before[0] is the 60 left by the crossing above.
    EXPECT_EQ(dialog->getLimits()[0], before[0]);

    pumpFor(300);
    saveWindowShot(dialog, "volume_limiter_dialog");
}

TEST_F(VolumeLimiterTest, DragsNeedTheManipulationModeAndALine)
{
    ASSERT_TRUE(showAndWait(dialog));
    pumpFor(200);
    // Pressing far from every line pans nothing into the limits.
    OSGwxOrtho2DCanvas* canvas = dialog->getCanvas(0);
    // Scene point (3, 3) is far from the x lines at -25 and 24.5 and the y lines at -20 and 19.5,
    // so no line is grabbed.
    mouse(canvas, wxEVT_LEFT_DOWN, pixelOf(0, 3.0, 3.0), true);
    mouse(canvas, wxEVT_MOTION, pixelOf(0, 10.0, 10.0), true);
    mouse(canvas, wxEVT_LEFT_UP, pixelOf(0, 10.0, 10.0), false);
    EXPECT_EQ(dialog->getLimits(), (tLimits{0, 99, 0, 79, 0, 59}));

    // In trackball mode, the same drag that worked before leaves max x at 99.
    scene::CAppMode::getInstance()->replaceMode(scene::CAppMode::MODE_TRACKBALL);
    dragLine(0, scene::CLimiterSceneOSG::MAX_X, 30);
    EXPECT_EQ(dialog->getLimits()[1], 99);
}

TEST_F(VolumeLimiterTest, ImagingModesChangeTheProjectionNotTheLimits)
{
    ASSERT_TRUE(showAndWait(dialog));
    // The arguments are min and max of x, then of y, then of z, as the checks below show.
    dialog->setLimits(10, 20, 5, 50, 3, 30);
    const auto brightness = [&]
    {
        OSGwxOrtho2DCanvas* canvas = dialog->getCanvas(1);
        // The redraw and the 150 ms pump let the rendered image reflect the current imaging mode.
        canvas->requestRedraw();
        pumpFor(150);
        osg::ref_ptr<osg::Image> image = new osg::Image;
        EXPECT_TRUE(canvas->renderToImage(image.get()));
        // Centre of the coronal view: inside the bright block's projection.
        const unsigned char* p = image->data(image->s() / 2, image->t() / 2);
        // Brightness is the sum of the first three channels of the centre pixel.
        return int(p[0]) + p[1] + p[2];
    };
    const int rtg = brightness();
    // The choice moves to selection 1 and back to 0. The event is built by hand, because
    // SetSelection sends no wxEVT_CHOICE.
    for (int mode : {1, 0})
    {
        dialog->getImagingModeChoice()->SetSelection(mode);
        wxCommandEvent e(wxEVT_CHOICE, CVolumeLimiterDialog::ID_IMAGING_MODE);
        e.SetInt(mode);
        e.SetEventObject(dialog->getImagingModeChoice());
        dialog->getImagingModeChoice()->GetEventHandler()->ProcessEvent(e);
        EXPECT_EQ(dialog->getLimits(), (tLimits{10, 20, 5, 50, 3, 30}));
        EXPECT_EQ(fields(), (std::vector<wxString>{"10", "20", "5", "50", "3", "30"}));
        if (mode == 0)
        {
            // Returning to selection 0 must give back the starting brightness.
            EXPECT_EQ(brightness(), rtg);
        }
    }
    // A black centre would make the equality above hold trivially, so the first mode must draw
    // something there.
    EXPECT_GT(rtg, 0);
}

TEST_F(VolumeLimiterTest, ApplyCancelAndTheCloseBoxHandBackTheLimits)
{
    struct SCase
    {
        const char* name;
        std::function<void(CVolumeLimiterDialog*)> answer;
        int result;
    };
    // press builds an answer that sends a button event with the given id straight to the dialog's
    // handler.
    const auto press = [](int id)
    {
        return [id](CVolumeLimiterDialog* d)
        {
            wxCommandEvent e(wxEVT_BUTTON, id);
            e.SetEventObject(d);
            d->GetEventHandler()->ProcessEvent(e);
        };
    };
    for (const SCase& c : {SCase{"apply", press(CVolumeLimiterDialog::ID_APPLY), 1},
                           SCase{"cancel", press(CVolumeLimiterDialog::ID_CANCEL), 0},
                           SCase{"close box", [](CVolumeLimiterDialog* d) { d->Close(); }, 0}})
    {
        SCOPED_TRACE(c.name);
        // The fixture's dialog serves the first case; each later case needs a new one, because
        // every case destroys its dialog.
        if (!dialog)
        {
            dialog = new CVolumeLimiterDialog(nullptr);
            dialog->setVolume(volume.get(), true);
        }
        // The signal is sent before the modal run and sets limit 3 to 44, which every way out must
        // hand back.
        SetVoiYMaxSignal::getInstance()->invoke(44);
        const int result = runModal(dialog, [&] { c.answer(dialog); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(dialog->getLimits(), (tLimits{0, 99, 0, 44, 0, 59}));
        // Once the modal run ends, the dialog has no canvas left.
        EXPECT_EQ(dialog->getCanvas(0), nullptr);
        destroyAndPump(dialog);
        dialog = nullptr;
    }
}

TEST_F(VolumeLimiterTest, ANullVolumeOnlyLetsThePreviousGo)
{
    dialog->setLimits(1, 2, 3, 4, 5, 6);
    // A null volume leaves the limits set above untouched.
    dialog->setVolume(nullptr, true);
    EXPECT_EQ(dialog->getLimits(), (tLimits{1, 2, 3, 4, 5, 6}));
}

}  // namespace
