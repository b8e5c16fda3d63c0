// Views and panels hidden and shown again in the real frame, from the shipped layout with
// the head imported: each comes back to the tab frame it left, at its tab position and
// size, by the toolbar toggles, the menu items and the tabs' close buttons alike.
#include "AppTest.h"
#include "GuiTest.h"
#include "HeadSeries.h"
#include "TaskDriver.h"

#include "app/AuiNotebookExt.h"
#include "app/MainFrame.h"
#include "gui/dialogs/UserSettings.h"

#include <gtest/gtest.h>

#include <wx/aui/auibar.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

// Named: the test sources are compiled together.
namespace page_places
{
using namespace gui::test;
using F = CMainFrame;
namespace fs = std::filesystem;

// The pages that count as views; every other key of COMMANDS is a panel. expectKindsApart uses
// this split to judge which pages may share a tab frame.
const std::set<int> VIEWS = {F::PAGE_3D_VIEW,        F::PAGE_AXIAL_VIEW,
                             F::PAGE_CORONAL_VIEW,   F::PAGE_SAGITTAL_VIEW,
                             F::PAGE_PANORAMIC_VIEW, F::PAGE_NORMAL_SLICE_VIEW};

// Maps each page key to the command id that toggles it. It is also the full list of pages that
// places() and expectKindsApart look at. at() throws for a key missing here, so a step on an
// unlisted page fails at once.
const std::map<int, int> COMMANDS = {
    {F::PAGE_DENSITY_WINDOW, F::ID_SHOW_DENSITY_WINDOW_PANEL},
    {F::PAGE_ORTHO_SLICES, F::ID_SHOW_ORTHO_SLICES_PANEL},
    {F::PAGE_VOLUME_RENDERING, F::ID_SHOW_VOLUME_RENDERING_PANEL},
    {F::PAGE_DENTAL_CURVE, F::ID_SHOW_DENTAL_CURVE_PANEL},
    {F::PAGE_3D_VIEW, F::ID_SHOW_3D_VIEW},
    {F::PAGE_AXIAL_VIEW, F::ID_SHOW_AXIAL_VIEW},
    {F::PAGE_CORONAL_VIEW, F::ID_SHOW_CORONAL_VIEW},
    {F::PAGE_SAGITTAL_VIEW, F::ID_SHOW_SAGITTAL_VIEW},
    {F::PAGE_PANORAMIC_VIEW, F::ID_SHOW_PANORAMIC_VIEW},
    {F::PAGE_NORMAL_SLICE_VIEW, F::ID_SHOW_NORMAL_SLICE_VIEW},
};

//! How a step toggles its page: the menu item, the toolbar's check tool clicked with the
//! mouse, or (hiding only) the close event of the page's tab.
enum EBy
{
    MENU,
    TOOL,
    TAB,
};

// One toggle of the page key done the way by. run() requires that it flips whether the page is
// shown.
struct SStep
{
    EBy by;
    int key;
};

//! Where a page stood: the pages of its tab frame in tab order and its screen rectangle.
struct SPlace
{
    std::vector<int> tabs;
    wxRect rect;
};

class PagePlacesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(fs::exists(testdata::headSeriesFolder()))
            << "make it with tools/make_head_series.py";
    }
    void SetUp() override
    {
        // Removing the user config and copying the shipped one over the machine config makes every
        // test start from the shipped layout, whatever an earlier run left. overwrite_existing
        // lets the copy replace a file that is already there.
        fs::remove(app::userConfigPath().utf8_string());
        fs::copy_file(app::test::buildRoot() + "/etc/Ostrada.conf",
                      app::machineConfigPath().utf8_string(), fs::copy_options::overwrite_existing);
        frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, "Ostrada under test");
        ASSERT_TRUE(showAndWait(frame));
        // The helper's empty answer is what the test takes as success; any other text shows up in
        // the failure message.
        ASSERT_EQ(app::test::importThroughTheMenu(frame, testdata::headSeriesFolder()), "");
    }
    void TearDown() override
    {
        // The frame is destroyed before the config files are removed, so a file the frame might
        // write while closing does not outlast the test.
        if (frame) destroyAndPump(frame);
        fs::remove(app::userConfigPath().utf8_string());
        fs::remove(app::machineConfigPath().utf8_string());
    }

    CAuiNotebookExt* notebook() const { return frame->getNotebook(); }
    wxWindow* window(int key) const { return notebook()->findPage(key).window; }

    //! The shipped layout again, wholly on the screen so that the tools can be clicked.
    void loadDefaultLayout()
    {
        CPromptAnswers answers;
        // The recorder catches any message box; loading the shipped layout must raise none. The
        // fixed size at the origin keeps the whole frame on the screen, so that clickTool's real
        // pointer can reach every tool.
        command(F::ID_LOAD_DEFAULT_PERSPECTIVE);
        ASSERT_TRUE(answers.messages().empty());
        frame->SetSize(0, 0, 1270, 1000);
        settle();
    }
    // A fixed pause for layout changes to land before rectangles are measured.
    void settle() { pumpFor(150); }
    void command(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
    }
    //! The menu item as a person picks it: its menu sends the new check state.
    void pickMenuItem(int id)
    {
        wxMenuItem* item = frame->GetMenuBar()->FindItem(id);
        ASSERT_NE(item, nullptr) << id;
        // The check is flipped first and then sent with its new state, so the handler gets the
        // state a real pick would produce.
        item->Check(!item->IsChecked());
        item->GetMenu()->SendEvent(id, item->IsChecked());
    }
    void clickTool(int id)
    {
        wxAuiToolBar* bar = nullptr;
        // Searches the panes of the frame's AUI manager for a toolbar holding the tool; the first
        // bar that has it is used.
        wxAuiPaneInfoArray& panes = frame->getPaneManager().GetAllPanes();
        for (size_t i = 0; i < panes.GetCount() && !bar; ++i)
        {
            auto* candidate = dynamic_cast<wxAuiToolBar*>(panes[i].window);
            if (candidate && candidate->FindTool(id)) bar = candidate;
        }
        ASSERT_NE(bar, nullptr) << id;
        ASSERT_TRUE(pumpUntil([&] { return bar->IsShownOnScreen(); }));
        const wxRect tool = bar->GetToolRect(id);
        // An empty rectangle means the tool has no place on the bar, so a click could not hit it.
        ASSERT_FALSE(tool.IsEmpty()) << id;
        // Raised so that the synthetic click lands on the bar rather than on a window lying over
        // it.
        frame->Raise();
        wxUIActionSimulator sim;
        sim.MouseMove(
            bar->ClientToScreen(wxPoint(tool.x + tool.width / 2, tool.y + tool.height / 2)));
        pumpFor(50);
        sim.MouseClick();
        pumpFor(100);
    }
    void closeTab(int key)
    {
        // The close event carries the page's tab index and goes through the notebook's own event
        // handler instead of removing the page directly.
        wxAuiNotebookEvent close(wxEVT_AUINOTEBOOK_PAGE_CLOSE, F::ID_PANEL_NOTEBOOK);
        close.SetSelection(notebook()->GetPageIndex(window(key)));
        close.SetEventObject(notebook());
        notebook()->GetEventHandler()->ProcessEvent(close);
    }
    void run(const SStep& step)
    {
        // The shown state is taken before the step, and the wait passes only once it has flipped.
        // A step that does nothing therefore fails here, not later.
        const bool shown = notebook()->isPageShown(step.key);
        if (step.by == MENU) pickMenuItem(COMMANDS.at(step.key));
        if (step.by == TOOL) clickTool(COMMANDS.at(step.key));
        if (step.by == TAB) closeTab(step.key);
        ASSERT_TRUE(pumpUntil([&] { return notebook()->isPageShown(step.key) != shown; }))
            << "page " << step.key;
        settle();
    }

    //! The pages of the tab frame holding the page, in tab order; empty when it is out.
    std::vector<int> tabsOf(int key)
    {
        wxAuiTabCtrl* ctrl = nullptr;
        int index = 0;
        std::vector<int> tabs;
        // FindTab fails when the page is in no tab frame, and then the result is empty.
        if (!notebook()->FindTab(window(key), &ctrl, &index)) return tabs;
        for (size_t t = 0; t < ctrl->GetPageCount(); ++t)
            tabs.push_back(notebook()->findPageKey(ctrl->GetWindowFromIdx(t)));
        return tabs;
    }
    std::map<int, SPlace> places()
    {
        std::map<int, SPlace> result;
        // Only shown pages are recorded, so two snapshots of the same layout have the same size.
        for (const auto& [key, id] : COMMANDS)
            if (notebook()->isPageShown(key))
                result[key] = {tabsOf(key), window(key)->GetScreenRect()};
        return result;
    }
    //! No tab frame holds a view and a panel, and no shown view overlaps a panel.
    void expectKindsApart()
    {
        // Panel rectangles are gathered first. Then each shown page's tab mates must be of its own
        // kind, and each view must not intersect any panel. For example, the axial view sharing a
        // frame with the 3D view passes, but sharing one with the density window fails.
        std::vector<wxRect> panels;
        for (const auto& [key, id] : COMMANDS)
            if (notebook()->isPageShown(key) && !VIEWS.count(key))
                panels.push_back(window(key)->GetScreenRect());
        for (const auto& [key, id] : COMMANDS)
        {
            if (!notebook()->isPageShown(key)) continue;
            const bool view = VIEWS.count(key) > 0;
            for (int other : tabsOf(key))
                EXPECT_EQ(view, VIEWS.count(other) > 0)
                    << key << " shares a tab frame with " << other;
            if (!view) continue;
            for (const wxRect& panel : panels)
                EXPECT_FALSE(window(key)->GetScreenRect().Intersects(panel))
                    << "view " << key << " lies over the panels";
        }
    }

    CMainFrame* frame = nullptr;
};

bool near(const wxRect& a, const wxRect& b)
{
    // Every edge may differ by up to 3 pixels. For example, 10,10 100x100 against 12,9 101x100
    // gives differences of 2, 1, 3 and 1, so it counts as near.
    const int slack = 3;
    return std::abs(a.x - b.x) <= slack && std::abs(a.y - b.y) <= slack &&
           std::abs(a.GetRight() - b.GetRight()) <= slack &&
           std::abs(a.GetBottom() - b.GetBottom()) <= slack;
}

std::string text(const wxRect& r)
{
    // Written as "x,y wxh", for example "10,20 300x200", for failure messages.
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

std::string text(const std::vector<int>& keys)
{
    std::string result;
    // Keys joined by commas, with no comma before the first; an empty list gives an empty string.
    // Comparing lists as text makes a mismatch readable.
    for (int key : keys) result += (result.empty() ? "" : ",") + std::to_string(key);
    return result;
}

TEST_F(PagePlacesTest, HiddenPagesComeBackWhereTheyStood)
{
    const int V3 = F::PAGE_3D_VIEW, AX = F::PAGE_AXIAL_VIEW, CO = F::PAGE_CORONAL_VIEW,
              SA = F::PAGE_SAGITTAL_VIEW, PA = F::PAGE_PANORAMIC_VIEW,
              NO = F::PAGE_NORMAL_SLICE_VIEW, DW = F::PAGE_DENSITY_WINDOW,
              OS = F::PAGE_ORTHO_SLICES, VR = F::PAGE_VOLUME_RENDERING, DC = F::PAGE_DENTAL_CURVE;
    struct SCase
    {
        const char* name;
        std::vector<SStep> before;  //!< steps that make the layout the case starts from
        std::vector<SStep> hide;
        std::vector<SStep> show;
    };
    // Each case hides its pages and shows them again, often in another order or by another way
    // than they were hidden. The before steps first change the layout the case starts from.
    const SCase cases[] = {
        {"the axial view alone", {}, {{TOOL, AX}}, {{TOOL, AX}}},
        {"the slice views in the order hidden",
         {},
         {{TOOL, AX}, {TOOL, CO}, {TOOL, SA}},
         {{TOOL, AX}, {TOOL, CO}, {TOOL, SA}}},
        {"the slice views in another order",
         {},
         {{MENU, AX}, {MENU, CO}, {MENU, SA}},
         {{MENU, SA}, {MENU, AX}, {MENU, CO}}},
        {"the 3D view in the centre", {}, {{MENU, V3}}, {{TOOL, V3}}},
        {"every view",
         {},
         {{TOOL, V3}, {TOOL, AX}, {TOOL, CO}, {TOOL, SA}},
         {{MENU, CO}, {MENU, V3}, {MENU, SA}, {MENU, AX}}},
        {"every view, the centre's last",
         {},
         {{MENU, SA}, {MENU, CO}, {MENU, AX}, {MENU, V3}},
         {{MENU, SA}, {MENU, AX}, {MENU, CO}, {MENU, V3}}},
        {"one panel of the column", {}, {{MENU, OS}}, {{TOOL, OS}}},
        {"the whole panel column",
         {},
         {{TOOL, DW}, {TOOL, OS}, {TOOL, DC}, {TOOL, VR}},
         {{TOOL, DC}, {TOOL, DW}, {TOOL, VR}, {TOOL, OS}}},
        {"views and panels together",
         {},
         {{MENU, AX}, {MENU, DW}, {MENU, V3}, {MENU, OS}, {MENU, DC}, {MENU, VR}},
         {{MENU, VR}, {MENU, V3}, {MENU, DW}, {MENU, DC}, {MENU, OS}, {MENU, AX}}},
        {"the panoramic and normal-slice views",
         {{MENU, PA}, {TOOL, NO}},
         {{MENU, PA}, {MENU, NO}, {MENU, AX}},
         {{TOOL, NO}, {MENU, AX}, {TOOL, PA}}},
        {"closed by their tabs",
         {},
         {{TAB, AX}, {TAB, OS}, {TAB, SA}},
         {{MENU, OS}, {TOOL, SA}, {TOOL, AX}}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every case starts again from the shipped layout, so no case depends on what an earlier
        // one left.
        loadDefaultLayout();
        for (const SStep& step : c.before) run(step);
        expectKindsApart();
        const std::map<int, SPlace> start = places();
        if (&c == &cases[0]) saveScreenshot("page_places_before");

        for (const SStep& step : c.hide) run(step);
        for (const SStep& step : c.show)
        {
            run(step);
            SCOPED_TRACE("after showing page " + std::to_string(step.key));
            // Back in its own tab frame, in front there and selected.
            const std::vector<int> tabs = tabsOf(step.key);
            // Every page now sharing the tab frame must have been in the page's starting frame,
            // exactly once. Pages still hidden may be missing, but no stranger may be present.
            for (int other : tabs)
                EXPECT_EQ(std::count(start.at(step.key).tabs.begin(), start.at(step.key).tabs.end(),
                                     other),
                          1)
                    << "page " << other << " in the tab frame of " << text(tabs);
            EXPECT_EQ(notebook()->GetPage(notebook()->GetSelection()), window(step.key));
            EXPECT_TRUE(pumpUntil([&] { return window(step.key)->IsShownOnScreen(); }));
            // A view keeps its size: not a strip beside the panels.
            const wxRect rect = window(step.key)->GetScreenRect();
            const wxRect former = start.at(step.key).rect;
            // The shown page must keep at least half its former area. For example, 600x400
            // (240000) shrinking to 300x400 (120000, doubled 240000) passes, but a width of 299
            // fails.
            EXPECT_GE(2 * rect.width * rect.height, former.width * former.height)
                << text(rect) << " was " << text(former);
            expectKindsApart();
        }

        // After all the shows, the layout must match the start: the same pages, the same tab order
        // in each frame, and rectangles within near()'s slack.
        const std::map<int, SPlace> end = places();
        ASSERT_EQ(end.size(), start.size());
        for (const auto& [key, place] : start)
        {
            SCOPED_TRACE("page " + std::to_string(key));
            EXPECT_EQ(text(end.at(key).tabs), text(place.tabs));
            EXPECT_TRUE(near(end.at(key).rect, place.rect))
                << text(end.at(key).rect) << " was " << text(place.rect);
        }
        if (&c == &cases[std::size(cases) - 1]) saveScreenshot("page_places_after");
    }
}

TEST_F(PagePlacesTest, PagesWhoseFrameIsGoneJoinTheirOwnKind)
{
    const int AX = F::PAGE_AXIAL_VIEW;
    // The axial view is hidden, the layout saved, the view shown, and the saved layout loaded, so
    // the view is out and its old place belongs to the arrangement that was loaded.
    loadDefaultLayout();
    // A layout saved and loaded again with the axial view out: its old place is
    // another arrangement's.
    run({MENU, AX});
    command(F::ID_SAVE_USER_PERSPECTIVE);
    run({MENU, AX});
    command(F::ID_LOAD_USER_PERSPECTIVE);
    settle();
    ASSERT_FALSE(notebook()->isPageShown(AX));
    run({TOOL, AX});
    expectKindsApart();
    // More than one tab means the view joined an existing frame rather than standing alone.
    EXPECT_GT(tabsOf(AX).size(), 1u);

    // With no view left in the layout a view gets a tab frame of its own.
    for (int key :
         std::vector<int>{F::PAGE_3D_VIEW, F::PAGE_CORONAL_VIEW, F::PAGE_SAGITTAL_VIEW, AX})
        run({MENU, key});
    command(F::ID_SAVE_USER_PERSPECTIVE);
    command(F::ID_LOAD_USER_PERSPECTIVE);
    settle();
    // The panel column's tab order is recorded; showing views into a layout with no view must
    // leave it untouched.
    const std::vector<int> panels = tabsOf(F::PAGE_DENSITY_WINDOW);
    for (int key : {F::PAGE_CORONAL_VIEW, F::PAGE_PANORAMIC_VIEW})
    {
        run({TOOL, key});
        expectKindsApart();
        EXPECT_EQ(text(tabsOf(F::PAGE_DENSITY_WINDOW)), text(panels));
    }
    // The two views shown share the new frame, in the order they were shown.
    EXPECT_EQ(text(tabsOf(F::PAGE_PANORAMIC_VIEW)),
              text(std::vector<int>{F::PAGE_CORONAL_VIEW, F::PAGE_PANORAMIC_VIEW}));
    saveScreenshot("page_places_new_view_frame");
}

}  // namespace page_places
