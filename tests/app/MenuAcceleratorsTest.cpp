// The menus' accelerators work whatever has the keyboard, a view included: the real frame
// under Xvfb, a real click into the view and real keys.
#include "GuiTest.h"

#include "app/AuiNotebookExt.h"
#include "app/MainFrame.h"
#include "app/WizardState.h"
#include "graph/scene/AppMode.h"
#include "graph/canvas/OSGCanvas.h"

#include <gtest/gtest.h>

#include <string>

#include <wx/uiaction.h>
#include <wx/utils.h>

using namespace gui::test;
using F = CMainFrame;

namespace
{
class MenuAcceleratorsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scene::CAppMode::getInstance()->resetMode();
        app::CWizardState::getInstance()->state = 0;
        frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, "Ostrada under test");
        frame->SetSize(1200, 900);
        ASSERT_TRUE(showAndWait(frame));
    }
    void TearDown() override
    {
        for (int key : {WXK_CONTROL, WXK_ALT, WXK_SHIFT})
            if (wxGetKeyState(static_cast<wxKeyCode>(key))) sim.KeyUp(key);
        if (frame) destroyAndPump(frame);
        scene::CAppMode::getInstance()->resetMode();
    }

    void command(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
    }

    //! Shows the view's page and clicks into the middle of its canvas with the real
    //! pointer, which gives the canvas the keyboard.
    void clickInto(int showCommand, int view)
    {
        OSGwxCanvas* canvas = frame->getViewCanvas(view);
        if (!canvas->IsShownOnScreen()) command(showCommand);
        ASSERT_TRUE(pumpUntil([&] { return canvas->IsShownOnScreen(); }));
        pumpFor(200);
        const wxPoint middle = canvas->ClientToScreen(
            wxPoint(canvas->GetClientSize().x / 2, canvas->GetClientSize().y / 2));
        sim.MouseMove(middle);
        pumpUntil([&] { return wxGetMousePosition() == middle; }, 1000);
        pumpFor(60);
        sim.MouseClick(wxMOUSE_BTN_LEFT);
        ASSERT_TRUE(pumpUntil([&] { return wxWindow::FindFocus() == canvas; }));
        // Clicks meant to be separate stay apart, or they become a double click.
        pumpFor(700);
    }

    //! Presses key with Ctrl held, as a person does.
    void ctrl(int key)
    {
        sim.KeyDown(WXK_CONTROL);
        pumpFor(60);
        sim.Char(key);
        pumpFor(60);
        sim.KeyUp(WXK_CONTROL);
        pumpFor(150);
    }

    wxUIActionSimulator sim;
    CPromptAnswers answers;
    CMainFrame* frame = nullptr;
};

struct SView
{
    const char* name;
    int show;
    int view;
};

const SView VIEWS[] = {
    {"3D", F::ID_SHOW_3D_VIEW, 0},
    {"axial", F::ID_SHOW_AXIAL_VIEW, 1},
    {"sagittal", F::ID_SHOW_SAGITTAL_VIEW, 3},
    {"panoramic", F::ID_SHOW_PANORAMIC_VIEW, 4},
};

TEST_F(MenuAcceleratorsTest, CtrlOAsksForTheDicomFolderFromEveryView)
{
    for (const SView& v : VIEWS)
    {
        SCOPED_TRACE(v.name);
        clickInto(v.show, v.view);
        const size_t before = answers.prompts().size();
        ctrl('O');
        // The import asked for its folder (and the recorder cancelled it).
        ASSERT_TRUE(pumpUntil([&] { return answers.prompts().size() > before; }, 3000));
        EXPECT_EQ(answers.prompts().back().kind, gui::SPrompt::DIRECTORY);
    }
}

TEST_F(MenuAcceleratorsTest, CtrlHShowsTheHelpFromEveryView)
{
    CAuiNotebookExt* notebook = frame->getNotebook();
    for (const SView& v : VIEWS)
    {
        SCOPED_TRACE(v.name);
        clickInto(v.show, v.view);
        ASSERT_FALSE(notebook->isPageShown(F::PAGE_HELP));
        ctrl('H');
        EXPECT_TRUE(pumpUntil([&] { return notebook->isPageShown(F::PAGE_HELP); }, 3000));
        pumpFor(200);
        saveScreenshot(std::string("help-after-ctrl-h-in-") + v.name);
        command(F::ID_SHOW_HELP);
        ASSERT_TRUE(pumpUntil([&] { return !notebook->isPageShown(F::PAGE_HELP); }));
    }
}

}  // namespace
