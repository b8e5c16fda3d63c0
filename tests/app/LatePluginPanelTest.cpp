// A plug-in whose panel cannot be made at start-up and appears at a later request (the
// idle update of its menu items asks again): the frame places it as a page then, and
// goes on.
#include "AppTest.h"
#include "GuiTest.h"

#include "app/AuiNotebookExt.h"
#include "app/MainFrame.h"
#include "app/PluginManager.h"

#include "data/document/ResourcePath.h"

#include <gtest/gtest.h>

#include <wx/menu.h>

#include <filesystem>

using namespace gui::test;
namespace fs = std::filesystem;

namespace
{
using app::test::programPlugins;

class LatePluginPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::remove_all(programPlugins());
        fs::create_directory(programPlugins());
        for (const char* library : {"good", "late"})
            fs::copy_file(data::getProgramDirectory() + "/test_plugins/test_plugin_" + library +
                              ".so",
                          programPlugins() + "/test_plugin_" + library + ".so");
        frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, "Ostrada under test");
        ASSERT_TRUE(showAndWait(frame));
    }
    void TearDown() override
    {
        if (frame) destroyAndPump(frame);
        frame = nullptr;
        fs::remove_all(programPlugins());
    }
    void command(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
    }
    CMainFrame* frame = nullptr;
};

TEST_F(LatePluginPanelTest, APanelMadeAfterStartUpBecomesAPageAndTheProgramGoesOn)
{
    plug::CPluginManager& plugins = *plug::CPluginManager::getInstance();
    plug::CPlugin* late = plugins.findPlugin("Latecomer");
    ASSERT_NE(late, nullptr);
    ASSERT_NE(late->getGUI(), nullptr);
    const int first = late->context->firstCommandId;
    const int toggle = first + plug::OFFSET_TOGGLE_PANEL;
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_NE(bar->FindItem(toggle), nullptr);

    // Both ways the menu items are brought up to date: directly and at idle.
    bar->UpdateMenus();
    pumpFor(200);
    plug::CPluginPanel* panel = late->getGUI()->panel;
    ASSERT_NE(panel, nullptr) << "the second request makes the panel";
    CAuiNotebookExt* notebook = frame->getNotebook();
    EXPECT_TRUE(notebook->isRegistered(panel->GetId(), panel));
    EXPECT_EQ(panel->GetParent(), notebook);
    EXPECT_FALSE(notebook->isPageShown(panel->GetId()));
    EXPECT_TRUE(bar->IsEnabled(toggle));
    EXPECT_FALSE(bar->IsChecked(toggle));

    // Its page comes and goes like any plug-in's; the other plug-in's panel is untouched.
    command(toggle);
    EXPECT_TRUE(notebook->isPageShown(panel->GetId()));
    EXPECT_EQ(notebook->GetPageText(notebook->GetPageIndex(panel)), "Latecomer Panel");
    bar->UpdateMenus();
    EXPECT_TRUE(bar->IsChecked(toggle));
    command(toggle);
    EXPECT_FALSE(notebook->isPageShown(panel->GetId()));
    plug::CPluginPanel* good = plugins.findPlugin("Tarvel")->getGUI()->panel;
    ASSERT_NE(good, nullptr);
    EXPECT_FALSE(notebook->isPageShown(good->GetId()));

    // The program still answers.
    pumpFor(200);
    EXPECT_TRUE(frame->IsShown());
}

}  // namespace
