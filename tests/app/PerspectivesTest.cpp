// Window layouts of the real frame: saved and loaded through the menu, restored at the
// next start, and stored layouts that are old, damaged or name unknown panes.
#include "AppTest.h"
#include "GuiTest.h"

#include "app/AuiNotebookExt.h"
#include "app/MainFrame.h"
#include "gui/dialogs/UserSettings.h"

#include <gtest/gtest.h>

#include <wx/fileconf.h>

#include <cstdio>
#include <vector>

using namespace gui::test;
using F = CMainFrame;

namespace
{
// Name under which the main toolbar's pane is looked up in the frame's pane manager, for hiding,
// showing and checking it.
const char* const MAIN_TOOLBAR = "MainToolbar";

// Each test starts with a freshly shown main frame and with neither the user nor the machine
// configuration file on disk, so no layout stored by an earlier test can be read back.
class PerspectivesTest : public ::testing::Test
{
protected:
    // Both files are removed before start(), because the frame reads any stored layout while it is
    // constructed and shown; a failed std::remove on a missing file is ignored.
    void SetUp() override
    {
        std::remove(app::userConfigPath().utf8_string().c_str());
        std::remove(app::machineConfigPath().utf8_string().c_str());
        start();
    }
    // The frame is destroyed before the files are removed, leaving the next test the same empty
    // start.
    void TearDown() override
    {
        stop();
        std::remove(app::userConfigPath().utf8_string().c_str());
        std::remove(app::machineConfigPath().utf8_string().c_str());
    }
    // An ASSERT failure here only returns from start(), so the calling test goes on with whatever
    // frame was built.
    void start()
    {
        frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, "Ostrada under test");
        ASSERT_TRUE(showAndWait(frame));
    }
    void stop()
    {
        // The null check lets stop() run twice, once in a test that restarts the frame and again
        // in TearDown.
        if (frame) destroyAndPump(frame);
        frame = nullptr;
    }
    // ProcessWindowEvent dispatches the menu event synchronously through the frame's handlers, so
    // the command's effects can be checked as soon as this returns.
    void command(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
    }
    bool toolbarShown() { return frame->getPaneManager().GetPane(MAIN_TOOLBAR).IsShown(); }
    // Hide only changes the pane's info; Update applies it to the frame's actual layout.
    void hideToolbar()
    {
        frame->getPaneManager().GetPane(MAIN_TOOLBAR).Hide();
        frame->getPaneManager().Update();
    }
    // Writes keys into a configuration file.
    static void writeKeys(const wxString& path,
                          const std::vector<std::pair<const char*, wxString>>& keys)
    {
        app::CConfigFile file(path);
        for (const auto& [key, value] : keys) file->Write(key, value);
    }
    // An absent key reads as an empty string, which never equals any of the non-empty values the
    // tests expect.
    static wxString readKey(const wxString& path, const char* key)
    {
        app::CConfigFile file(path);
        return file->Read(key, wxEmptyString);
    }

    CMainFrame* frame = nullptr;
};

// Every part of the layout is changed after saving, so loading must restore the size, the toolbar
// and both notebook pages.
TEST_F(PerspectivesTest, SaveAndLoadReturnToTheSavedLayout)
{
    // answers records the messages shown while it exists; a successful load must show none.
    CPromptAnswers answers;
    frame->SetSize(wxSize(700, 500));
    frame->getNotebook()->showPage(F::PAGE_AXIAL_VIEW);
    hideToolbar();
    // Events are pumped so the resize and pane update have settled before the size to be saved is
    // read.
    pumpFor(100);
    const wxSize saved = frame->GetSize();
    command(F::ID_SAVE_USER_PERSPECTIVE);
    // Saving stores version "4"; the refusal test below writes "3" as an old version.
    EXPECT_EQ(readKey(app::userConfigPath(), "User/Version"), "4");

    frame->SetSize(wxSize(900, 650));
    frame->getPaneManager().GetPane(MAIN_TOOLBAR).Show();
    frame->getPaneManager().Update();
    frame->getNotebook()->hidePage(F::PAGE_AXIAL_VIEW);
    frame->getNotebook()->showPage(F::PAGE_HELP);

    command(F::ID_LOAD_USER_PERSPECTIVE);
    EXPECT_TRUE(answers.messages().empty());
    // The restored size arrives through window events, so it is polled for rather than read once.
    EXPECT_TRUE(pumpUntil([&] { return frame->GetSize() == saved; }));
    EXPECT_FALSE(toolbarShown());
    EXPECT_TRUE(frame->getNotebook()->isPageShown(F::PAGE_AXIAL_VIEW));
    EXPECT_FALSE(frame->getNotebook()->isPageShown(F::PAGE_HELP));

    // The next start comes up in the saved layout.
    stop();
    // Only SetUp and TearDown delete the files, so the new frame reads the layout saved above
    // while it starts.
    start();
    EXPECT_FALSE(toolbarShown());
    EXPECT_TRUE(frame->getNotebook()->isPageShown(F::PAGE_AXIAL_VIEW));
    EXPECT_TRUE(pumpUntil([&] { return frame->GetSize() == saved; }));
}

TEST_F(PerspectivesTest, BadStoredLayoutsAreRefusedOrSkipped)
{
    // A real saved layout gives a valid Tools string to build the cases from.
    command(F::ID_SAVE_USER_PERSPECTIVE);
    const wxString tools = readKey(app::userConfigPath(), "User/Tools");
    // A pane perspective saved by wxAuiManager begins with "layout2|".
    ASSERT_TRUE(tools.StartsWith("layout2|"));
    struct SCase
    {
        const char* name;
        wxString version;
        wxString tools;
        bool loads;
    };
    // Example: "unknown pane" appends one more pane entry to valid tools, so only that entry names
    // a pane the frame lacks, and the load is still expected to succeed.
    const std::vector<SCase> cases = {
        {"old version", "3", tools, false},
        {"damaged tools", "4", "garbage|name=x;", false},
        // A pane the program does not have (a plug-in's toolbar that is gone) is ignored.
        {"unknown pane", "4",
         tools + "name=Gone Toolbar;caption=;state=0;dir=1;layer=10;"
                 "row=2;pos=0;prop=100000;bestw=10;besth=10;minw=-1;"
                 "minh=-1;maxw=-1;maxh=-1;floatx=-1;floaty=-1;"
                 "floatw=-1;floath=-1|",
         true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both keys are overwritten on each pass, so every case loads only its own version and
        // tools.
        writeKeys(app::userConfigPath(), {{"User/Version", c.version}, {"User/Tools", c.tools}});
        // Created anew per case, so each case's message list starts empty.
        CPromptAnswers answers;
        command(F::ID_LOAD_USER_PERSPECTIVE);
        const std::vector<wxString> failed = {"Failed to load user perspective!"};
        EXPECT_EQ(answers.messages(), c.loads ? std::vector<wxString>{} : failed);
    }

    // A damaged layout at start-up is ignored: the frame comes up with its own layout.
    writeKeys(app::userConfigPath(), {{"User/Version", "4"},
                                      {"User/Tools", "garbage"},
                                      {"User/Panels", "@@@|=,*+"},
                                      {"User/Size", "nonsense"}});
    // The frame is restarted so the damaged keys are read while it is constructed.
    stop();
    // answers exists before start() so that any prompt raised during construction is recorded.
    CPromptAnswers answers;
    start();
    // A shown toolbar means the frame kept its own layout instead of the stored one.
    EXPECT_TRUE(toolbarShown());
    EXPECT_TRUE(answers.prompts().empty());
}

TEST_F(PerspectivesTest, DefaultLayoutComesFromTheMachineFile)
{
    // The user file's size and panels are reused as a complete, valid default layout.
    command(F::ID_SAVE_USER_PERSPECTIVE);
    const wxString size = readKey(app::userConfigPath(), "User/Size");
    const wxString panels = readKey(app::userConfigPath(), "User/Panels");
    hideToolbar();
    // The tools string is taken with the toolbar hidden and the toolbar is then shown again, so a
    // successful default load is visible as a hidden toolbar.
    const wxString tools = frame->getPaneManager().SavePerspective();
    frame->getPaneManager().GetPane(MAIN_TOOLBAR).Show();
    frame->getPaneManager().Update();

    // Default keys in the user's own file are not the installation's layout.
    writeKeys(app::userConfigPath(), {{"Default/Version", "4"},
                                      {"Default/Size", size},
                                      {"Default/Tools", tools},
                                      {"Default/Panels", panels}});
    {
        CPromptAnswers answers;
        command(F::ID_LOAD_DEFAULT_PERSPECTIVE);
        EXPECT_EQ(answers.messages(), std::vector<wxString>{"Failed to load default perspective!"});
        EXPECT_TRUE(toolbarShown());
    }
    // The same keys are now written to the machine file, the only place the default load accepts
    // them from.
    writeKeys(app::machineConfigPath(), {{"Default/Version", "4"},
                                         {"Default/Size", size},
                                         {"Default/Tools", tools},
                                         {"Default/Panels", panels}});
    CPromptAnswers answers;
    command(F::ID_LOAD_DEFAULT_PERSPECTIVE);
    EXPECT_TRUE(answers.messages().empty());
    EXPECT_FALSE(toolbarShown());
}

}  // namespace
