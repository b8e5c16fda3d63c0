// The volume-of-interest dialog keeps its limit lines draggable whatever keys the user
// taps in its views: real keys and a real pointer under Xvfb.
#include "DialogTest.h"
#include "GuiTest.h"

#include "data/volume/DensityData.h"
#include "graph/canvas/Ortho2DCanvas.h"
#include "graph/scene/AppMode.h"
#include "graph/scene/LimiterScenes.h"
#include "gui/dialogs/VolumeLimiterDialog.h"

#include <gtest/gtest.h>

#include <string>

#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <osgViewer/Viewer>

#include <vector>

using namespace gui::test;
using scene::CAppMode;

namespace
{
// The bright block spans every z here, so every axial slice shows it.
tvk::base::CSharedPtr<data::CDensityData> makeColumnVolume()
{
    tvk::base::CSharedPtr<data::CDensityData> v(new data::CDensityData);
    v->resize(100, 80, 60, 3);
    v->setVoxel(0.5, 0.5, 1.0);
    for (int z = 0; z < 60; ++z)
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 100; ++x)
                v->set(x, y, z,
                       (x > 20 && x < 70 && y > 10 && y < 50) ? short(1200) : short(-1000));
    return v;
}

class VolumeLimiterKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CAppMode::getInstance()->resetMode();
        volume = makeColumnVolume();
        dialog = new CVolumeLimiterDialog(nullptr);
        dialog->setVolume(volume.get(), true);
        // A real pointer and real keys need the dialog shown and settled before each test.
        ASSERT_TRUE(showAndWait(dialog));
        pumpFor(200);
    }
    void TearDown() override
    {
        // Releases any modifier or button a failed test left held, since the simulator acts on the
        // whole display.
        for (int key : {WXK_CONTROL, WXK_ALT, WXK_SHIFT})
            if (wxGetKeyState(static_cast<wxKeyCode>(key))) sim.KeyUp(key);
        if (wxGetMouseState().LeftIsDown()) sim.MouseUp(wxMOUSE_BTN_LEFT);
        if (dialog) destroyAndPump(dialog);
        CAppMode::getInstance()->resetMode();
    }

    //! The screen point that shows scene point (u, v) of the axial view.
    wxPoint screenPoint(double u, double v)
    {
        OSGwxOrtho2DCanvas* canvas = dialog->getCanvas(0);
        const osg::Camera* camera = canvas->getViewer()->getCamera();
        const osg::Vec3d p =
            osg::Vec3d(u, v, 0) * (dialog->getScene(0)->getMatrix() * camera->getViewMatrix() *
                                   camera->getProjectionMatrix());
        const wxSize size = canvas->GetClientSize();
        // Uses the same mapping as the client pixel, then converts to screen coordinates for the
        // pointer simulator.
        return canvas->ClientToScreen(
            wxPoint(int((p.x() + 1) / 2 * size.x), int((1 - p.y()) / 2 * size.y)));
    }

    void moveTo(const wxPoint& p)
    {
        sim.MouseMove(p);
        // Waits up to 1000 ms until the pointer reports the target, then 40 ms more for the motion
        // to be handled.
        pumpUntil([&] { return wxGetMousePosition() == p; }, 1000);
        pumpFor(40);
    }

    //! Drags the second X line of the axial view to index target with the real pointer.
    void dragMaxX(int target)
    {
        scene::CLimiterSceneOSG* s = dialog->getScene(0);
        const double from = s->linePosition(scene::CLimiterSceneOSG::MAX_X);
        // The target index becomes scene x; for example, 82 * 0.5 - 25 = 16.
        const double to = target * volume->getDX() - s->realSize(0) / 2;
        moveTo(screenPoint(from, 1.0));
        sim.MouseDown(wxMOUSE_BTN_LEFT);
        pumpFor(80);
        for (int step = 1; step <= 4; ++step)
        {
            moveTo(screenPoint(from + (to - from) * step / 4, 1.0));
            pumpFor(40);
        }
        sim.MouseUp(wxMOUSE_BTN_LEFT);
        pumpFor(150);
    }

    //! Taps keys in the axial view, which has the keyboard after a click into it.
    void tap(const std::vector<int>& keys)
    {
        // A click at scene point (3, 3), away from every line, gives the canvas the keyboard
        // without moving a limit.
        moveTo(screenPoint(3.0, 3.0));
        sim.MouseClick(wxMOUSE_BTN_LEFT);
        ASSERT_TRUE(pumpUntil([&] { return wxWindow::FindFocus() == dialog->getCanvas(0); }));
        for (int key : keys) sim.KeyDown(key);
        pumpFor(100);
        // Keys come up in reverse order, so a chord such as ctrl-and-alt is released the way it
        // was pressed.
        for (auto key = keys.rbegin(); key != keys.rend(); ++key) sim.KeyUp(*key);
        pumpFor(150);
    }

    wxUIActionSimulator sim;
    tvk::base::CSharedPtr<data::CDensityData> volume;
    CVolumeLimiterDialog* dialog = nullptr;
};

TEST_F(VolumeLimiterKeysTest, LinesStayDraggableAfterAnyTappedKey)
{
    struct SCase
    {
        const char* name;
        std::vector<int> keys;
    };
    const SCase cases[] = {
        {"ctrl", {WXK_CONTROL}},  {"shift", {WXK_SHIFT}},
        {"alt", {WXK_ALT}},       {"ctrl-and-alt", {WXK_CONTROL, WXK_ALT}},
        {"escape", {WXK_ESCAPE}}, {"a-letter", {'A'}},
    };
    // Each case lowers max x by 8, from 82 down to 42 after six cases, so every drag must show a
    // new value.
    int target = 90;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        tap(c.keys);
        // The tapped keys must leave the manipulation mode in place.
        EXPECT_EQ(CAppMode::getInstance()->current, CAppMode::MODE_OBJECT_MANIPULATION);
        target -= 8;
        dragMaxX(target);
        EXPECT_EQ(dialog->getLimits()[1], target);
        EXPECT_EQ(dialog->getField(1)->GetValue(), wxString::Format("%d", target));
        saveScreenshot(std::string("limiter-dragged-after-") + c.name);
    }
    // The dialog leaves no mode of its own behind.
    destroyAndPump(dialog);
    dialog = nullptr;
    EXPECT_EQ(CAppMode::getInstance()->current, CAppMode::MODE_TRACKBALL);
    EXPECT_EQ(CAppMode::getInstance()->previous, CAppMode::MODE_TRACKBALL);
}

}  // namespace
