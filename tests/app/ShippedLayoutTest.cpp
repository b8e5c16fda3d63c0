// The default window layout the program brings with it (etc/Ostrada.conf beside the
// program, in the build tree as in an installation): Load Default Perspective takes it
// out of the box, and a new frame starts with it.
#include "AppTest.h"
#include "GuiTest.h"

#include "app/AuiNotebookExt.h"
#include "app/MainFrame.h"
#include "gui/dialogs/UserSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using namespace gui::test;
using namespace app::test;
namespace fs = std::filesystem;

namespace
{
// The page keys of the views and panels the shipped layout names: the 3D, axial,
// coronal and sagittal views and the density window, ortho slices, dental curve and
// volume rendering panels.
const std::vector<int> SHIPPED_PAGES = {101, 102, 103, 104, 1, 2, 3, 4};

class ShippedLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::remove(app::userConfigPath().utf8_string());
        // As installed: the file the build laid out beside the program.
        fs::copy_file(buildRoot() + "/etc/Ostrada.conf",
                      app::machineConfigPath().utf8_string(),
                      fs::copy_options::overwrite_existing);
    }
    void TearDown() override
    {
        if (frame) destroyAndPump(frame);
        fs::remove(app::machineConfigPath().utf8_string());
    }
    void start()
    {
        frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, "Ostrada under test");
        ASSERT_TRUE(showAndWait(frame));
    }
    void command(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
    }
    void expectShippedPages()
    {
        for (int key : SHIPPED_PAGES)
            EXPECT_TRUE(frame->getNotebook()->isPageShown(key)) << "page " << key;
        EXPECT_EQ(frame->getNotebook()->GetPageCount(), SHIPPED_PAGES.size());
        EXPECT_TRUE(frame->getPaneManager().GetPane("MainToolbar").IsShown());
    }
    CMainFrame* frame = nullptr;
};

TEST_F(ShippedLayoutTest, LoadDefaultPerspectiveWorksOutOfTheBox)
{
    start();
    expectShippedPages();
    // Move away from it: every page out, the main toolbar hidden.
    for (int key : SHIPPED_PAGES) frame->getNotebook()->hidePage(key);
    frame->getPaneManager().GetPane("MainToolbar").Hide();
    frame->getPaneManager().Update();
    ASSERT_EQ(frame->getNotebook()->GetPageCount(), 0u);

    CPromptAnswers answers;
    command(CMainFrame::ID_LOAD_DEFAULT_PERSPECTIVE);
    EXPECT_TRUE(answers.messages().empty())
        << answers.messages()[0] << " (" << app::machineConfigPath() << ")";
    expectShippedPages();
    pumpFor(300);
    saveScreenshot("shipped_default_layout");
}

}  // namespace
