// Plug-in libraries built by the tests (tests/plugins): a good one ("Tarvel", with a
// panel, a menu and a toolbar), one for another version, one whose init refuses and one
// without registerPlugin. They lie in the test program's own plug-in folder, where the
// real frame finds them, and are copied into scratch folders for the manager's own cases.
#include "AppTest.h"
#include "GuiTest.h"

#include "app/AuiNotebookExt.h"
#include "app/MainFrame.h"
#include "app/PluginManager.h"

#include "base/Log.h"
#include "data/document/ResourcePath.h"
#include "graph/scene/AppMode.h"

#include <gtest/gtest.h>

#include <wx/menu.h>

#include <filesystem>
#include <sstream>
#include <sys/stat.h>

using namespace gui::test;
namespace fs = std::filesystem;

namespace
{
// Every line of the global log from the first call on.
std::ostringstream& logText()
{
    // The stream is created and registered as a channel of the global log only on the first call,
    // as a function-local static; it is never deleted, so it stays valid for as long as the log
    // might write to it.
    static std::ostringstream* text = []
    {
        auto* stream = new std::ostringstream;
        tvk::base::CGlobalLog::getInstance()->registerChannel(
            new tvk::base::CLogChannelOStream(stream));
        return stream;
    }();
    return *text;
}

// Folder beside the test program where the test plug-in libraries are built.
std::string builtPlugins() { return data::getProgramDirectory() + "/test_plugins"; }
using app::test::programPlugins;

// Each library "x" is copied as test_plugin_x.so; fs::copy_file with default options throws if the
// target already exists.
void copyPlugins(const std::string& folder, const std::vector<std::string>& libraries)
{
    for (const std::string& library : libraries)
        fs::copy_file(builtPlugins() + "/test_plugin_" + library + ".so",
                      folder + "/test_plugin_" + library + ".so");
}

// A plug-in folder holding copies of the named test libraries.
std::string pluginFolder(const std::string& name, const std::vector<std::string>& libraries)
{
    const std::string folder = app::test::scratchFolder(name);
    copyPlugins(folder, libraries);
    return folder;
}

// Uses its own plug::CPluginManager object, so these cases do not touch the manager the real frame
// uses.
class PluginsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The shared log text is cleared so each test searches only the lines it caused.
        logText().str("");
        manager.setProductInfo(app::CProductInfo("Ostrada", 1, 3));
        // With ids from 24000, the test below expects ids 24000 to 24099 to form the first block,
        // a loaded plug-in to be given 24000, and 24100 to start the next block.
        manager.setCommandIds(24000, 100);
    }
    // Unloading here keeps libraries from one test from lingering into the next.
    void TearDown() override { manager.unloadAll(); }

    std::string log()
    {
        // The log stream is flushed so lines still buffered show up in the text.
        tvk::base::CGlobalLog::getInstance()->getStream().flush();
        return logText().str();
    }

    plug::CPluginManager manager;
};

TEST_F(PluginsTest, LoadsExactlyTheGoodLibraryAndLogsTheOthers)
{
    const std::string folder = pluginFolder("all", {"good", "old", "needy", "unregistered"});
    // The working directory is recorded to check that loading plug-ins leaves it as it was.
    const fs::path before = fs::current_path();
    manager.setPluginDir(folder);
    // Of the four libraries only "good" is expected to load; the others are refused and logged.
    ASSERT_EQ(manager.loadPlugins(), 1);
    EXPECT_EQ(fs::current_path(), before);

    std::vector<std::string> names;
    manager.pluginNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"Tarvel"});
    plug::CPlugin* plugin = manager.findPlugin("Tarvel");
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->context->firstCommandId, 24000);
    EXPECT_EQ(plugin->services->appMode, scene::CAppMode::getInstance());
    EXPECT_EQ(manager.findPluginById(24000), plugin);
    EXPECT_EQ(manager.pluginName(24000), "Tarvel");
    // 24100 lies outside the block given to Tarvel, so no plug-in owns it.
    EXPECT_EQ(manager.pluginName(24100), "not found");
    // Needy's init refuses, so the manager does not keep it.
    EXPECT_EQ(manager.findPlugin("Needy"), nullptr);

    const std::string text = log();
    EXPECT_NE(text.find("<note> Error: Wrong plugin version number test_plugin_old.so"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<note> Cannot find symbol registerPlugin in the shared library " + folder +
                        "/test_plugin_unregistered.so"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<note> Warning: Cannot load the Needy plugin due to its dependencies"),
              std::string::npos)
        << text;

    // After unloadAll the manager no longer finds the plug-in by name.
    manager.unloadAll();
    EXPECT_EQ(manager.findPlugin("Tarvel"), nullptr);
}

TEST_F(PluginsTest, RefusesFoldersAndLibrariesOthersCanWrite)
{
    struct SCase
    {
        const char* name;
        bool folderOpen;
        bool libraryOpen;
    };
    // One case opens the folder to writes by others, the other opens only the library.
    for (const SCase& c : {SCase{"open_folder", true, false}, SCase{"open_library", false, true}})
    {
        SCOPED_TRACE(c.name);
        // The log is cleared per case so the refusal line found belongs to this case.
        logText().str("");
        const std::string folder = pluginFolder(c.name, {"good"});
        // 0777 lets group and others write to the folder; 0666 does the same for the library file.
        if (c.folderOpen) chmod(folder.c_str(), 0777);
        if (c.libraryOpen) chmod((folder + "/test_plugin_good.so").c_str(), 0666);
        manager.setPluginDir(folder);
        EXPECT_EQ(manager.loadPlugins(), 0);
        EXPECT_NE(log().find("others than its owner can write to it"), std::string::npos);
        chmod(folder.c_str(), 0755);
    }
}

// An empty folder, a path that does not exist and an empty path each load nothing rather than
// failing.
TEST_F(PluginsTest, EmptyAndMissingFoldersLoadNothing)
{
    manager.setPluginDir(app::test::scratchFolder("empty"));
    EXPECT_EQ(manager.loadPlugins(), 0);
    manager.setPluginDir(app::test::scratchFolder("gone") + "/missing");
    EXPECT_EQ(manager.loadPlugins(), 0);
    manager.setPluginDir("");
    EXPECT_EQ(manager.loadPlugins(), 0);
}

TEST_F(PluginsTest, BlocksAreFoundByAnyIdInThem)
{
    manager.setPluginDir(pluginFolder("blocks", {"good"}));
    ASSERT_EQ(manager.loadPlugins(), 1);
    struct SCase
    {
        int id, start, offset;
    };
    // Worked cases: 24017 gives start 24000 and offset 17; 24150 gives start 24100 and offset 50;
    // 23999 lies below the first block and 24201 beyond the second, so both give -1 for start and
    // offset.
    for (const SCase& c : {SCase{24000, 24000, 0}, SCase{24017, 24000, 17}, SCase{24099, 24000, 99},
                           SCase{24150, 24100, 50}, SCase{23999, -1, -1}, SCase{24201, -1, -1}})
    {
        EXPECT_EQ(manager.blockStart(c.id), c.start) << c.id;
        EXPECT_EQ(manager.blockOffset(c.id), c.offset) << c.id;
    }
}

// The real frame with the test libraries in the test program's own plug-in folder.
class PluginFrameTest : public ::testing::Test
{
protected:
    // The libraries must be in place before the frame is constructed, since the tests below find
    // the plug-in loaded as soon as the frame is shown.
    void SetUp() override
    {
        fs::remove_all(programPlugins());
        fs::create_directory(programPlugins());
        copyPlugins(programPlugins(), {"good", "old", "needy", "unregistered"});
        frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, "Ostrada under test");
        ASSERT_TRUE(showAndWait(frame));
    }
    void TearDown() override
    {
        // The frame goes first, then its plug-in libraries are deleted.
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
    plug::CPluginPanel* panel()
    {
        plug::CPlugin* plugin = plug::CPluginManager::getInstance()->findPlugin("Tarvel");
        // Null when the plug-in did not load or has no GUI part.
        return plugin && plugin->getGUI() ? plugin->getGUI()->panel : nullptr;
    }
    CMainFrame* frame = nullptr;
};

TEST_F(PluginFrameTest, PluginPartsAndCommandsReachThePlugin)
{
    // The frame's manager is the singleton, pointed at the test program's own plug-in folder.
    ASSERT_EQ(plug::CPluginManager::getInstance()->getPluginDir(), programPlugins());
    // Nothing was refused: the status bar has nothing to say.
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "");
    wxMenuBar* bar = frame->GetMenuBar();
    const int menuIndex = bar->FindMenu("Plugins");
    ASSERT_NE(menuIndex, wxNOT_FOUND);
    // A plug-in's menu item id is its block start plus plug::OFFSET_MENU_ITEM.
    wxMenuItem* item = bar->FindItem(24000 + plug::OFFSET_MENU_ITEM);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetItemLabelText(), "Tarvel Plugin");
    // 24010 is the plug-in's own command, the offset-10 id of its block.
    EXPECT_NE(bar->FindItem(24010), nullptr);

    // Panel page: hidden at first, toggled by offset 4.
    plug::CPluginPanel* page = panel();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(frame->getNotebook()->isPageShown(page->GetId()));
    command(24000 + plug::OFFSET_TOGGLE_PANEL);
    EXPECT_TRUE(frame->getNotebook()->isPageShown(page->GetId()));
    command(24000 + plug::OFFSET_TOGGLE_PANEL);
    EXPECT_FALSE(frame->getNotebook()->isPageShown(page->GetId()));

    // Toolbar pane: hidden at first, toggled by offset 5.
    wxAuiPaneInfo& pane = frame->getPaneManager().GetPane("Tarvel Toolbar");
    ASSERT_TRUE(pane.IsOk());
    EXPECT_FALSE(pane.IsShown());
    command(24000 + plug::OFFSET_TOGGLE_TOOLBAR);
    EXPECT_TRUE(frame->getPaneManager().GetPane("Tarvel Toolbar").IsShown());
    command(24000 + plug::OFFSET_TOGGLE_TOOLBAR);
    EXPECT_FALSE(frame->getPaneManager().GetPane("Tarvel Toolbar").IsShown());

    // The plug-in's own command and the forwarded measurement commands.
    command(24010);
    EXPECT_EQ(page->GetName(), "24010");
    // UpdateMenus runs the update-UI handlers, so the enabled state reflects the loaded plug-in.
    bar->UpdateMenus();
    EXPECT_TRUE(bar->IsEnabled(CMainFrame::ID_MEASURE_DENSITY));
    // The frame's measurement commands are expected to reach the plug-in as ids in its block:
    // density as 24017 (offset 17), clearing as 24019 (offset 19).
    command(CMainFrame::ID_MEASURE_DENSITY);
    EXPECT_EQ(page->GetName(), "24017");
    command(CMainFrame::ID_CLEAR_MEASUREMENTS);
    EXPECT_EQ(page->GetName(), "24019");

    // The frame's end takes the plug-ins with it.
    destroyAndPump(frame);
    frame = nullptr;
    EXPECT_EQ(plug::CPluginManager::getInstance()->findPlugin("Tarvel"), nullptr);
}

//! A plug-in folder or library that others than its owner can write stays refused, and
//! the status bar says which one and why, so the missing commands have a reason.
TEST(PluginRefusalTest, TheStatusBarNamesTheRefusedLocation)
{
    // Each case sets the mode of the folder or of the library, then starts a real frame against
    // it.
    const std::string library = programPlugins() + "/test_plugin_good.so";
    struct SCase
    {
        const char* what;
        std::string opened;
        mode_t mode;
    };
    for (const SCase& c :
         {SCase{"open folder", programPlugins(), 0777}, SCase{"open library", library, 0666}})
    {
        SCOPED_TRACE(c.what);
        fs::remove_all(programPlugins());
        fs::create_directory(programPlugins());
        copyPlugins(programPlugins(), {"good"});
        // The chmod's result is asserted so a case never runs with the mode unchanged.
        ASSERT_EQ(chmod(c.opened.c_str(), c.mode), 0);
        auto* frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, "Ostrada under test");
        ASSERT_TRUE(showAndWait(frame));
        // Events are pumped so the refusal has reached the status bar before it is read.
        pumpFor(200);
        const wxString status = frame->GetStatusBar()->GetStatusText(0);
        EXPECT_TRUE(status.Contains(wxString::FromUTF8(c.opened))) << status;
        EXPECT_TRUE(status.Contains("other than the owner can write")) << status;
        EXPECT_EQ(plug::CPluginManager::getInstance()->findPlugin("Tarvel"), nullptr);
        frame->GetMenuBar()->UpdateMenus();
        // With the plug-in refused, the measurement command it would serve stays disabled.
        EXPECT_FALSE(frame->GetMenuBar()->IsEnabled(CMainFrame::ID_MEASURE_DENSITY));
        destroyAndPump(frame);
        // The folder is removed after each case, so the next case starts from a fresh copy.
        fs::remove_all(programPlugins());
    }
}

}  // namespace
