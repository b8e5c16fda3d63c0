// The measurement plug-in as the program loads it: the library the build puts into the
// program's plug-in folder, copied into the test program's own, loaded by the real frame
// and driven through the frame's menus, the plug-in's toolbar and its panel.
#include "AppTest.h"
#include "GuiTest.h"
#include "HeadSeries.h"
#include "TaskDriver.h"

#include "app/AuiNotebookExt.h"
#include "app/MainFrame.h"
#include "app/PluginManager.h"

#include "data/document/ResourcePath.h"
#include "data/storage/Storage.h"
#include "graph/canvas/OSGCanvas.h"
#include "graph/scene/AppMode.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/aui/auibar.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/tglbtn.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

using namespace gui::test;
namespace fs = std::filesystem;
using F = CMainFrame;
using scene::CAppMode;

namespace
{
// Offsets of the plug-in's own commands in its block (the host's are 3-5 and 17-19).
constexpr int TOGGLE_DENSITY = 20;
constexpr int TOGGLE_DISTANCE = 21;
constexpr int SAMPLE_VOXEL = 22;
constexpr int CLEAR = 19;

using app::test::programPlugins;

CAppMode& modes() { return *CAppMode::getInstance(); }

//! Presses and releases the left button over a point of a window, as a person does.
void clickAt(wxWindow* window, const wxPoint& point)
{
    wxGetTopLevelParent(window)->Raise();
    wxUIActionSimulator sim;
    sim.MouseMove(window->ClientToScreen(point));
    pumpFor(50);
    sim.MouseClick();
    pumpFor(100);
}

void clickCentre(wxWindow* window)
{
    clickAt(window, wxPoint(window->GetClientSize().x / 2, window->GetClientSize().y / 2));
}

class MeasurementPluginTest : public ::testing::Test
{
protected:
    //! The frame over a plug-in folder that holds the built plug-in, or nothing.
    void openFrame(bool withPlugin)
    {
        modes().resetMode();
        fs::remove_all(programPlugins());
        fs::create_directory(programPlugins());
        if (withPlugin)
            fs::copy_file(app::test::buildRoot() + "/plugins/measurement.so",
                          programPlugins() + "/measurement.so");
        frame = new CMainFrame(nullptr, F::ID_MAIN_FRAME, "Ostrada under test");
        frame->SetSize(0, 0, 1200, 900);
        ASSERT_TRUE(showAndWait(frame));
    }
    void SetUp() override { openFrame(true); }
    void TearDown() override
    {
        if (frame) destroyAndPump(frame);
        frame = nullptr;
        fs::remove_all(programPlugins());
        modes().resetMode();
    }

    plug::CPlugin* plugin() { return plug::CPluginManager::getInstance()->findPlugin("Tarvel"); }
    int first() { return plugin()->context->firstCommandId; }
    wxMenu* measurementsMenu()
    {
        wxMenuBar* bar = frame->GetMenuBar();
        return bar->GetMenu(bar->FindMenu("Measurements"));
    }
    //! The plug-in's own menu, the item of it in the "Plugins" menu.
    wxMenu* pluginMenu()
    {
        wxMenuItem* item = frame->GetMenuBar()->FindItem(first() + plug::OFFSET_MENU_ITEM);
        return item ? item->GetSubMenu() : nullptr;
    }
    wxWindow* panel() { return plugin()->getGUI()->panel; }
    wxListCtrl* list()
    {
        return dynamic_cast<wxListCtrl*>(wxWindow::FindWindowByName("MeasurementList", panel()));
    }
    std::vector<std::vector<std::string>> rows()
    {
        std::vector<std::vector<std::string>> shown;
        for (int row = 0; row < list()->GetItemCount(); ++row)
        {
            shown.emplace_back();
            for (int column = 0; column < 3; ++column)
                shown.back().push_back(list()->GetItemText(row, column).utf8_string());
        }
        return shown;
    }
    void showPanel()
    {
        pluginMenu()->SendEvent(first() + plug::OFFSET_TOGGLE_PANEL);
        ASSERT_TRUE(pumpUntil([&] { return panel()->IsShownOnScreen(); }));
        pumpFor(100);
    }
    template <class T>
    T* control(int offset)
    {
        return dynamic_cast<T*>(wxWindow::FindWindowById(first() + offset, panel()));
    }

    CPromptAnswers answers;
    CMainFrame* frame = nullptr;
};

TEST_F(MeasurementPluginTest, LoadsFromTheProgramsFolderAndEnablesTheMeasurementsMenu)
{
    ASSERT_NE(plugin(), nullptr);
    EXPECT_EQ(plug::CPluginManager::getInstance()->getPluginDir(), programPlugins());
    EXPECT_EQ(plugin()->getInfo().name, "Tarvel");
    wxMenuBar* bar = frame->GetMenuBar();
    bar->UpdateMenus();
    for (int id : {F::ID_MEASURE_DENSITY, F::ID_MEASURE_DISTANCE, F::ID_CLEAR_MEASUREMENTS})
        EXPECT_TRUE(bar->IsEnabled(id)) << id;

    // Its parts: a menu under "Plugins", a panel page and a toolbar pane, both hidden.
    ASSERT_NE(pluginMenu(), nullptr);
    EXPECT_EQ(bar->FindItem(first() + plug::OFFSET_MENU_ITEM)->GetItemLabelText(), "Tarvel Plugin");
    EXPECT_EQ(bar->FindItem(first() + TOGGLE_DENSITY)->GetItemLabelText(), "Measure Density [HU]");
    ASSERT_NE(panel(), nullptr);
    EXPECT_FALSE(frame->getNotebook()->isPageShown(panel()->GetId()));
    ASSERT_NE(list(), nullptr);
    EXPECT_EQ(list()->GetItemCount(), 0);
    wxAuiPaneInfo& pane = frame->getPaneManager().GetPane("Tarvel Toolbar");
    ASSERT_TRUE(pane.IsOk());
    EXPECT_FALSE(pane.IsShown());
    EXPECT_TRUE(answers.prompts().empty());
}

TEST_F(MeasurementPluginTest, MenusSwitchTheMeasurementModes)
{
    struct SCase
    {
        const char* what;
        std::function<wxMenu*()> menu;
        int id;
        int mode;
    };
    const int density = CAppMode::MODE_DENSITY_MEASUREMENT;
    const int distance = CAppMode::MODE_DISTANCE_MEASUREMENT;
    const int trackball = CAppMode::MODE_TRACKBALL;
    auto main = [&] { return measurementsMenu(); };
    auto own = [&] { return pluginMenu(); };
    // The host's items always enter their mode; the plug-in's check items leave a mode
    // that is on, back to the mouse mode measuring started from.
    const SCase cases[] = {
        {"density from Measurements", main, F::ID_MEASURE_DENSITY, density},
        {"again", main, F::ID_MEASURE_DENSITY, density},
        {"distance from Measurements", main, F::ID_MEASURE_DISTANCE, distance},
        {"density check item", own, first() + TOGGLE_DENSITY, density},
        {"density check item again", own, first() + TOGGLE_DENSITY, trackball},
        {"distance check item", own, first() + TOGGLE_DISTANCE, distance},
        {"distance check item again", own, first() + TOGGLE_DISTANCE, trackball},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.menu()->SendEvent(c.id);
        EXPECT_EQ(modes().current, c.mode);
        frame->GetMenuBar()->UpdateMenus();
        EXPECT_EQ(frame->GetMenuBar()->IsChecked(first() + TOGGLE_DENSITY), c.mode == density);
        EXPECT_EQ(frame->GetMenuBar()->IsChecked(first() + TOGGLE_DISTANCE), c.mode == distance);
    }

    // Leaving returns to the basic mode that was on before.
    modes().setMode(CAppMode::MODE_OBJECT_MANIPULATION);
    pluginMenu()->SendEvent(first() + TOGGLE_DISTANCE);
    EXPECT_EQ(modes().current, distance);
    pluginMenu()->SendEvent(first() + TOGGLE_DENSITY);
    EXPECT_EQ(modes().current, density);
    pluginMenu()->SendEvent(first() + TOGGLE_DENSITY);
    EXPECT_EQ(modes().current, CAppMode::MODE_OBJECT_MANIPULATION);
}

TEST_F(MeasurementPluginTest, ToolbarAndPanelButtonsSwitchTheModes)
{
    // The toolbar, shown by its command, clicked with the mouse.
    pluginMenu()->SendEvent(first() + plug::OFFSET_TOGGLE_TOOLBAR);
    wxAuiPaneInfo& pane = frame->getPaneManager().GetPane("Tarvel Toolbar");
    ASSERT_TRUE(pane.IsShown());
    auto* bar = dynamic_cast<wxAuiToolBar*>(pane.window);
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return bar->IsShownOnScreen(); }));
    pumpFor(100);
    for (int offset : {TOGGLE_DENSITY, TOGGLE_DISTANCE, CLEAR})
        EXPECT_TRUE(bar->FindTool(first() + offset)->GetBitmap().IsOk()) << offset;
    const wxRect tool = bar->GetToolRect(first() + TOGGLE_DISTANCE);
    ASSERT_FALSE(tool.IsEmpty());
    clickAt(bar, wxPoint(tool.x + tool.width / 2, tool.y + tool.height / 2));
    EXPECT_TRUE(pumpUntil([] { return modes().current == CAppMode::MODE_DISTANCE_MEASUREMENT; }));
    pumpFor(100);
    saveScreenshot("measurement_plugin_toolbar");

    // The panel's toggle buttons follow the mode and switch it.
    showPanel();
    auto* density = control<wxToggleButton>(TOGGLE_DENSITY);
    auto* distance = control<wxToggleButton>(TOGGLE_DISTANCE);
    ASSERT_NE(density, nullptr);
    ASSERT_NE(distance, nullptr);
    panel()->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_TRUE(distance->GetValue());
    EXPECT_FALSE(density->GetValue());
    clickCentre(density);
    EXPECT_TRUE(pumpUntil([] { return modes().current == CAppMode::MODE_DENSITY_MEASUREMENT; }));
    EXPECT_TRUE(density->GetValue());
    EXPECT_FALSE(distance->GetValue());
    clickCentre(density);
    EXPECT_TRUE(pumpUntil([] { return modes().current == CAppMode::MODE_TRACKBALL; }));
    EXPECT_FALSE(density->GetValue());

    // The host's Measurements menu reaches the same buttons.
    measurementsMenu()->SendEvent(F::ID_MEASURE_DISTANCE);
    EXPECT_TRUE(distance->GetValue());
}

TEST_F(MeasurementPluginTest, SamplingKindReachesTheOptionListeners)
{
    std::vector<std::pair<int, int>> heard;
    struct SListener
    {
        std::vector<std::pair<int, int>>* heard;
        void option(int option, int value) { heard->emplace_back(option, value); }
    } listener{&heard};
    const tvk::mod::CSignalConnection connection =
        modes().measurementOptionSignal.connect(&listener, &SListener::option);

    // From the plug-in's menu, then with the mouse on the panel's buttons.
    for (int kind : {0, 2, 1})
    {
        SCOPED_TRACE(kind);
        heard.clear();
        pluginMenu()->SendEvent(first() + SAMPLE_VOXEL + kind);
        EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{0, kind}}));
        frame->GetMenuBar()->UpdateMenus();
        EXPECT_TRUE(frame->GetMenuBar()->IsChecked(first() + SAMPLE_VOXEL + kind));
    }
    showPanel();
    for (int kind : {2, 0})
    {
        SCOPED_TRACE(kind);
        heard.clear();
        auto* button = control<wxRadioButton>(SAMPLE_VOXEL + kind);
        ASSERT_NE(button, nullptr);
        clickCentre(button);
        EXPECT_TRUE(pumpUntil([&] { return !heard.empty(); }));
        EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{0, kind}}));
        EXPECT_TRUE(button->GetValue());
    }
    // Entering the density mode repeats the kind, for handlers made after it was chosen.
    heard.clear();
    measurementsMenu()->SendEvent(F::ID_MEASURE_DENSITY);
    EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{0, 0}}));
    modes().measurementOptionSignal.disconnect(connection);
}

TEST_F(MeasurementPluginTest, MeasuredValuesAreListedAndCleared)
{
    showPanel();
    using TRows = std::vector<std::vector<std::string>>;
    modes().densityMeasuredSignal.invoke(1234);
    modes().densityMeasuredSignal.invoke(-1000);
    // A dragged ruler sends its length at every move: one row, the last length.
    for (double length : {0.4, 12.25, 30.0}) modes().distanceMeasuredSignal.invoke(length);
    EXPECT_EQ(rows(), (TRows{{"1", "Density", "1234 HU"},
                             {"2", "Density", "-1000 HU"},
                             {"3", "Distance", "30.0 mm"}}));
    // The button is up again: the next length is the next ruler's.
    wxTheApp->ProcessIdle();
    modes().distanceMeasuredSignal.invoke(7.06);
    EXPECT_EQ(rows().size(), 4u);
    EXPECT_EQ(rows().back(), (std::vector<std::string>{"4", "Distance", "7.1 mm"}));
    pumpFor(100);
    saveScreenshot("measurement_plugin_panel");

    // Cleared by the host's Measurements menu and by the panel's button.
    measurementsMenu()->SendEvent(F::ID_CLEAR_MEASUREMENTS);
    EXPECT_TRUE(rows().empty());
    modes().densityMeasuredSignal.invoke(55);
    EXPECT_EQ(rows(), (TRows{{"1", "Density", "55 HU"}}));
    auto* clear = wxWindow::FindWindowById(first() + CLEAR, panel());
    ASSERT_NE(clear, nullptr);
    clickCentre(clear);
    EXPECT_TRUE(pumpUntil([&] { return list()->GetItemCount() == 0; }));
}

TEST_F(MeasurementPluginTest, AClickInThe3DViewListsTheDensityThere)
{
    // The head imported, the density mode on and a click on the slices of the 3D view, as
    // a person measures there; the label the view draws brings the GL library's own
    // allocations that stay until the process ends.
    ASSERT_EQ(app::test::importThroughTheMenu(frame, testdata::headSeriesFolder()), "");
    showPanel();
    pluginMenu()->SendEvent(first() + TOGGLE_DENSITY, 1);
    ASSERT_EQ(modes().current, CAppMode::MODE_DENSITY_MEASUREMENT);
    OSGwxCanvas* view = frame->getViewCanvas(0);
    if (!frame->getNotebook()->isPageShown(F::PAGE_3D_VIEW))
        frame->GetMenuBar()
            ->FindItem(F::ID_SHOW_3D_VIEW)
            ->GetMenu()
            ->SendEvent(F::ID_SHOW_3D_VIEW, 1);
    frame->getNotebook()->SetSelection(frame->getNotebook()->GetPageIndex(view));
    ASSERT_TRUE(pumpUntil([&] { return view->IsShownOnScreen(); }));
    pumpFor(300);
    for (int step = 0; step < 5 && list()->GetItemCount() == 0; ++step)
    {
        const wxSize size = view->GetClientSize();
        clickAt(view, wxPoint(size.x / 2 + 10 * step, size.y / 2 - 10 * step));
        pumpFor(400);
    }
    ASSERT_GE(list()->GetItemCount(), 1);
    EXPECT_EQ(list()->GetItemText(0, 1).utf8_string(), "Density");
    EXPECT_TRUE(list()->GetItemText(0, 2).EndsWith(" HU"));
    // The imported volume goes with the frame.
    destroyAndPump(frame);
    frame = nullptr;
    data::CDataStorage::getInstance()->resetAll();
}

TEST_F(MeasurementPluginTest, TheFramesEndDisconnectsThePanel)
{
    const int density = modes().densityMeasuredSignal.getNumOfConnections();
    const int distance = modes().distanceMeasuredSignal.getNumOfConnections();
    destroyAndPump(frame);
    frame = nullptr;
    EXPECT_EQ(modes().densityMeasuredSignal.getNumOfConnections(), density - 1);
    EXPECT_EQ(modes().distanceMeasuredSignal.getNumOfConnections(), distance - 1);
    modes().densityMeasuredSignal.invoke(1);
    modes().distanceMeasuredSignal.invoke(1.0);
}

TEST_F(MeasurementPluginTest, AFolderWithoutThePluginLeavesMeasuringDisabled)
{
    destroyAndPump(frame);
    frame = nullptr;
    openFrame(false);
    EXPECT_EQ(plugin(), nullptr);
    wxMenuBar* bar = frame->GetMenuBar();
    EXPECT_EQ(bar->FindMenu("Plugins"), wxNOT_FOUND);
    bar->UpdateMenus();
    for (int id : {F::ID_MEASURE_DENSITY, F::ID_MEASURE_DISTANCE, F::ID_CLEAR_MEASUREMENTS})
    {
        EXPECT_FALSE(bar->IsEnabled(id)) << id;
        // Even when triggered anyway, nothing happens.
        measurementsMenu()->SendEvent(id);
        EXPECT_EQ(modes().current, CAppMode::MODE_TRACKBALL) << id;
    }
    EXPECT_TRUE(answers.prompts().empty());
}

}  // namespace
