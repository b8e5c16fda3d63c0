// The real main frame under Xvfb, driven by command events as the menus and tools send them.
#include "HeadSeries.h"
#include "AppTest.h"
#include "CanvasPixels.h"
#include "GuiTest.h"

#include "graph/canvas/OSGCanvas.h"
#include "graph/canvas/Ortho2DCanvas.h"
#include "graph/canvas/VolumeRendererWindow.h"

#include "app/AuiNotebookExt.h"
#include "app/MainFrame.h"
#include "app/StartUp.h"
#include "app/WizardState.h"
#include "gui/dialogs/UserSettings.h"

#include "data/curve/DentalCurve.h"
#include "data/dicom/DicomLoader.h"
#include "data/dicom/Series.h"
#include "data/document/GlobalSignals.h"
#include "data/implants/Implant.h"
#include "data/implants/ImplantDB.h"
#include "data/implants/ImplantManager.h"
#include "data/slices/NormalSlice.h"
#include "data/slices/OrthoSlice.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/storage/UndoManager.h"
#include "data/volume/DensityData.h"
#include "data/volume/SeriesImport.h"
#include "graph/scene/AppMode.h"
#include "gui/dialogs/ImplantsDialog.h"
#include "graph/canvas/VolumeRendererWindow.h"
#include "gui/dialogs/VolumeRenderingPanel.h"

#include <gtest/gtest.h>

#include <osg/Geode>
#include <osg/ShapeDrawable>
#include <osg/io_utils>

#include <wx/app.h>
#include <wx/aui/auibar.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/listctrl.h>
#include <wx/slider.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace gui::test;
using F = CMainFrame;

namespace
{
// Every test starts from the same program state: mouse mode, wizard stage and data storage are
// reset, then a new main frame is shown and its undo history emptied. The helpers below send
// commands and read menu ticks and toolbar toggles the way the frame's own menus and update
// handlers produce them. A test that lets the frame close itself sets `frame` to null, so TearDown
// skips it.
class FrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The mode is a process-wide singleton, so a mode left behind by the previous test would
        // otherwise show up in this frame's first menu ticks and pressed tools.
        scene::CAppMode::getInstance()->resetMode();
        // Stage 0 is the stage the command table below is written for.
        // EnableRulesFollowThePlanningStageAndTheUndoHistory shows that this stage disables Save
        // Workspace and Verify Planning.
        app::CWizardState::getInstance()->state = 0;
        // The program's start: no volume that an earlier test loaded.
        data::CDataStorage::getInstance()->resetAll();
        // A top-level frame with no parent. It is not deleted directly: TearDown ends it through
        // destroyAndPump, and a test that closes it sets the pointer to null.
        frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, "Ostrada under test");
        // A fatal assertion in SetUp stops the test body from running, so no test drives a frame
        // that never came up on screen.
        ASSERT_TRUE(showAndWait(frame));
        // Cleared after construction, so whatever the frame's start put into the history, the menu
        // table's disabled Undo and Redo hold for every test.
        data::CObjectPtr<data::CUndoManager> undo(
            data::CDataStorage::getInstance()->getEntry(data::Storage::UndoManager));
        undo->clear();
    }
    void TearDown() override
    {
        // ClosingAsksAndStopsTheTimer lets the frame destroy itself and nulls the pointer, so the
        // frame is never destroyed twice.
        if (frame) destroyAndPump(frame);
        frame = nullptr;
    }

    // Delivers the menu command synchronously to the frame, as the menu bar would. `checked`
    // becomes the event's int, the state a check item reports when clicked. A modal dialog the
    // handler opens blocks this call until the dialog ends, so any answering must already be
    // queued.
    void command(int id, bool checked = false)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        event.SetInt(checked);
        frame->ProcessWindowEvent(event);
    }
    // FindItem searches every menu and submenu of the bar by id and gives null for an id the bar
    // does not hold.
    wxMenuItem* item(int id) { return frame->GetMenuBar()->FindItem(id); }
    bool ticked(int id)
    {
        // Runs the frame's update-UI handlers first. The tick read next then reflects the current
        // state, not the state when the menu was last opened.
        frame->GetMenuBar()->UpdateMenus();
        return item(id)->IsChecked();
    }
    // Looks through the panes the frame lists as toolbars and returns the first bar holding the
    // tool. It returns null when no bar has the id or a pane's window is not a wxAuiToolBar.
    wxAuiToolBar* toolBarOf(int toolId)
    {
        for (const char* pane : CMainFrame::TOOLBAR_PANES)
        {
            auto* bar = dynamic_cast<wxAuiToolBar*>(frame->getPaneManager().GetPane(pane).window);
            if (bar && bar->FindTool(toolId)) return bar;
        }
        return nullptr;
    }
    //! Waits for the toolbars' idle update to show the tool pressed or not.
    bool toolPressed(int id, bool pressed)
    {
        // Toolbars update their toggles on idle, so this pumps for up to 5 s. It gives false at
        // once when no toolbar holds the tool.
        wxAuiToolBar* bar = toolBarOf(id);
        return bar && pumpUntil([&] { return bar->GetToolToggled(id) == pressed; }, 5000);
    }

    // Answers and records the message boxes and prompts the frame raises, so tests can script Yes
    // or No and check the texts shown.
    CPromptAnswers answers;
    CMainFrame* frame = nullptr;
};

// Compares a bitmap with a PNG file pixel by pixel. It fails when either image is not usable or
// the sizes differ. Alpha must match at every pixel, but colour is compared only where alpha is
// above zero, so a fully transparent pixel passes whatever RGB it holds.
bool sameImage(const wxBitmap& bitmap, const wxString& file)
{
    // The table's bitmap names are relative paths, so wxImage resolves them against the current
    // directory; the tests need to run from a folder that holds icons/.
    const wxImage expected(file, wxBITMAP_TYPE_PNG);
    if (!bitmap.IsOk() || !expected.IsOk()) return false;
    const wxImage shown = bitmap.ConvertToImage();
    if (shown.GetSize() != expected.GetSize()) return false;
    // RGB data is packed 3 bytes per pixel, and the alpha plane is separate with 1 byte per pixel.
    // That is why colour is indexed at 3*i and alpha at i.
    const int n = expected.GetWidth() * expected.GetHeight();
    for (int i = 0; i < n; ++i)
    {
        const unsigned char* a = shown.GetData() + 3 * i;
        const unsigned char* b = expected.GetData() + 3 * i;
        // An image without an alpha channel counts as opaque (255) at every pixel. A bitmap whose
        // alpha is 255 everywhere therefore equals a PNG stored without alpha.
        const int alphaA = shown.HasAlpha() ? shown.GetAlpha()[i] : 255;
        const int alphaB = expected.HasAlpha() ? expected.GetAlpha()[i] : 255;
        if (alphaA != alphaB) return false;
        if (alphaA > 0 && (a[0] != b[0] || a[1] != b[1] || a[2] != b[2])) return false;
    }
    return true;
}

// One row of the menu table. Rows come in the order a depth-first walk of the menu bar meets the
// items, and a submenu's own row comes before the rows of its items.
struct SMenuRow
{
    std::string menu;  //!< title of the menu, and of the submenu after a "/"
    int id;
    char kind;  //!< N normal, C check, M submenu, - separator
    std::string label;
    std::string help;
    std::string bitmap;
    // Read from IsEnabled for separators too, though the comparison skips every field of a
    // separator but menu and kind.
    bool enabled;
    // Only a checkable item can be true. walkMenu leaves false for normal items, submenus and
    // separators.
    bool checked;
};

// The command table as the frame must show it right after start: no data, no plug-in,
// the trackball mode.
const std::vector<SMenuRow>& expectedMenus()
{
    // Built once and compared index by index, so the order of rows is part of what is checked.
    // Labels keep their '&' mnemonic and tab-separated accelerator because GetItemLabel returns
    // them, e.g. "Imp&ort Patient DICOM Data\tCtrl-O".
    static const std::vector<SMenuRow> rows = {
        {"Archive", 10008, 'N', "Imp&ort Patient DICOM Data\tCtrl-O",
         "Loads DICOM dataset from a given directory.", "icons/folder_open_up_menu.png", true,
         false},
        {"Archive", 10001, 'N', "Load Patient VLM Data\tCtrl-V",
         "Loads density data from a specified *.vlm file", "icons/folder_open_arrow_menu.png", true,
         false},
        {"Archive", 0, '-', "", "", "", true, false},
        {"Archive", 10062, 'N', "&Save Volumetric Data *.vlm\tCtrl-S",
         "Saves volumetric data to a specified *.vlm file.", "icons/disk_menu.png", true, false},
        {"Archive", 0, '-', "", "", "", true, false},
        {"Archive", 10123, 'N', "Show Data Properties",
         "Shows detailed information about the loaded dataset.", "icons/page_menu.png", false,
         false},
        {"Archive", 10029, 'N', "Send Data... (Parcelio Service)",
         "Sends us anonymized DICOM data over the Internet. See description of the Parcelio "
         "service in the help.",
         "", false, false},
        {"Archive", 0, '-', "", "", "", true, false},
        {"Archive", 10004, 'N', "E&xit Program\tCtrl-X", "Terminates the program.",
         "icons/delete_menu.png", true, false},
        {"Edit", 10084, 'N', "&Undo\tCtrl-U", "Undoes the last command.",
         "icons/arrow_undo_menu.png", false, false},
        {"Edit", 10086, 'N', "&Redo\tCtrl-R", "Redoes the last command.",
         "icons/arrow_redo_menu.png", false, false},
        {"Edit", 0, '-', "", "", "", true, false},
        {"Edit", 10090, 'M', "Switch Mouse Mode", "", "", true, false},
        {"Edit/Switch Mouse Mode", 10087, 'C', "Trackball",
         "Switches mouse to the trackball (i.e. scene manipulation) mode.", "", true, true},
        {"Edit/Switch Mouse Mode", 10088, 'C', "Object Manipulation",
         "Switches mouse to the object manipulation mode so that you can change position of "
         "cross-sectional slices, implants, etc.",
         "", true, false},
        {"Edit/Switch Mouse Mode", 10089, 'C', "Density Window Adjusting",
         "Switches mouse to the density window adjusting mode. Press the left mouse button and "
         "modify the density window moving the mouse cursor.",
         "", true, false},
        {"View", 10073, 'M', "Control Panels", "", "", true, false},
        {"View/Control Panels", 10005, 'C', "Density Window Panel",
         "Shows/Hides the density window adjusting panel.", "", true, false},
        {"View/Control Panels", 10019, 'C', "Ortho Slices Panel",
         "Shows/Hides the ortho slices panel.", "", true, false},
        {"View/Control Panels", 10038, 'C', "Dental Curve Panel",
         "Shows/Hides the dental curve manipulation panel.", "", true, false},
        {"View/Control Panels", 10034, 'C', "Volume Rendering Panel",
         "Shows/Hides the volume rendering configuration panel.", "", true, false},
        {"View/Control Panels", 10092, 'C', "Tissue Segmentation Panel",
         "Shows/Hides the basic tissue segmentation panel.", "", true, false},
        {"View", 10074, 'M', "Views", "", "", true, false},
        {"View/Views", 10007, 'C', "3D View", "Shows/Hides the main 3D scene.", "", true, false},
        {"View/Views", 10015, 'C', "Axial View", "Shows/Hides the axial (XY) plane view.", "", true,
         false},
        {"View/Views", 10041, 'C', "Coronal View", "Shows/Hides the coronal (XZ) plane view.", "",
         true, false},
        {"View/Views", 10042, 'C', "Sagittal View", "Shows/Hides the sagittal (YZ) plane view.", "",
         true, false},
        {"View/Views", 10241, 'C', "Panoramic View",
         "Shows/Hides the curved OPG-like view along the dental curve.", "", true, false},
        {"View/Views", 10242, 'C', "Normal Slice",
         "Shows/Hides the normal slice (i.e.the slice perpendicular to the dental curve) view.", "",
         true, false},
        {"View", 10075, 'M', "Toolbars", "", "", true, false},
        {"View/Toolbars", 10238, 'C', "Main Toolbar", "", "", true, true},
        {"View/Toolbars", 10039, 'C', "Panels Toolbar", "", "", true, true},
        {"View/Toolbars", 10094, 'C', "Views Toolbar", "", "", true, true},
        {"View/Toolbars", 10046, 'C', "Mouse Mode Toolbar", "", "", true, true},
        {"View/Toolbars", 10069, 'C', "Implants Toolbar", "", "", true, true},
        {"View/Toolbars", 10904, 'C', "Visibility Toolbar", "", "", true, true},
        {"View", 10002, 'M', "3D Scene", "", "", true, false},
        // The 3D scene shows its three ortho slices from the start.
        {"View/3D Scene", 10085, 'C', "Axial Slice",
         "Shows/Hides the axial (XY) slice in the 3D scene.", "", true, true},
        {"View/3D Scene", 10083, 'C', "Coronal Slice",
         "Shows/Hides the coronal (XZ) slice in the 3D scene.", "", true, true},
        {"View/3D Scene", 10082, 'C', "Sagittal Slice",
         "Shows/Hides the sagittal (YZ) slice in the 3D scene.", "", true, true},
        {"View/3D Scene", 10105, 'C', "Normal Slice",
         "Shows/Hides the normal slice (i.e.the slice perpendicular to the dental curve) in the "
         "main 3D scene.",
         "", true, true},
        {"View/3D Scene", 10047, 'C', "Enable Volume Rendering", "", "", true, false},
        {"View", 10030, 'C', "Show Information Widgets",
         "Shows/Hides special information widgets in all views.", "", true, true},
        {"View", 0, '-', "", "", "", true, false},
        {"View", 10011, 'N', "Load User Perspective",
         "Loads the user defined view perspective (i.e. windows layout).", "", true, false},
        {"View", 10009, 'N', "Save User Perspective",
         "Saves the current view perspective (i.e. windows layout).", "", true, false},
        {"View", 10010, 'N', "Load Default Perspective",
         "Loads the predefined default windows layout.", "", true, false},
        {"Implants", 10114, 'N', "Implant Listing", "Shows listing of all planned implants.",
         "icons/printer_menu.png", true, false},
        {"Implants", 0, '-', "", "", "", true, false},
        {"Implants", 10058, 'N', "Add Implant",
         "Select the menu item, choose an implant and place the implant into the scene by left "
         "mouse clicking and dragging. This function works only in the normal and the "
         "orthogonal views.",
         "icons/implant_menu.png", true, false},
        {"Implants", 10070, 'N', "Remove", "Removes an implant by clicking on it in the scene.",
         "icons/remove_implant2_menu.png", true, false},
        {"Implants", 10071, 'N', "Replace", "Replaces an implant by clicking on it in the scene.",
         "icons/replace_implant_menu.png", true, false},
        {"Implants", 10072, 'N', "Implant Info",
         "Shows info about a chosen implant. Select the menu item, then left click on any "
         "implant.",
         "icons/implant_info_menu.png", true, false},
        {"Implants", 0, '-', "", "", "", true, false},
        {"Implants", 10079, 'C', "Show Implants", "Shows/Hides implants in all scenes.", "", true,
         true},
        {"Implants", 10017, 'C', "Show Labels",
         "Shows/Hides numerical labels of implants in all scenes.", "", true, false},
        {"Measurements", 10096, 'N', "Measure Density Value [Hu]",
         "Choose the menu item, specify any point in the data using the mouse cursor and click "
         "the left button.",
         "icons/measure_density_menu.png", false, false},
        {"Measurements", 10097, 'N', "Measure Distance [mm]",
         "Click the menu item and use mouse to select distance you want to measure.",
         "icons/measure_distance_menu.png", false, false},
        {"Measurements", 0, '-', "", "", "", true, false},
        {"Measurements", 10098, 'N', "Clear Measurements",
         "Clears all visible results of measurements.", "icons/delete_menu.png", false, false},
        {"Planning", 10035, 'N', "Verify Planning",
         "Simple verification of the planning. Checks the minimal distance between implants and "
         "alignment of neighbouring implants.",
         "", false, false},
        {"Planning", 0, '-', "", "", "", true, false},
        {"Planning", 10108, 'N', "Save Workspace", "Saves the current planning including the data.",
         "", false, false},
        {"Planning", 10109, 'N', "Load Workspace", "Loads a previously saved planning.", "", true,
         false},
        {"Planning", 0, '-', "", "", "", true, false},
        {"Planning", 10329, 'N', "Make Screenshot...",
         "Creates screenshot of the currently focused window.", "", true, false},
        {"Models", 10076, 'N', "Create Surface Model",
         "Creates surface model of the currently segmented tissue.", "", true, false},
        {"Models", 0, '-', "", "", "", true, false},
        {"Models", 10013, 'N', "Save STL Model", "Saves the surface model.", "", true, false},
        {"Models", 10014, 'N', "Load STL Model", "Loades a previously saved surface model.", "",
         true, false},
        {"Models", 0, '-', "", "", "", true, false},
        {"Models", 10278, 'C', "Show Surface Model",
         "Shows/Hides the surface model in the 3D scene.", "", true, false},
        {"Tools", 10063, 'N', "Anisotropic Filtering", "Reduces noise present in the data.", "",
         false, false},
        {"Tools", 0, '-', "", "", "", true, false},
        {"Tools", 10018, 'N', "Preferences...", "Shows the application options.",
         "icons/cog_menu.png", true, false},
        {"Help", 10049, 'C', "Show &Help\tCtrl-H", "Shows/Hides the help window.", "", true, false},
        {"Help", 0, '-', "", "", "", true, false},
        {"Help", 10003, 'N', "About...", "Shows basic information about the program.", "", true,
         false},
    };
    // A reference to the function-local static, which lives for the whole process.
    return rows;
}

// Appends each item of `menu` and then recurses into its submenu with the path extended by "/" and
// the submenu item's label. For example, "View" plus "Control Panels" gives rows under
// "View/Control Panels", which is how the table names them.
void walkMenu(wxMenu* menu, const std::string& path,
              std::vector<std::pair<SMenuRow, wxMenuItem*>>& rows)
{
    for (wxMenuItem* item : menu->GetMenuItems())
    {
        // The default row already fits a separator: id 0, kind '-', empty texts, unchecked.
        SMenuRow row{path, 0, '-', "", "", "", item->IsEnabled(), false};
        if (!item->IsSeparator())
        {
            row.id = item->GetId();
            // The submenu test comes first, so a submenu item is 'M' even if the toolkit also
            // calls it checkable or normal.
            row.kind = item->IsSubMenu() ? 'M' : item->IsCheckable() ? 'C' : 'N';
            row.label = item->GetItemLabel().utf8_string();
            row.help = item->GetHelp().utf8_string();
            // IsChecked is read only for checkable items, so a normal item never counts as ticked.
            row.checked = item->IsCheckable() && item->IsChecked();
        }
        // The item pointer is kept next to the row so the test can compare the item's bitmap,
        // which the row does not hold.
        rows.emplace_back(row, item);
        // The path uses the label as read, mnemonics included; none of the table's submenu titles
        // carry an '&'.
        if (item->IsSubMenu()) walkMenu(item->GetSubMenu(), path + "/" + row.label, rows);
    }
}

TEST_F(FrameTest, MenuWalkEqualsTheCommandTable)
{
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    // Runs the update-UI handlers before the walk, so enabled and checked come from the frame's
    // rules and not from the state the items were created with.
    bar->UpdateMenus();
    std::vector<std::pair<SMenuRow, wxMenuItem*>> shown;
    for (size_t i = 0; i < bar->GetMenuCount(); ++i)
        walkMenu(bar->GetMenu(i), bar->GetMenuLabel(i).utf8_string(), shown);

    const std::vector<SMenuRow>& expected = expectedMenus();
    // Checked before the loop, so comparing by index never reads past the end of either vector.
    ASSERT_EQ(shown.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const SMenuRow& e = expected[i];
        const SMenuRow& s = shown[i].first;
        SCOPED_TRACE(e.menu + " " + e.label + " (row " + std::to_string(i) + ")");
        EXPECT_EQ(s.menu, e.menu);
        EXPECT_EQ(s.kind, e.kind);
        // A separator is compared only by its place and menu. Its id, texts and enabled state are
        // not part of the table.
        if (e.kind == '-') continue;
        EXPECT_EQ(s.id, e.id);
        EXPECT_EQ(s.label, e.label);
        EXPECT_EQ(s.help, e.help);
        EXPECT_EQ(s.enabled, e.enabled);
        EXPECT_EQ(s.checked, e.checked);
        if (e.bitmap.empty())
        {
            // A row without a bitmap demands that the item have none at all.
            EXPECT_FALSE(shown[i].second->GetBitmap().IsOk());
        }
        else
        {
            // Compared with the PNG at the row's relative path, alpha included, by sameImage.
            EXPECT_TRUE(sameImage(shown[i].second->GetBitmap(), e.bitmap));
        }
    }
    const std::vector<std::string> titles = {"Archive",  "Edit",         "View",
                                             "Implants", "Measurements", "Planning",
                                             "Models",   "Tools",        "Help"};
    // The top-level menus and their order are checked separately, since a walk can match row for
    // row while the bar's titles differ.
    ASSERT_EQ(bar->GetMenuCount(), titles.size());
    for (size_t i = 0; i < titles.size(); ++i) EXPECT_EQ(bar->GetMenuLabel(i), titles[i]);
}

TEST_F(FrameTest, EnableRulesFollowThePlanningStageAndTheUndoHistory)
{
    // Stage 1 turns on Save Workspace and Anisotropic Filtering but not Verify Planning. Stage 2
    // adds Verify Planning, and going back to 0 turns Save Workspace off again.
    app::CWizardState::getInstance()->state = 1;
    // The stage is set by assigning a field, so UpdateMenus runs the items' handlers again before
    // IsEnabled is read.
    frame->GetMenuBar()->UpdateMenus();
    EXPECT_TRUE(item(F::ID_SAVE_WORKSPACE)->IsEnabled());
    EXPECT_TRUE(item(F::ID_ANISOTROPIC_FILTERING)->IsEnabled());
    EXPECT_FALSE(item(F::ID_VERIFY_PLANNING)->IsEnabled());
    app::CWizardState::getInstance()->state = 2;
    frame->GetMenuBar()->UpdateMenus();
    EXPECT_TRUE(item(F::ID_VERIFY_PLANNING)->IsEnabled());
    app::CWizardState::getInstance()->state = 0;
    frame->GetMenuBar()->UpdateMenus();
    EXPECT_FALSE(item(F::ID_SAVE_WORKSPACE)->IsEnabled());
}

// One tool of a toolbar in the table. An id of 0 stands for a separator, whose other fields are
// not compared.
struct SToolRow
{
    int id;
    std::string label;
    std::string bitmap;
    std::string help;
};

// One toolbar as the pane manager holds it: pane name, the bar's window id, its dock row, whether
// the pane has a close button, and whether every non-separator tool on it is a check tool.
struct SToolBarRow
{
    const char* pane;
    int id;
    int row;
    int position;
    bool closeButton;
    bool check;
    std::vector<SToolRow> tools;  //!< id 0: separator
};

// The table lists the six toolbar panes with their tools in order. The loop checks each pane's
// docking and decorations and each tool's id, label, short help, kind and 24 px bitmap, and the
// end checks the bars' order on screen.
TEST_F(FrameTest, ToolbarsAndToolsEqualTheTable)
{
    const std::vector<SToolBarRow> expected = {
        {"MainToolbar",
         10147,
         0,
         0,
         false,
         false,
         {{10008, "Patient DICOM Data", "icons/folder_open_up.png",
           "Loads patient DICOM dataset from a given directory."},
          {0, "", "", ""},
          {10009, "Save Perspective", "icons/user.png",
           "Saves the current view perspective (i.e. windows layout)."},
          {10018, "Preferences", "icons/cog.png", "Shows the application preferences."}}},
        {"PanelsToolbar",
         10040,
         0,
         2,
         true,
         true,
         {{10005, "Density Window", "icons/density_window.png",
           "Shows/Hides the density window adjusting panel."},
          {10019, "Ortho Slices", "icons/ortho_slices_window.png",
           "Shows/Hides the ortho slices panel."},
          {10038, "Dental Curve", "icons/dental_curve_window.png",
           "Shows/Hides the dental curve manipulation panel."},
          {10034, "Volume Rendering", "icons/volume_rendering_window2.png",
           "Shows/Hides the volume rendering panel."},
          {10092, "Segmentation", "icons/segmentation_window.png",
           "Shows/Hides the tissue segmentation panel."}}},
        {"ViewsToolbar",
         10093,
         0,
         3,
         true,
         true,
         {{10007, "3D Scene", "icons/3d_window2.png", "Shows/Hides the main 3D scene."},
          {10015, "Axial View", "icons/xy_ortho_window2.png",
           "Shows/Hides the axial (XY) plane view."},
          {10041, "Coronal View", "icons/xz_ortho_window2.png",
           "Shows/Hides the coronal (XZ) plane view."},
          {10042, "Sagittal View", "icons/yz_ortho_window2.png",
           "Shows/Hides the sagittal (YZ) plane view."},
          {10241, "Panoramic View", "icons/curved_slice.png",
           "Shows/Hides the curved OPG-like slice along the dental curve."},
          {10242, "Normal Slice", "icons/normal_slice.png",
           "Shows/Hides the normal slice (i.e. the slice perpendicular to the dental curve) "
           "view."}}},
        {"MouseModeToolbar",
         10032,
         0,
         1,
         true,
         true,
         {{10043, "Density Window Mode", "icons/density_window2.png",
           "Press the left mouse button and modify the density window moving the mouse cursor."},
          {10044, "Trackball Mode", "icons/trackball.png",
           "Switches mouse to the tracball (i.e. scene manipulation) mode."},
          {10045, "Manipulation Mode", "icons/slice_move.png",
           "Switches mouse to the object manipulation mode so that you can change position of "
           "cross-sectional slices, implants, etc."},
          {10102, "Best Fit", "icons/magnifier.png",
           "Scales scene in a window. Clice the button and then click into the target window."}}},
        {"ImplantsToolbar",
         10068,
         1,
         1,
         true,
         true,
         {{10056, "Add Implant", "icons/implant.png",
           "Select the menu item, choose an implant and place the implant into the scene by left "
           "mouse clicking and dragging. This function works only in the normal and the "
           "orthogonal views."},
          {10065, "Remove Implant", "icons/remove_implant2.png",
           "Remove an implant by clicking on it in the scene."},
          {10066, "Replace Implant", "icons/replace_implant.png",
           "Replace an implant by clicking on it in the scene."},
          {10067, "Implant Info", "icons/implant_info.png",
           "Shows info about a chosen implant. Sselect the button, then left click on any "
           "implant."}}},
        {"ModelsToolbar",
         10903,
         1,
         0,
         true,
         true,
         {{10078, "Dental Curve", "icons/show_dental_curve2.png", "Shows/Hides the dental curve."},
          {10079, "Implants", "icons/show_implant2.png", "Shows/Hides all implants."},
          {10278, "Bone Model", "icons/show_bone_model.png", "Shows/Hides the surface model."},
          {10085, "Axial Slice", "icons/show_xy_slice3.png",
           "Shows/Hides the axial (XY) slice in the 3D scene."},
          {10083, "Coronal Slice", "icons/show_xz_slice3.png",
           "Shows/Hides the coronal (XZ) slice in the 3D scene."},
          {10082, "Sagittal Slice", "icons/show_yz_slice3.png",
           "Shows/Hides the sagittal (YZ) slice in the 3D scene."},
          {10105, "Normal Slice", "icons/show_normal_slice2.png",
           "Shows/Hides the normal slice (i.e.the slice perpendicular to the dental curve) in "
           "the main 3D scene."},
          {10047, "Enable Volume Rendering", "icons/show_volume_rendering.png",
           "Enables/Disables the integrated volume rendering."}}},
    };
    for (const SToolBarRow& e : expected)
    {
        SCOPED_TRACE(e.pane);
        // GetPane returns an invalid pane info for an unknown name, so IsOk is asserted before any
        // other field is trusted.
        const wxAuiPaneInfo& pane = frame->getPaneManager().GetPane(e.pane);
        ASSERT_TRUE(pane.IsOk());
        EXPECT_TRUE(pane.IsToolbar());
        EXPECT_TRUE(pane.IsShown());
        EXPECT_EQ(pane.dock_direction, wxAUI_DOCK_TOP);
        // All bars share the top dock and layer 10; only dock_row tells the two rows apart.
        EXPECT_EQ(pane.dock_layer, 10);
        EXPECT_EQ(pane.dock_row, e.row);
        EXPECT_EQ(pane.HasCloseButton(), e.closeButton);
        EXPECT_FALSE(pane.HasCaption());
        // The toolbar draws its gripper itself, so the pane needs none of its own.
        EXPECT_TRUE(pane.window->GetWindowStyleFlag() & wxAUI_TB_GRIPPER);
        EXPECT_FALSE(pane.IsDestroyOnClose());
        auto* bar = dynamic_cast<wxAuiToolBar*>(pane.window);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->GetId(), e.id);
        // The count includes separators; the main toolbar has four entries, one of them a
        // separator.
        ASSERT_EQ(bar->GetToolCount(), int(e.tools.size()));
        for (size_t i = 0; i < e.tools.size(); ++i)
        {
            const SToolRow& t = e.tools[i];
            // Tools are read by position, so the order of the table's tools is checked together
            // with their content.
            const wxAuiToolBarItem* tool = bar->FindToolByIndex(int(i));
            ASSERT_NE(tool, nullptr);
            SCOPED_TRACE(t.label);
            if (t.id == 0)
            {
                EXPECT_EQ(tool->GetKind(), wxITEM_SEPARATOR);
                continue;
            }
            EXPECT_EQ(tool->GetId(), t.id);
            EXPECT_EQ(tool->GetLabel().utf8_string(), t.label);
            EXPECT_EQ(tool->GetShortHelp().utf8_string(), t.help);
            // The bar's check flag decides the kind of each of its tools: the main toolbar's are
            // normal, all the others' are check tools.
            EXPECT_EQ(tool->GetKind(), e.check ? wxITEM_CHECK : wxITEM_NORMAL);
            // The bundle is asked for a 24 x 24 bitmap, the size of the tool PNGs in the table.
            EXPECT_TRUE(sameImage(tool->GetBitmapBundle().GetBitmap(wxSize(24, 24)), t.bitmap));
        }
    }
    // Row 0 reads main, mouse mode, panels, views from the left; row 1 visibility, implants.
    const auto left = [&](const char* pane)
    { return frame->getPaneManager().GetPane(pane).window->GetPosition().x; };
    // Compared by x position because the pane manager places bars on a row by itself. Row 0 must
    // read main, mouse mode, panels, views from the left.
    EXPECT_LT(left("MainToolbar"), left("MouseModeToolbar"));
    EXPECT_LT(left("MouseModeToolbar"), left("PanelsToolbar"));
    EXPECT_LT(left("PanelsToolbar"), left("ViewsToolbar"));
    EXPECT_LT(left("ModelsToolbar"), left("ImplantsToolbar"));
}

// Each toolbar command is sent twice. The first hides the pane and unticks its item, and the
// second shows the pane again at the same place with the item ticked.
TEST_F(FrameTest, ToolbarCommandsHideAndShowTheirPanes)
{
    const std::pair<int, const char*> toggles[] = {
        {F::ID_SHOW_MAIN_TOOLBAR, "MainToolbar"},
        {F::ID_SHOW_PANELS_TOOLBAR, "PanelsToolbar"},
        {F::ID_SHOW_VIEWS_TOOLBAR, "ViewsToolbar"},
        {F::ID_SHOW_MOUSE_MODE_TOOLBAR, "MouseModeToolbar"},
        {F::ID_SHOW_IMPLANTS_TOOLBAR, "ImplantsToolbar"},
        {F::ID_SHOW_VISIBILITY_TOOLBAR, "ModelsToolbar"},
    };
    for (const auto& [id, pane] : toggles)
    {
        SCOPED_TRACE(pane);
        // The pane's window stays the same object through the hide and show, so its position
        // before and after can be compared.
        wxWindow* bar = frame->getPaneManager().GetPane(pane).window;
        const wxPoint before = bar->GetPosition();
        // Every bar starts shown, as ToolbarsAndToolsEqualTheTable expects, so the first command
        // hides it.
        command(id);
        EXPECT_FALSE(frame->getPaneManager().GetPane(pane).IsShown());
        EXPECT_FALSE(ticked(id));
        // The window hides only when the pane manager applies its layout, which is why this pumps
        // instead of asking once.
        EXPECT_TRUE(pumpUntil([&] { return !bar->IsShown(); }));
        command(id);
        EXPECT_TRUE(frame->getPaneManager().GetPane(pane).IsShown());
        EXPECT_TRUE(ticked(id));
        EXPECT_TRUE(pumpUntil([&] { return bar->IsShown(); }));
        // Showing a bar again puts it back where it was, not at the end of its row.
        EXPECT_EQ(bar->GetPosition(), before);
    }
}

// A command that shows or hides one notebook page. It carries the page's key in the notebook's
// registry, the window id the page must have, and whether a toolbar tool mirrors the item's tick.
struct SPageToggle
{
    int command;
    int key;
    int window;
    bool tool;  //!< a check tool of the panels or views toolbar carries the state too
};

// Keys 1 to 7 are panels and keys from 101 are views. Help (key 5) has no toolbar tool, so its
// tool flag is false.
const SPageToggle PAGE_TOGGLES[] = {
    {F::ID_SHOW_DENSITY_WINDOW_PANEL, 1, 10006, true},
    {F::ID_SHOW_ORTHO_SLICES_PANEL, 2, 10016, true},
    {F::ID_SHOW_VOLUME_RENDERING_PANEL, 3, 10149, true},
    {F::ID_SHOW_DENTAL_CURVE_PANEL, 4, 10157, true},
    {F::ID_SHOW_HELP, 5, 10052, false},
    {F::ID_SHOW_SEGMENTATION_PANEL, 7, 10900, true},
    {F::ID_SHOW_3D_VIEW, 101, 9006, true},
    {F::ID_SHOW_AXIAL_VIEW, 102, 9003, true},
    {F::ID_SHOW_CORONAL_VIEW, 103, 9004, true},
    {F::ID_SHOW_SAGITTAL_VIEW, 104, 9005, true},
    {F::ID_SHOW_PANORAMIC_VIEW, 106, 9018, true},
    {F::ID_SHOW_NORMAL_SLICE_VIEW, 107, 9019, true},
};

TEST_F(FrameTest, PageTogglesShowAndHidePagesAndTickTheirItems)
{
    CAuiNotebookExt* notebook = frame->getNotebook();
    // Registered pages start as hidden children of the notebook, not as tabs. The page count is 0
    // even though every window below exists.
    ASSERT_EQ(notebook->GetPageCount(), 0u);
    for (const SPageToggle& t : PAGE_TOGGLES)
    {
        SCOPED_TRACE(t.key);
        // findPage returns the registry record, whose window exists whether or not the page is in
        // the notebook.
        wxWindow* window = notebook->findPage(t.key).window;
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->GetId(), t.window);
        EXPECT_EQ(window->GetParent(), notebook);
        EXPECT_FALSE(window->IsShown());
        EXPECT_FALSE(ticked(t.command));
        if (t.tool)
        {
            EXPECT_TRUE(toolPressed(t.command, false));
        }

        // The first command adds the page and selects it. The second removes the tab and hides the
        // window, but the window stays registered and is used again.
        command(t.command);
        EXPECT_TRUE(notebook->isPageShown(t.key));
        EXPECT_EQ(notebook->GetPage(notebook->GetSelection()), window);
        EXPECT_TRUE(ticked(t.command));
        if (t.tool)
        {
            EXPECT_TRUE(toolPressed(t.command, true));
        }
        // Added and selected is not yet drawn; this waits until the toolkit really shows the
        // window.
        EXPECT_TRUE(pumpUntil([&] { return window->IsShownOnScreen(); }));

        command(t.command);
        EXPECT_FALSE(notebook->isPageShown(t.key));
        EXPECT_FALSE(window->IsShown());
        EXPECT_FALSE(ticked(t.command));
        if (t.tool)
        {
            EXPECT_TRUE(toolPressed(t.command, false));
        }
    }
    // Each page was toggled twice, so the notebook ends as empty as it started.
    EXPECT_EQ(notebook->GetPageCount(), 0u);
}

TEST_F(FrameTest, ClosingATabKeepsThePageForItsCommand)
{
    CAuiNotebookExt* notebook = frame->getNotebook();
    command(F::ID_SHOW_3D_VIEW);
    command(F::ID_SHOW_AXIAL_VIEW);
    wxWindow* axial = notebook->findPage(102).window;
    ASSERT_EQ(notebook->GetPageCount(), 2u);

    // The event the close button of a tab sends, aimed at the page holding the axial view.
    wxAuiNotebookEvent close(wxEVT_AUINOTEBOOK_PAGE_CLOSE, F::ID_PANEL_NOTEBOOK);
    close.SetSelection(notebook->GetPageIndex(axial));
    close.SetEventObject(notebook);
    notebook->GetEventHandler()->ProcessEvent(close);
    // The handler vetoes the notebook's own close, which would delete the window. It hides the
    // page itself, and the same window object comes back when the command is sent again.
    EXPECT_FALSE(close.IsAllowed());
    EXPECT_FALSE(notebook->isPageShown(102));
    EXPECT_TRUE(notebook->isPageShown(101));
    EXPECT_FALSE(axial->IsShown());
    EXPECT_FALSE(ticked(F::ID_SHOW_AXIAL_VIEW));

    // An index past the pages (or negative) closes nothing.
    for (int bad : {-1, 5})
    {
        // Selections past the pages or negative are handled without closing any page or throwing;
        // the count stays at one.
        wxAuiNotebookEvent stray(wxEVT_AUINOTEBOOK_PAGE_CLOSE, F::ID_PANEL_NOTEBOOK);
        stray.SetSelection(bad);
        notebook->GetEventHandler()->ProcessEvent(stray);
    }
    EXPECT_EQ(notebook->GetPageCount(), 1u);

    command(F::ID_SHOW_AXIAL_VIEW);
    EXPECT_TRUE(notebook->isPageShown(102));
    EXPECT_EQ(notebook->GetPage(notebook->GetSelection()), axial);
    // A page shown again is added after the 3D view, at index 1, not at the index it had before.
    EXPECT_EQ(notebook->GetPageIndex(axial), 1);
}

// The frames part of a layout string: pane name -> tabs with their markers.
std::map<std::string, std::string> framesOf(const wxString& layout)
{
    std::map<std::string, std::string> frames;
    for (const wxString& entry : wxSplit(layout.BeforeFirst('@'), '|', '\0'))
        frames[entry.BeforeFirst('=').utf8_string()] = entry.AfterFirst('=').utf8_string();
    return frames;
}

// Equal tab lists in two frames collapse to one element. Comparing the set's size with the frame
// count therefore shows that no two frames hold the same tabs.
std::set<std::string> tabSets(const wxString& layout)
{
    std::set<std::string> tabs;
    for (const auto& [name, t] : framesOf(layout)) tabs.insert(t);
    return tabs;
}

TEST_F(FrameTest, NotebookLayoutSavesAndRestores)
{
    CAuiNotebookExt* notebook = frame->getNotebook();
    command(F::ID_SHOW_3D_VIEW);
    command(F::ID_SHOW_AXIAL_VIEW);
    command(F::ID_SHOW_DENSITY_WINDOW_PANEL);
    command(F::ID_SHOW_HELP);
    // The two panels go to a tab frame of their own, the density window active there.
    notebook->Split(notebook->GetPageIndex(notebook->findPage(1).window), wxRIGHT);
    wxWindow* help = notebook->findPage(5).window;
    wxAuiTabCtrl* ctrl = nullptr;
    int index = 0;
    // Asserts the help page sits in a tab control, so the saved string has a second frame to
    // describe.
    ASSERT_TRUE(notebook->FindTab(help, &ctrl, &index));
    // The axial view is made current, so the saved string carries "*102" as the one current-page
    // marker.
    notebook->SetSelection(notebook->GetPageIndex(notebook->findPage(102).window));
    pumpFor(50);

    const wxString saved = notebook->savePerspective();
    SCOPED_TRACE(saved.utf8_string());
    // After the single '@' comes the pane manager's perspective, which starts with its "layout2|"
    // header.
    EXPECT_TRUE(saved.AfterFirst('@').StartsWith("layout2|"));
    EXPECT_EQ(saved.Freq('@'), 1);
    const std::set<std::string> tabs = tabSets(saved);
    EXPECT_EQ(tabs.size(), framesOf(saved).size());
    // The current page carries "*", the active page of another frame "+".
    EXPECT_NE(saved.Find("*102"), wxNOT_FOUND);
    EXPECT_EQ(saved.Freq('*'), 1);

    // An empty string loads as "no pages": every page is removed and hidden, and the call still
    // succeeds.
    ASSERT_TRUE(notebook->loadPerspective(""));
    EXPECT_EQ(notebook->GetPageCount(), 0u);
    for (int key : {1, 5, 101, 102})
    {
        EXPECT_FALSE(notebook->isPageShown(key));
        EXPECT_FALSE(notebook->findPage(key).window->IsShown());
    }

    ASSERT_TRUE(notebook->loadPerspective(saved));
    pumpFor(50);
    for (int key : {1, 5, 101, 102}) EXPECT_TRUE(notebook->isPageShown(key)) << key;
    for (int key : {2, 3, 4, 7, 103, 104, 106, 107})
        EXPECT_FALSE(notebook->isPageShown(key)) << key;
    EXPECT_EQ(notebook->GetPage(notebook->GetSelection()), notebook->findPage(102).window);
    // Saving after the load gives the identical string, so the format round-trips exactly, markers
    // and frame order included.
    EXPECT_EQ(notebook->savePerspective(), saved);
    // The menu ticks follow the loaded pages, not only the pages shown by command.
    EXPECT_TRUE(ticked(F::ID_SHOW_HELP));
    EXPECT_FALSE(ticked(F::ID_SHOW_CORONAL_VIEW));
}

TEST_F(FrameTest, LayoutStringsWithUnknownRepeatedOrDamagedPartsPlaceWhatTheyCan)
{
    CAuiNotebookExt* notebook = frame->getNotebook();
    // One layout string with the keys that must end up shown and the page that must be current.
    struct SCase
    {
        const char* layout;
        std::set<int> shown;
        int selected;  //!< key of the current page, 0 for none
    };
    // Repeated keys are placed once ("101,102,101"), and unknown keys (9) are skipped. Text that
    // is not a key ("abc", "1.5", "-2") is dropped, and anything after '@' that is not a
    // perspective is ignored. 2147483648 is one past the largest int, and 4294967397 is 2^32 +
    // 101, so wrapping would yield the registered key 101; the expected set has only 107. The last
    // two damage the perspective part, while the tabs before '@' still load.
    const SCase cases[] = {
        {"a=101,102,101|b=102,*1@", {101, 102, 1}, 1},
        {"x=9,+101@", {101}, 101},
        {"x=9@", {}, 0},
        {"", {}, 0},
        {"@", {}, 0},
        {"|||", {}, 0},
        {"=,,*,+,", {}, 0},
        {"a=abc,*x,++101,1.5,-2@garbage", {101}, 101},
        {"a=103|a=104@", {103, 104}, 103},
        {"dummy=106@", {106}, 106},
        {"a=2147483648,4294967397,107", {107}, 107},
        {"a=101@layout2|name=a;caption=;state=0;dir=99;layer=-5;row=0;pos=0;prop=0;bestw=-1;"
         "besth=-1;minw=-1;minh=-1;maxw=-1;maxh=-1;floatx=-1;floaty=-1;floatw=-1;floath=-1|"
         "dock_size(5,0,0)=99999999|",
         {101},
         101},
        {"a=101@layout2|name=dummy;state=2044;dir=5|", {101}, 101},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.layout);
        // Every case, the damaged ones included, must load without failing; what matters is what
        // got placed.
        ASSERT_TRUE(notebook->loadPerspective(c.layout));
        // Lets the notebook finish laying out the loaded frames before pages are counted.
        pumpFor(20);
        std::set<int> shown;
        for (int key : {1, 2, 3, 4, 5, 7, 101, 102, 103, 104, 106, 107})
            if (notebook->isPageShown(key)) shown.insert(key);
        EXPECT_EQ(shown, c.shown);
        // Also proves nothing else was added: the page count equals the number of expected keys.
        EXPECT_EQ(notebook->GetPageCount(), c.shown.size());
        if (c.selected)
        {
            EXPECT_EQ(notebook->GetPage(notebook->GetSelection()),
                      notebook->findPage(c.selected).window);
        }
        // Waits until each expected page really has an index in the notebook, since placing it can
        // finish on a later event.
        for (int key : c.shown)
            EXPECT_TRUE(pumpUntil(
                [&] { return notebook->GetPageIndex(notebook->findPage(key).window) >= 0; }));
        // Whatever was read, the toggles go on working.
        command(F::ID_SHOW_ORTHO_SLICES_PANEL);
        EXPECT_TRUE(notebook->isPageShown(2));
        command(F::ID_SHOW_ORTHO_SLICES_PANEL);
        EXPECT_FALSE(notebook->isPageShown(2));
        // The string written afterwards reads back to the same pages.
        const wxString again = notebook->savePerspective();
        ASSERT_TRUE(notebook->loadPerspective(again));
        // Read back from the string the notebook itself wrote, so the reread set must equal the
        // first read for every damaged input.
        std::set<int> reread;
        for (int key : {1, 2, 3, 4, 5, 7, 101, 102, 103, 104, 106, 107})
            if (notebook->isPageShown(key)) reread.insert(key);
        EXPECT_EQ(reread, c.shown);
    }
}

TEST_F(FrameTest, RegistryKeepsTheFirstRecordAndRefusesUnknownKeys)
{
    CAuiNotebookExt* notebook = frame->getNotebook();
    wxWindow* first = notebook->findPage(101).window;
    auto* other = new wxPanel(notebook);
    // A key already taken (101) is refused and keeps its first window and caption. A null window
    // is refused whatever its key.
    EXPECT_FALSE(notebook->registerPanel(101, other, "Other"));
    EXPECT_FALSE(notebook->registerPanel(200, nullptr, "Nothing"));
    EXPECT_EQ(notebook->findPage(101).window, first);
    EXPECT_EQ(notebook->findPage(101).caption, "3D View");
    // An unregistered key throws CError instead of returning an empty record.
    EXPECT_THROW(notebook->findPage(9), tvk::base::CError);
    // A window the registry never saw throws too, while a registered one gives its key back.
    EXPECT_THROW(notebook->findPageKey(other), tvk::base::CError);
    EXPECT_EQ(notebook->findPageKey(first), 101);
    try
    {
        notebook->showPage(105);
        ADD_FAILURE() << "key 105 is not registered";
    }
    catch (const tvk::base::CError& e)
    {
        // The text the error carries, as the notebook throws it.
        EXPECT_STREQ(e.what(), "Method CCAuiNotebookExt::findPage() failed");
    }
    // Showing a page already in the notebook neither moves nor selects it.
    notebook->showPage(101);
    notebook->showPage(102);
    notebook->showPage(101);
    // After showing 101, 102, then 101 again, the 3D view stays at index 0, and the selection
    // stays on 102, the page added last.
    EXPECT_EQ(notebook->GetPageIndex(first), 0);
    EXPECT_EQ(notebook->GetSelection(), 1);
}

TEST_F(FrameTest, ClosingAsksAndStopsTheTimer)
{
    // The redraw timer runs from the frame's start with a 40 ms period.
    ASSERT_TRUE(frame->getRedrawTimer().IsRunning());
    EXPECT_EQ(frame->getRedrawTimer().GetInterval(), 40);

    // The answer is queued before Close because the frame asks synchronously inside Close.
    answers.pushButton(wxNO);
    // Close(false) returns false when the frame's close handler vetoes it after the No.
    EXPECT_FALSE(frame->Close(false));
    ASSERT_EQ(answers.prompts().size(), 1u);
    EXPECT_EQ(answers.prompts()[0].message, "Do you want to close the program?");
    EXPECT_EQ(answers.prompts()[0].caption, "Message");
    // Only these bits are required, so other style flags the box carries do not fail the check.
    EXPECT_EQ(answers.prompts()[0].style & (wxYES_NO | wxICON_WARNING), wxYES_NO | wxICON_WARNING);
    // The frame and its timer must survive a refused close, including events still queued after
    // it.
    pumpFor(50);
    EXPECT_TRUE(frame->IsShown());
    EXPECT_TRUE(frame->getRedrawTimer().IsRunning());

    // The Exit command takes the same path.
    answers.pushButton(wxYES);
    // The Exit menu command asks the same question and, on Yes, stops the timer before the frame
    // goes away.
    command(F::ID_EXIT);
    EXPECT_EQ(answers.prompts().size(), 2u);
    EXPECT_FALSE(frame->getRedrawTimer().IsRunning());
    // No top-level window left means the frame was destroyed by its own close.
    EXPECT_TRUE(pumpUntil([] { return wxTopLevelWindows.empty(); }));
    // Nulled so TearDown does not destroy the frame a second time.
    frame = nullptr;
}

TEST_F(FrameTest, TimerTicksOnlyWithoutTheFrameLockHeld)
{
    // The tick takes the lock without waiting; held elsewhere, the tick ends at once.
    frame->getFrameLock().lock();
    // About three 40 ms ticks fall into this pump while the lock is held here; the pump returns,
    // so no tick waited for the lock.
    pumpFor(120);
    frame->getFrameLock().unlock();
    // tryLock succeeding afterwards shows no tick kept the lock.
    EXPECT_TRUE(frame->getFrameLock().tryLock());
    frame->getFrameLock().unlock();
}

TEST_F(FrameTest, ModalDialogKeepsTheMouseModeLosingTheProgramResetsIt)
{
    scene::CAppMode* mode = scene::CAppMode::getInstance();
    // The frame has to be active first; otherwise there is no loss of focus to observe when the
    // dialog takes over.
    ASSERT_TRUE(pumpUntil([&] { return frame->IsActive(); }));
    mode->setMode(scene::CAppMode::MODE_DENSITY_WINDOW);

    // A dialog of the program takes the focus: the mode it was opened in stays.
    wxDialog dialog(frame, wxID_ANY, "Volume of interest", wxDefaultPosition, wxSize(200, 120));
    int modeInDialog = -1;
    bool frameLostFocus = false;
    int ticks = 0;
    // The timer's handler runs inside the modal loop of ShowModal, the only place code can run
    // while the dialog is up.
    wxTimer check;
    check.Bind(wxEVT_TIMER,
               [&](wxTimerEvent&)
               {
                   ++ticks;
                   // No window manager runs: the dialog asks for the focus itself.
                   if (dialog.IsShownOnScreen() && !dialog.IsActive()) dialog.Raise();
                   if (!frame->IsActive() && dialog.IsActive()) frameLostFocus = true;
                   // It stops either once the frame has lost focus to the dialog or after 250
                   // ticks of 20 ms (about 5 s), so the modal loop ends even if the focus never
                   // moves.
                   if (frameLostFocus || ticks > 250)
                   {
                       check.Stop();
                       // Let the deactivation of the frame run its course first.
                       wxTheApp->CallAfter(
                           [&]
                           {
                               pumpFor(150);
                               // Read inside the modal loop, after the frame's deactivation has
                               // been handled, and before the dialog ends.
                               modeInDialog = mode->current;
                               dialog.EndModal(wxID_OK);
                           });
                   }
               });
    check.Start(20);
    dialog.ShowModal();
    EXPECT_TRUE(frameLostFocus);
    EXPECT_EQ(modeInDialog, scene::CAppMode::MODE_DENSITY_WINDOW);
    pumpFor(100);
    EXPECT_EQ(mode->current, scene::CAppMode::MODE_DENSITY_WINDOW);

    // The focus leaves every window of the program: back to the trackball, no history.
    ASSERT_TRUE(pumpUntil([&] { return frame->IsActive(); }));
    // A separate X connection lets the test take the focus away from every window of the program,
    // which no wx call does.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // Focus to None: no window of this process keeps it, so the frame sees the program lose the
    // focus.
    XSetInputFocus(display, None, RevertToNone, CurrentTime);
    XFlush(display);
    EXPECT_TRUE(pumpUntil([&] { return mode->current == scene::CAppMode::MODE_TRACKBALL; }));
    // The server's own focus again, or no later test of this process gets a key.
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XCloseDisplay(display);
    // The reset clears the history too, so a later return to the previous mode also ends in the
    // trackball.
    EXPECT_EQ(mode->previous, scene::CAppMode::MODE_TRACKBALL);
}

TEST_F(FrameTest, ImplantsAreMovableExactlyInTheManipulationMode)
{
    // The returned slot, added to Storage::Implant, is the storage entry of the new implant. A
    // negative slot means nothing was created.
    const int slot =
        CreateImplantSignal::getInstance()->invoke(osg::Vec3f(10, 10, 10), osg::Vec3f(0, 0, 1));
    ASSERT_GE(slot, 0);
    const auto movable = [&]
    {
        data::CObjectPtr<data::CImplant> implant(
            data::CDataStorage::getInstance()->getEntry(data::Storage::Implant + slot));
        return implant->isMovable();
    };
    // The movable flag follows the mouse mode: set only in object manipulation and cleared again
    // by the trackball.
    EXPECT_FALSE(movable());
    scene::CAppMode::getInstance()->setMode(scene::CAppMode::MODE_OBJECT_MANIPULATION);
    EXPECT_TRUE(movable());
    scene::CAppMode::getInstance()->setMode(scene::CAppMode::MODE_TRACKBALL);
    EXPECT_FALSE(movable());
    // Deleted through its signal, so later tests and the menu table do not meet a planned implant.
    DeleteImplantSignal::getInstance()->invoke(slot);
}

TEST_F(FrameTest, BitmapResourceKnowsOnlyItsListedPictures)
{
    const wxBitmap menu = CMainFrame::bitmapResource("icons/implant_menu.png");
    ASSERT_TRUE(menu.IsOk());
    // Menu pictures load at 16 x 16 and tool pictures at 24 x 24.
    EXPECT_EQ(menu.GetSize(), wxSize(16, 16));
    const wxBitmap tool = CMainFrame::bitmapResource("icons/implant.png");
    ASSERT_TRUE(tool.IsOk());
    EXPECT_EQ(tool.GetSize(), wxSize(24, 24));
    // A file that exists but is not on the list, and names outside icons/.
    EXPECT_FALSE(CMainFrame::bitmapResource("icons/tick.png").IsOk());
    EXPECT_FALSE(CMainFrame::bitmapResource("../icons/implant.png").IsOk());
    EXPECT_FALSE(CMainFrame::bitmapResource("").IsOk());
    // Icons have their own list: cog.png is a listed tool bitmap but not an icon.
    EXPECT_TRUE(CMainFrame::iconResource("icons/quellon.png").IsOk());
    EXPECT_FALSE(CMainFrame::iconResource("icons/cog.png").IsOk());
    EXPECT_FALSE(frame->GetIcons().IsEmpty());
}

// ---------------------------------------------------------------------------
// Views, redraw tick and mouse modes

//! Sends one redraw tick as the timer would.
void tick(CMainFrame* frame)
{
    wxTimerEvent event(frame->getRedrawTimer());
    frame->ProcessWindowEvent(event);
}

// One frame count per view, indexed as getViewCanvas indexes views, from 0 to VIEW_COUNT - 1.
std::vector<unsigned> frameCounts(CMainFrame* frame)
{
    std::vector<unsigned> counts;
    for (int v = 0; v < CMainFrame::VIEW_COUNT; ++v)
        counts.push_back(frame->getViewCanvas(v)->getFrameCount());
    return counts;
}

//! Holds the frame lock from another thread, as a worker would, until released.
class CLockHolder
{
public:
    explicit CLockHolder(tvk::sys::CCriticalSection& lock)
        : m_thread(
              [this, &lock]
              {
                  lock.lock();
                  m_held = true;
                  while (!m_release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  lock.unlock();
              })
    {
        while (!m_held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Releasing in the destructor guarantees the thread is joined even when an assertion leaves
    // the scope early.
    ~CLockHolder() { release(); }
    // Calling this twice is harmless: after the first join the thread is no longer joinable.
    void release()
    {
        m_release = true;
        if (m_thread.joinable()) m_thread.join();
    }

private:
    // Both flags are written on one thread and read on the other, hence atomics.
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_release{false};
    // Declared after the flags, so the flags are initialized before the thread that reads them is
    // started.
    std::thread m_thread;
};

TEST_F(FrameTest, ViewsAreCanvasesOfTheNotebookStartingHidden)
{
    // One view as its canvas must be: its registry key, window id, window name, tab caption, and
    // whether it is a flat ortho canvas.
    struct SView
    {
        int key;
        int id;
        const char* name;
        const char* caption;
        bool flat;
    };
    // The 3D view has the name "panel" and is no ortho canvas; the five flat views are all
    // OSGwxOrtho2DCanvas. The table's index equals the view index getViewCanvas takes.
    const SView views[] = {
        {101, 9006, "panel", "3D View", false},
        {102, 9003, "OSGwxOrtho2DCanvas", "Axial / XY Slice", true},
        {103, 9004, "OSGwxOrtho2DCanvas", "Coronal / XZ Slice", true},
        {104, 9005, "OSGwxOrtho2DCanvas", "Sagittal / YZ Slice", true},
        {106, 9018, "OSGwxOrtho2DCanvas", "Panoramic View", true},
        {107, 9019, "OSGwxOrtho2DCanvas", "Normal Slice", true},
    };
    CAuiNotebookExt* notebook = frame->getNotebook();
    for (int v = 0; v < CMainFrame::VIEW_COUNT; ++v)
    {
        const SView& e = views[v];
        SCOPED_TRACE(e.key);
        OSGwxCanvas* canvas = frame->getViewCanvas(v);
        ASSERT_NE(canvas, nullptr);
        EXPECT_EQ(notebook->findPage(e.key).window, canvas);
        EXPECT_EQ(notebook->findPage(e.key).caption, e.caption);
        EXPECT_EQ(canvas->GetId(), e.id);
        EXPECT_EQ(canvas->GetName(), e.name);
        EXPECT_EQ(canvas->GetParent(), notebook);
        // Every view canvas is created with a sunken border.
        EXPECT_TRUE(canvas->HasFlag(wxSUNKEN_BORDER));
        EXPECT_EQ(dynamic_cast<OSGwxOrtho2DCanvas*>(canvas) != nullptr, e.flat);
        EXPECT_FALSE(canvas->IsShown());
    }
    // View 0 is the same object that get3DCanvas returns.
    EXPECT_EQ(dynamic_cast<CVolumeRendererWindow*>(frame->getViewCanvas(0)), frame->get3DCanvas());
    // Indexes outside 0 to VIEW_COUNT - 1 give null instead of failing.
    EXPECT_EQ(frame->getViewCanvas(-1), nullptr);
    EXPECT_EQ(frame->getViewCanvas(CMainFrame::VIEW_COUNT), nullptr);

    // The status bar: two fields, size grip, no border.
    wxStatusBar* status = frame->GetStatusBar();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->GetId(), CMainFrame::ID_STATUS_BAR);
    EXPECT_EQ(status->GetFieldsCount(), 2);

    // What the dental views start from.
    data::CObjectPtr<data::CDentalCurve> curve(
        data::CDataStorage::getInstance()->getEntry(data::Storage::DentalCurve));
    // The start values the dental views read: curve distance 3.0 and the normal slice at index 0
    // of the curve.
    EXPECT_EQ(curve->getDistance(), 3.0);
    data::CObjectPtr<data::CNormalSlice> normal(
        data::CDataStorage::getInstance()->getEntry(data::Storage::NormalSlice));
    EXPECT_EQ(normal->getCurveValueIndex(), 0);
}

TEST_F(FrameTest, TickDrawsOnlyShownCanvasesThatAskedAndNothingUnderTheFrameLock)
{
    command(F::ID_SHOW_AXIAL_VIEW);
    OSGwxCanvas* axial = frame->getViewCanvas(1);
    // The frame's own timer draws the view once it is on screen.
    ASSERT_TRUE(pumpUntil([&] { return axial->IsShownOnScreen() && axial->getFrameCount() > 0; }));
    // From here on only the tick calls in the test draw, so the counts below depend on them alone.
    frame->getRedrawTimer().Stop();
    // Lets a tick already queued from the stopped timer run before counts are taken.
    pumpFor(100);

    // Every view asks; only the shown one draws, the others keep their request.
    for (int v = 0; v < CMainFrame::VIEW_COUNT; ++v) frame->getViewCanvas(v)->requestRedraw();
    // Each round sends one tick until the shown axial view has consumed its request.
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            tick(frame);
            return !axial->isRedrawRequested();
        }));
    // Every hidden view keeps a frame count of 0 and its request, ready for when it is shown.
    for (int v = 0; v < CMainFrame::VIEW_COUNT; ++v)
    {
        if (v == 1) continue;
        SCOPED_TRACE(v);
        EXPECT_EQ(frame->getViewCanvas(v)->getFrameCount(), 0u);
        EXPECT_TRUE(frame->getViewCanvas(v)->isRedrawRequested());
    }

    // Shown but not asked: no frame (between two of the canvases' forced redraws).
    while (OSGwxCanvas::getRedrawTickCount() % 10 != 0) tick(frame);
    // If the count stands at, say, 30 after the alignment, the eight ticks bring it to 38 and the
    // requested tick to 39, so none of them reaches the next multiple of 10.
    std::vector<unsigned> before = frameCounts(frame);
    for (int i = 0; i < 8; ++i) tick(frame);
    EXPECT_EQ(frameCounts(frame), before);
    axial->requestRedraw();
    // One tick after the request draws exactly one frame.
    tick(frame);
    EXPECT_EQ(axial->getFrameCount(), before[1] + 1);

    // Another thread holds the frame lock: no canvas is even asked, whatever is due.
    before = frameCounts(frame);
    const unsigned ticksBefore = OSGwxCanvas::getRedrawTickCount();
    {
        CLockHolder holder(frame->getFrameLock());
        axial->requestRedraw();
        for (int i = 0; i < 12; ++i) tick(frame);
        EXPECT_EQ(frameCounts(frame), before);
        // The tick count is unchanged too: under the lock a tick returns before counting or asking
        // any canvas.
        EXPECT_EQ(OSGwxCanvas::getRedrawTickCount(), ticksBefore);
        // The request made while the lock was held is kept, not dropped.
        EXPECT_TRUE(axial->isRedrawRequested());
    }
    // Released: the kept request is drawn on the next tick.
    tick(frame);
    // The holder's scope has ended, so the thread released the lock and was joined before this
    // tick.
    EXPECT_EQ(axial->getFrameCount(), before[1] + 1);
    EXPECT_FALSE(axial->isRedrawRequested());
}

//! Makes each frame of a view last longer than the redraw tick's period and ask for the
//! next, as the first frames after a large load do, a number of times.
class CSlowFrames : public osg::Camera::DrawCallback
{
public:
    CSlowFrames(OSGwxCanvas* canvas, int count) : m_canvas(canvas), m_count(count) {}
    // The call operator is const, so the counter it increments is mutable. It is atomic because
    // the test reads it with drawn() between frames.
    void operator()(osg::RenderInfo&) const override
    {
        if (m_drawn.load() >= m_count) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        // Pre-increment, then compare: with a count of 8, frames 1 to 7 request the next one and
        // the 8th does not, so exactly 8 slow frames are drawn.
        if (++m_drawn < m_count) m_canvas->requestRedraw();
    }
    int drawn() const { return m_drawn.load(); }

private:
    OSGwxCanvas* m_canvas;
    int m_count;
    mutable std::atomic<int> m_drawn{0};
};

TEST_F(FrameTest, SlowFramesLeaveThePanelsTheirPainting)
{
    command(F::ID_SHOW_AXIAL_VIEW);
    OSGwxCanvas* axial = frame->getViewCanvas(1);
    ASSERT_TRUE(pumpUntil([&] { return axial->IsShownOnScreen() && axial->getFrameCount() > 0; }));
    // Eight frames of 60 ms: about half a second in which a tick is always due.
    osg::ref_ptr<CSlowFrames> slow = new CSlowFrames(axial, 8);
    axial->getViewer()->getCamera()->setFinalDrawCallback(slow.get());

    // Once slow frames run, the status bar is to be painted again: the toolkit does that
    // only when no event is due, so a tick always due would hold it off until they end.
    // The handlers outlive the test with the frame: what they share is their own.
    struct SSeen
    {
        int paintedAt = -1;
        bool refreshed = false;
    };
    // Shared by the two handlers through the pointer, so it lives as long as the handlers do.
    auto seen = std::make_shared<SSeen>();
    wxStatusBar* status = frame->GetStatusBar();
    // Records how many slow frames had been drawn at the first paint after the refresh; the -1
    // test keeps only that first value.
    status->Bind(wxEVT_PAINT,
                 [seen, slow](wxPaintEvent& event)
                 {
                     if (seen->paintedAt < 0 && seen->refreshed) seen->paintedAt = slow->drawn();
                     // Skip lets the status bar's own paint handling run after the recording.
                     event.Skip();
                 });
    // Bound dynamically on the frame, so it runs before the frame's own tick handling for the same
    // event, which it then lets through with Skip.
    frame->Bind(wxEVT_TIMER,
                [seen, slow, status](wxTimerEvent& event)
                {
                    // Asks for the repaint once, after the second slow frame, while six slow
                    // frames are still to come.
                    if (slow->drawn() == 2 && !seen->refreshed)
                    {
                        status->Refresh();
                        seen->refreshed = true;
                    }
                    event.Skip();
                });
    axial->requestRedraw();
    // Up to 20 s for the eight slow frames, which take about half a second when nothing else is
    // slow.
    ASSERT_TRUE(pumpUntil([&] { return slow->drawn() == 8; }, 20000));
    pumpFor(100);
    // The callback is removed before the local ref_ptr goes away, so the camera no longer calls it
    // after the test.
    axial->getViewer()->getCamera()->setFinalDrawCallback(nullptr);
    ASSERT_TRUE(seen->refreshed);
    // The repaint came after the refresh was asked for and before the last slow frame, i.e. while
    // slow frames were still being drawn.
    EXPECT_GE(seen->paintedAt, 2);
    EXPECT_LT(seen->paintedAt, 8) << "the status bar was painted only after the slow frames";
}

TEST_F(FrameTest, ATickThatRanOutOfTimeLeavesTheNextViewsToTheNextTick)
{
    command(F::ID_SHOW_3D_VIEW);
    command(F::ID_SHOW_AXIAL_VIEW);
    OSGwxCanvas* view3D = frame->getViewCanvas(0);
    OSGwxCanvas* axial = frame->getViewCanvas(1);
    // The two views side by side.
    wxAuiNotebook* notebook = frame->getNotebook();
    // Splitting the axial page to the right puts both views on screen at once, so one tick has two
    // views due.
    for (size_t page = 0; page < notebook->GetPageCount(); ++page)
        if (notebook->GetPage(page) == axial || notebook->GetPage(page)->IsDescendant(axial))
            notebook->Split(page, wxRIGHT);
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            return axial->IsShownOnScreen() && axial->getFrameCount() > 0 &&
                   view3D->IsShownOnScreen() && view3D->getFrameCount() > 0;
        }));
    // Stopped after both views have drawn once, so only the test's ticks draw from here on.
    frame->getRedrawTimer().Stop();
    pumpFor(100);

    // Both views ask for a frame longer than the tick's period: one draws, and the other
    // waits for the next tick, whichever view the tick starts with.
    osg::ref_ptr<CSlowFrames> slow3D = new CSlowFrames(view3D, 1);
    osg::ref_ptr<CSlowFrames> slowAxial = new CSlowFrames(axial, 1);
    view3D->getViewer()->getCamera()->setFinalDrawCallback(slow3D.get());
    axial->getViewer()->getCamera()->setFinalDrawCallback(slowAxial.get());
    view3D->requestRedraw();
    axial->requestRedraw();
    tick(frame);
    // Exactly one of the two slow frames was drawn by the first tick, whichever view it began
    // with.
    EXPECT_EQ(slow3D->drawn() + slowAxial->drawn(), 1) << "both drawn in one tick";
    // The view left over still holds its request for the next tick.
    EXPECT_TRUE(view3D->isRedrawRequested() || axial->isRedrawRequested());
    // The second tick draws the other view, so each ends with one slow frame.
    tick(frame);
    EXPECT_EQ(slow3D->drawn(), 1);
    EXPECT_EQ(slowAxial->drawn(), 1);
    view3D->getViewer()->getCamera()->setFinalDrawCallback(nullptr);
    axial->getViewer()->getCamera()->setFinalDrawCallback(nullptr);
}

TEST_F(FrameTest, TickPollsTheModifierKeysAlsoUnderTheFrameLock)
{
    // Only the test's ticks run, each of them while another thread holds the frame lock.
    frame->getRedrawTimer().Stop();
    scene::CAppMode* mode = scene::CAppMode::getInstance();
    // The lock stays held for the whole test. Mode changes from modifier keys therefore must come
    // from a tick that does not reach the canvases.
    CLockHolder holder(frame->getFrameLock());
    wxUIActionSimulator input;
    struct SKey
    {
        int key;
        int held;
    };
    // Holding Ctrl switches to object manipulation, holding Alt to the density window mode, and
    // releasing either goes back to the trackball.
    for (const SKey& k : {SKey{WXK_CONTROL, scene::CAppMode::MODE_OBJECT_MANIPULATION},
                          SKey{WXK_ALT, scene::CAppMode::MODE_DENSITY_WINDOW}})
    {
        SCOPED_TRACE(k.key);
        // Key presses are sent at the X server level, so the tick has to read the keyboard state
        // and cannot rely on a key event reaching a window.
        ASSERT_TRUE(input.KeyDown(k.key));
        EXPECT_TRUE(pumpUntil(
            [&]
            {
                tick(frame);
                return mode->current == k.held;
            }));
        ASSERT_TRUE(input.KeyUp(k.key));
        EXPECT_TRUE(pumpUntil(
            [&]
            {
                tick(frame);
                return mode->current == scene::CAppMode::MODE_TRACKBALL;
            }));
    }
}

// Collects every mode that modeChangedSignal announces, in order.
struct SModeLog
{
    void onMode(int mode) { modes.push_back(mode); }
    std::vector<int> modes;
};

// One mode command with the mode's current and previous values before it, the values expected
// after it, and whether the change is announced once with the new current mode.
struct SModeCommand
{
    int command;
    int current, previous;  //!< the mode before the command
    int newCurrent, newPrevious;
    bool announced;
};

// Menu items keep the history, the toolbar's mode tools overwrite the current mode only.
const SModeCommand MODE_COMMANDS[] = {
    {F::ID_MENU_MODE_TRACKBALL, 0, 0, 0, 0, false},
    {F::ID_TOOL_TRACKBALL_MODE, 0, 0, 0, 0, false},
    {F::ID_MENU_MODE_TRACKBALL, 2, 1, 0, 2, true},
    {F::ID_TOOL_TRACKBALL_MODE, 2, 1, 0, 1, true},
    {F::ID_MENU_MODE_MANIPULATION, 2, 0, 1, 2, true},
    {F::ID_TOOL_MANIPULATION_MODE, 2, 0, 1, 0, true},
    {F::ID_MENU_MODE_DENSITY_WINDOW, 1, 0, 2, 1, true},
    {F::ID_TOOL_DENSITY_WINDOW_MODE, 1, 0, 2, 0, true},
    {F::ID_TOOL_DENSITY_WINDOW_MODE, 2, 1, 2, 1, false},
    {F::ID_TOOL_BEST_FIT, 2, 0, 32868, 2, true},
    {F::ID_REMOVE_IMPLANT, 1, 0, 33169, 1, true},
    {F::ID_TOOL_REMOVE_IMPLANT, 0, 0, 33169, 0, true},
    {F::ID_IMPLANT_INFO, 2, 0, 33171, 2, true},
    // The implant modes and best fit carry the one-shot bit: never recorded as the mode to
    // return to.
    {F::ID_TOOL_IMPLANT_INFO, 33169, 1, 33171, 1, true},
    {F::ID_IMPLANT_INFO, 32868, 2, 33171, 2, true},
};

// Menu items and tools that show the mode they choose.
const std::pair<int, int> MODE_TICKS[] = {
    {F::ID_MENU_MODE_TRACKBALL, 0},
    {F::ID_MENU_MODE_MANIPULATION, 1},
    {F::ID_MENU_MODE_DENSITY_WINDOW, 2},
};
// Tools that show pressed exactly while the current mode equals their value. Unlike the menu
// ticks, these include best fit and the implant tools.
const std::pair<int, int> MODE_TOOLS[] = {
    {F::ID_TOOL_TRACKBALL_MODE, 0},      {F::ID_TOOL_MANIPULATION_MODE, 1},
    {F::ID_TOOL_DENSITY_WINDOW_MODE, 2}, {F::ID_TOOL_BEST_FIT, 32868},
    {F::ID_TOOL_REMOVE_IMPLANT, 33169},  {F::ID_TOOL_IMPLANT_INFO, 33171},
    {F::ID_TOOL_REPLACE_IMPLANT, 33170}, {F::ID_TOOL_ADD_IMPLANT, 33168},
};

TEST_F(FrameTest, ModeCommandsSwitchTheModeAndTheirItemsShowIt)
{
    scene::CAppMode* mode = scene::CAppMode::getInstance();
    SModeLog log;
    const auto connection = mode->modeChangedSignal.connect(&log, &SModeLog::onMode);
    // Take the row {menu trackball, from 2 with previous 1}: it ends current 0, previous 2, since
    // the menu item records the mode it leaves. The same start with the tool ends current 0,
    // previous 1, since the tool only overwrites the current mode. Rows already in the chosen mode
    // announce nothing.
    for (const SModeCommand& c : MODE_COMMANDS)
    {
        SCOPED_TRACE(testing::Message() << c.command << " from " << c.current);
        // The fields are set directly, not through setMode, so preparing a row announces nothing
        // and leaves exactly the history the row wants.
        mode->current = c.current;
        mode->previous = c.previous;
        log.modes.clear();
        command(c.command);
        EXPECT_EQ(mode->current, c.newCurrent);
        EXPECT_EQ(mode->previous, c.newPrevious);
        EXPECT_EQ(log.modes, c.announced ? std::vector<int>{c.newCurrent} : std::vector<int>{});

        // After every command, the one menu item for the new mode is ticked and the other two are
        // not.
        for (const auto& [id, shown] : MODE_TICKS)
            EXPECT_EQ(ticked(id), shown == c.newCurrent) << id;
        for (const auto& [id, shown] : MODE_TOOLS)
            EXPECT_TRUE(toolPressed(id, shown == c.newCurrent)) << id;
    }
    // Disconnected before the local log goes out of scope, so later mode changes cannot call into
    // a destroyed object.
    mode->modeChangedSignal.disconnect(connection);
    // The implant menu items stay enabled and are never ticked.
    for (int id :
         {F::ID_ADD_IMPLANT, F::ID_REMOVE_IMPLANT, F::ID_REPLACE_IMPLANT, F::ID_IMPLANT_INFO})
    {
        // The implant commands are plain items: enabled in every mode and never ticked.
        frame->GetMenuBar()->UpdateMenus();
        EXPECT_TRUE(item(id)->IsEnabled()) << id;
        EXPECT_FALSE(item(id)->IsCheckable()) << id;
    }
}

// One implant system of one producer with two implants; in the dialog's list the system's header
// comes first, then the two implants.
const char* const IMPLANT_CATALOG = R"(<?xml version="1.0"?>
<Catalog>
  <Implants producer="Producer A" system="Alpha" diameter="4.1">
    <Implant id="1" length="10"/>
    <Implant id="2" length="12"/>
  </Implants>
</Catalog>)";

//! Answers the implant catalogue dialog from inside its modal loop: picks the row (none
//! for cancel) and presses OK or Cancel. Records the dialog's title.
struct SImplantAnswer
{
    long row = -1;  //!< -1: cancel
    wxString title;
    bool shown = false;

    // CallAfter queues the lambda, and the modal loop started by the command runs it. It polls
    // until a modal CImplantsDialog is up, and if none appears within pumpUntil's time, `shown`
    // stays false and nothing is pressed.
    void arm()
    {
        wxTheApp->CallAfter(
            [this]
            {
                CImplantsDialog* dialog = nullptr;
                pumpUntil(
                    [&]
                    {
                        for (wxWindow* w : wxTopLevelWindows)
                            if ((dialog = dynamic_cast<CImplantsDialog*>(w)) && dialog->IsModal())
                                return true;
                        dialog = nullptr;
                        return false;
                    });
                if (!dialog) return;
                shown = true;
                title = dialog->GetTitle();
                // Cancel unless a row was asked for.
                int button = CImplantsDialog::ID_CANCEL;
                if (row >= 0)
                {
                    wxListCtrl* list = dialog->getList(0);
                    // A selection event filled as the list control sends one: index, item id and
                    // the row's item data, which the dialog reads to know the implant.
                    wxListEvent select(wxEVT_LIST_ITEM_SELECTED, list->GetId());
                    select.SetEventObject(list);
                    select.m_itemIndex = row;
                    select.m_item.SetId(row);
                    select.m_item.SetData(list->GetItemData(row));
                    list->GetEventHandler()->ProcessEvent(select);
                    button = CImplantsDialog::ID_OK;
                }
                // The OK or Cancel button press goes to the dialog's own handler, which ends the
                // modal loop and so lets command() return.
                wxCommandEvent press(wxEVT_BUTTON, button);
                press.SetEventObject(dialog);
                dialog->GetEventHandler()->ProcessEvent(press);
            });
    }
};

TEST_F(FrameTest, AddAndReplaceImplantAskForTheTypeFirst)
{
    const std::string folder = app::test::scratchFolder("implant_catalog");
    app::test::writeFile(folder + "/catalog.xml", IMPLANT_CATALOG);
    {
        data::CObjectPtr<data::CImplantDB> catalogue(
            data::CDataStorage::getInstance()->getEntry(data::Storage::ImplantDB));
        // The catalogue must parse, otherwise the dialog has no rows to choose from.
        ASSERT_TRUE(catalogue->parseCatalog(folder + "/catalog.xml"));
    }
    CImplantsDialog::forgetLastChoice();
    scene::CAppMode* mode = scene::CAppMode::getInstance();
    data::CImplantManager* manager = frame->getImplantManager();
    SModeLog log;
    const auto connection = mode->modeChangedSignal.connect(&log, &SModeLog::onMode);

    struct SCase
    {
        int command;
        long row;  //!< row of the list to choose; -1 cancels
        int startMode;
        int mode;    //!< the mode afterwards
        int typeId;  //!< the manager's type afterwards
        bool announced;
    };
    // Row 0 is the system's header; rows 1 and 2 are the implants 1 and 2.
    const SCase cases[] = {
        {F::ID_ADD_IMPLANT, -1, 0, 0, -7, false},
        {F::ID_TOOL_ADD_IMPLANT, 1, 0, 33168, 1, true},
        // Again in the same mode: the new type counts, the mode is not announced again.
        {F::ID_ADD_IMPLANT, 2, 33168, 33168, 2, false},
        {F::ID_REPLACE_IMPLANT, -1, 1, 1, 2, false},
        {F::ID_TOOL_REPLACE_IMPLANT, 1, 1, 33170, 1, true},
    };
    {
        // -7 is a type no catalogue row has. After a cancel, the manager still reporting -7 shows
        // that the cancel changed nothing.
        data::CImplantTypeDescriptor marker;
        marker.typeId = -7;
        manager->setCurrentImplantType(marker);
    }
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.command << " row " << c.row);
        // The start mode goes through setMode before the log is cleared, so only what the command
        // announces is recorded.
        mode->setMode(c.startMode);
        log.modes.clear();
        SImplantAnswer answer;
        answer.row = c.row;
        answer.arm();
        command(c.command);
        EXPECT_TRUE(answer.shown);
        // The dialog's title, trailing space included.
        EXPECT_EQ(answer.title, "Please, choose an implant... ");
        EXPECT_EQ(mode->current, c.mode);
        // The replace cancel from mode 1 keeps type 2, chosen by the case before it, so a cancel
        // never resets the type.
        EXPECT_EQ(manager->getCurrentImplantType().typeId, c.typeId);
        EXPECT_EQ(log.modes, c.announced ? std::vector<int>{c.mode} : std::vector<int>{});
        // The dialog is gone either way.
        EXPECT_TRUE(pumpUntil(
            [&]
            {
                for (wxWindow* w : wxTopLevelWindows)
                    if (dynamic_cast<CImplantsDialog*>(w)) return false;
                return true;
            }));
    }
    mode->modeChangedSignal.disconnect(connection);
}

// Equal within a relative and absolute tolerance, |a - b| ≤ 1e-9 · (1 + |b|), over all 16 elements
// in storage order. For b = 1000 that allows 1.001e-6, for b = 0 it allows 1e-9.
bool sameWindow(const osg::Matrixd& a, const osg::Matrixd& b)
{
    for (int i = 0; i < 16; ++i)
        if (std::abs(a.ptr()[i] - b.ptr()[i]) > 1e-9 * (1.0 + std::abs(b.ptr()[i]))) return false;
    return true;
}

// A cube of side 30 centred at (10, 20, 0), so the views have a bound that is not centred on the
// origin.
osg::ref_ptr<osg::Node> boxScene()
{
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(new osg::ShapeDrawable(new osg::Box(osg::Vec3(10, 20, 0), 30)));
    return geode;
}

TEST_F(FrameTest, RefreshingTheCanvasesRehomesTheFlatViewsOnly)
{
    std::vector<osg::Matrixd> homes;
    for (int v = 1; v < CMainFrame::VIEW_COUNT; ++v)
    {
        auto* canvas = static_cast<OSGwxOrtho2DCanvas*>(frame->getViewCanvas(v));
        // Each flat view gets the box. The home recorded next is where that scene puts its
        // manipulator.
        canvas->setScene(boxScene().get(), true);
        osgGA::OrthoManipulator* window = canvas->getOrthoManipulator();
        homes.push_back(window->getMatrix());
        osg::Matrixd moved = homes.back();
        // Moved off home by a translation, as a pan by the user would move it.
        moved.preMultTranslate(osg::Vec3d(-4, 3, 0));
        window->setByMatrix(moved);
    }
    osgGA::CameraManipulator* trackball = frame->get3DCanvas()->getViewer()->getCameraManipulator();
    ASSERT_NE(trackball, nullptr);
    osg::Matrixd turned = trackball->getMatrix();
    turned.preMultTranslate(osg::Vec3d(1, 2, 3));
    trackball->setByMatrix(turned);

    // A flat view's window is set back to its home, while the 3D view keeps the matrix the user
    // turned to.
    frame->refreshCanvases();
    for (int v = 1; v < CMainFrame::VIEW_COUNT; ++v)
    {
        SCOPED_TRACE(v);
        auto* canvas = static_cast<OSGwxOrtho2DCanvas*>(frame->getViewCanvas(v));
        // The loop starts at view 1, so homes is indexed from 0 with v - 1.
        EXPECT_TRUE(sameWindow(canvas->getOrthoManipulator()->getMatrix(), homes[v - 1]));
    }
    // Exact equality: refreshCanvases leaves the trackball entirely untouched.
    EXPECT_TRUE(trackball->getMatrix() == turned);
}

TEST_F(FrameTest, ANewVolumeIsFramedWithItsOwnArchNotWithWhatThePreviousOneLeft)
{
    command(CMainFrame::ID_SHOW_AXIAL_VIEW);
    auto* canvas = static_cast<OSGwxOrtho2DCanvas*>(frame->getViewCanvas(1));
    ASSERT_TRUE(pumpUntil([&] { return canvas->IsShownOnScreen(); }));
    // A large volume and its arch, then a small one: the views rebuild for the small
    // one in one frame, the arch after the slices.
    for (const double voxel : {2.0, 0.25})
    {
        {
            data::CObjectPtr<data::CDensityData> volume(
                data::CDataStorage::getInstance()->getEntry(data::Storage::PatientData));
            // A 48-voxel cube: 96 mm on a side at 2.0 mm voxels, then 12 mm at 0.25 mm.
            volume->resize(48, 48, 48, tvk::img::CDensityVolume::DEFAULT_MARGIN);
            volume->setVoxel(voxel, voxel, voxel);
            volume->fill(0);
            volume->setPatientData(true);
            // Invalidating the entry tells the views the volume changed, so they rebuild for it.
            data::CDataStorage::getInstance()->invalidate(volume.getEntry(), 0);
        }
        // Three frames give the views time to rebuild for each volume before the next one arrives.
        for (int frames = 0; frames < 3; ++frames) ASSERT_TRUE(grabFrame(canvas).valid());
    }
    osgGA::OrthoManipulator* window = canvas->getOrthoManipulator();
    const osg::Matrixd framed = window->getMatrix();
    // The same as the user's home (space) gives now.
    canvas->homeView();
    EXPECT_TRUE(sameWindow(framed, window->getMatrix())) << framed << " / " << window->getMatrix();
}

TEST_F(FrameTest, UpdateSignalsRehomeTheirViewWhetherShownOrNot)
{
    struct SCase
    {
        int view;
        std::function<void()> fire;
    };
    // Views 4 and 5 are the panoramic and the normal slice view; each is rehomed by its own update
    // signal.
    const SCase cases[] = {
        {4, [] { UpdatePanoramicViewSignal::getInstance()->invoke(); }},
        {5, [] { UpdateNormalViewSignal::getInstance()->invoke(); }},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.view);
        auto* canvas = dynamic_cast<OSGwxOrtho2DCanvas*>(frame->getViewCanvas(c.view));
        ASSERT_NE(canvas, nullptr);
        canvas->setScene(boxScene().get(), true);
        osgGA::OrthoManipulator* window = canvas->getOrthoManipulator();
        // Moved away from home, then the signal brings it back.
        const osg::Matrixd home = window->getMatrix();
        osg::Matrixd moved = home;
        moved.preMultTranslate(osg::Vec3d(5, 7, 0));
        window->setByMatrix(moved);
        ASSERT_FALSE(sameWindow(window->getMatrix(), home));
        c.fire();
        EXPECT_TRUE(sameWindow(window->getMatrix(), home));
        // The signal also asks for a redraw, kept until the hidden view is shown.
        EXPECT_TRUE(canvas->isRedrawRequested());
        // The view stays hidden: the rehome happens without bringing the page up.
        EXPECT_FALSE(canvas->IsShown());
    }
}

//! Saves what the X screen shows (read from the server, as a screenshot tool would).
bool saveScreen(const std::string& path)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    XImage* shot =
        XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    bool saved = false;
    if (shot)
    {
        wxImage image(attributes.width, attributes.height);
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
            {
                const unsigned long p = XGetPixel(shot, x, y);
                // Each pixel is taken as red, green and blue bytes at bits 16, 8 and 0 of the
                // value XGetPixel returns.
                image.SetRGB(x, y, (p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff);
            }
        saved = image.SaveFile(path, wxBITMAP_TYPE_PNG);
        // The XImage is freed before the display is closed, whether or not the PNG was written.
        XDestroyImage(shot);
    }
    XCloseDisplay(display);
    return saved;
}

// Reads the position of the slice stored at `entry` as the given slice type.
template <class TSlice>
int slicePosition(int entry)
{
    data::CObjectPtr<TSlice> slice(data::CDataStorage::getInstance()->getEntry(entry));
    return slice->getPosition();
}

//! The slice each flat view faces: its position.
const std::function<int()> SLICE_POSITIONS[3] = {
    [] { return slicePosition<data::COrthoSliceXY>(data::Storage::SliceXY); },
    [] { return slicePosition<data::COrthoSliceXZ>(data::Storage::SliceXZ); },
    [] { return slicePosition<data::COrthoSliceYZ>(data::Storage::SliceYZ); }};

// Gives the canvas the keyboard focus, then presses Up, Up, Down. The position must go start + 1,
// start + 2, start + 1, one index per key. An assertion here returns from this helper only, not
// from the test.
void stepsTheSliceWithTheArrowKeys(OSGwxCanvas* canvas, const std::function<int()>& position)
{
    canvas->SetFocus();
    ASSERT_TRUE(pumpUntil([&] { return canvas->HasFocus(); }));
    const int start = position();
    wxUIActionSimulator keys;
    const struct
    {
        int key;
        int position;
    } steps[] = {{WXK_UP, start + 1}, {WXK_UP, start + 2}, {WXK_DOWN, start + 1}};
    for (const auto& step : steps)
    {
        keys.Char(step.key);
        EXPECT_TRUE(pumpUntil([&] { return position() == step.position; }))
            << step.key << " " << position();
    }
}

// A progress callback that always lets the import go on, so the import is never cancelled.
struct SAlwaysGoOn
{
    bool report(int, int) { return true; }
};

TEST_F(FrameTest, TheHeadSeriesShowsInEveryView)
{
    const std::string folder = testdata::headSeriesFolder();
    ASSERT_TRUE(wxDirExists(folder)) << "make it with tools/make_head_series.py";
    // A fixed size, so the share of image in each view is measured on the same canvas size on
    // every run.
    frame->SetSize(1200, 900);
    data::CDicomLoader loader;
    tvk::base::CSharedPtr<data::CSeries> series(loader.scanDirectoryUtf8(folder));
    ASSERT_TRUE(series);
    // The folder must hold exactly one series, which is then imported as the patient data.
    ASSERT_EQ(series->getNumOfSeries(), 1);
    SAlwaysGoOn progress;
    ASSERT_TRUE(data::CSeriesImport::importInto(
        *series->getSerie(0), data::CSeriesImport::tProgressFunc(&progress, &SAlwaysGoOn::report),
        data::Storage::PatientData));
    // Rebuilds the views for the newly imported volume before any is shown.
    frame->refreshCanvases();

    const struct
    {
        int command;
        const char* name;
    } views[] = {{F::ID_SHOW_3D_VIEW, "3d"},
                 {F::ID_SHOW_AXIAL_VIEW, "axial"},
                 {F::ID_SHOW_CORONAL_VIEW, "coronal"},
                 {F::ID_SHOW_SAGITTAL_VIEW, "sagittal"}};
    // The 3D view shows the three slices edge-on and face-on in a home view that frames
    // the whole volume: less of it is image than in a slice view.
    const double minimumShare[4] = {0.08, 0.15, 0.15, 0.15};
    // The index v is both the row of `views` and the view index of getViewCanvas, 0 being the 3D
    // view.
    for (int v = 0; v < 4; ++v)
    {
        SCOPED_TRACE(views[v].name);
        command(views[v].command);
        OSGwxCanvas* canvas = frame->getViewCanvas(v);
        ASSERT_TRUE(pumpUntil([&] { return canvas->IsShownOnScreen(); }));
        // The slices' textures arrive over a few frames on a busy machine.
        osg::ref_ptr<osg::Image> image;
        // Up to 5 s for textures; the result is not asserted here, because the checks below say
        // what was missing.
        pumpUntil(
            [&]
            {
                image = grabFrame(canvas);
                if (!image.valid()) return false;
                const SContent c = contentOf(image.get());
                return c.share > minimumShare[v] && c.levels > 40;
            },
            5000);
        ASSERT_TRUE(image.valid());
        // Pictures are saved only when the variable is set, so runs without it write nothing.
        if (const char* dir = std::getenv("OSTRADA_SCREENSHOT_DIR"))
        {
            // The canvas's own pixels and the whole screen as a user sees it.
            savePng(image.get(), std::string(dir) + "/head-" + views[v].name + ".png");
            EXPECT_TRUE(saveScreen(std::string(dir) + "/screen-" + views[v].name + ".png"));
        }
        // The slices of a real head: a good part of the view, in many shades.
        const SContent content = contentOf(image.get());
        EXPECT_GT(content.share, minimumShare[v]);
        EXPECT_GT(content.levels, 40);

        // The arrow keys step the slice the view faces, one index at a time.
        if (v > 0) stepsTheSliceWithTheArrowKeys(canvas, SLICE_POSITIONS[v - 1]);
        // The same command hides the view again, so the next view is shown alone.
        command(views[v].command);
    }
}

TEST(FrameLanguage, CzechStartShowsCzechMenus)
{
    // The translations are set up before the frame exists, so menus, title and captions are built
    // in Czech.
    ASSERT_TRUE(app::setUpTranslations(app::LANGUAGE_CZECH, app::test::buildRoot()));
    auto* frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, app::productTitle());
    ASSERT_TRUE(showAndWait(frame));
    const std::vector<std::string> titles = {"Archiv",     "Úpravy",   "Zobrazit",
                                             "Implantáty", "Měření",   "Plánování",
                                             "Modely",     "Nástroje", "Nápověda"};
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), titles.size());
    for (size_t i = 0; i < titles.size(); ++i)
        EXPECT_EQ(bar->GetMenuLabel(i).utf8_string(), titles[i]);
    EXPECT_EQ(bar->FindItem(F::ID_IMPORT_DICOM)->GetItemLabel().utf8_string(),
              "Imp&ortovat data pacienta DICOM\tCtrl-O");
    EXPECT_EQ(bar->FindItem(F::ID_EXIT)->GetHelp().utf8_string(), "Ukončí program.");
    EXPECT_EQ(frame->GetTitle().utf8_string(),
              "Ostrada 1.3 -- Navigace a plánování implantátů pro stomatologii");
    EXPECT_EQ(frame->getNotebook()->findPage(102).caption.utf8_string(), "Axiální / XY řez");
    destroyAndPump(frame);
    // Switches back to English so later tests in the process read English texts.
    app::setUpTranslations(app::LANGUAGE_ENGLISH, app::test::buildRoot());
}

TEST_F(FrameTest, VolumeRenderingPanelAndCommandDriveTheRendererOfThe3DView)
{
    auto* panel = dynamic_cast<CVolumeRenderingPanelv2*>(
        frame->getNotebook()->findPage(F::PAGE_VOLUME_RENDERING).window);
    ASSERT_NE(panel, nullptr);
    // The renderer is the 3D view canvas's; without that canvas there is none to drive.
    auto* canvas = dynamic_cast<CVolumeRendererWindow*>(
        frame->getNotebook()->findPage(F::PAGE_3D_VIEW).window);
    // The renderer is the 3D view canvas's; without that canvas the panel must hold no renderer at
    // all.
    QsVR::QsVolumeRendering* renderer = canvas ? &canvas->getRenderer() : nullptr;
    EXPECT_EQ(panel->getRenderer(), renderer);
    EXPECT_FALSE(ticked(F::ID_ENABLE_VOLUME_RENDERING));
    command(F::ID_ENABLE_VOLUME_RENDERING);
    // The item can be ticked only when there is a renderer to enable.
    EXPECT_EQ(ticked(F::ID_ENABLE_VOLUME_RENDERING), renderer != nullptr);
    if (renderer)
    {
        EXPECT_TRUE(renderer->isEnabled());
    }
    command(F::ID_ENABLE_VOLUME_RENDERING);
    EXPECT_FALSE(ticked(F::ID_ENABLE_VOLUME_RENDERING));
    if (renderer)
    {
        EXPECT_FALSE(renderer->isEnabled());
    }
}

TEST_F(FrameTest, AVolumeTooLargeForTheGraphicsCardIsToldOnceAndRenderingStaysOn)
{
    CPromptAnswers answers;
    command(F::ID_SHOW_3D_VIEW);
    CVolumeRendererWindow* canvas = frame->get3DCanvas();
    ASSERT_TRUE(pumpUntil([&] { return canvas->IsShownOnScreen(); }));
    // The renderer reference lasts as long as the canvas, which the frame keeps for the whole
    // test.
    QsVR::QsVolumeRendering& renderer = canvas->getRenderer();
    command(F::ID_ENABLE_VOLUME_RENDERING);
    ASSERT_TRUE(renderer.isEnabled());
    // The first frames give the renderer the (empty) volume of the storage.
    for (int frames = 0; frames < 3; ++frames) ASSERT_TRUE(grabFrame(canvas).valid());
    // Longer than any 3D texture an OpenGL implementation allows.
    data::CDensityData huge;
    // 16386 voxels along x with 2 x 2 across, every voxel 2500, margin 1.
    huge.resize(16386, 2, 2, 1);
    huge.fill(2500);
    huge.setVoxel(0.5, 0.5, 0.5);
    // The local volume is given straight to the renderer, not through the storage.
    renderer.setData(&huge);
    auto messages = [&] { return answers.messages().size(); };
    // Up to 20 s for the box; when it fails, the renderer's error bits go into the message.
    ASSERT_TRUE(pumpUntil([&] { return messages() > 0; }, 20000))
        << "errors " << renderer.getErrors();
    const gui::SPrompt& box = answers.prompts().back();
    EXPECT_EQ(box.kind, gui::SPrompt::MESSAGE);
    EXPECT_EQ(box.message, "The volume is too large for the graphics card. The 3D view keeps "
                           "showing the previous volume.");
    EXPECT_EQ(box.caption, "Volume Rendering");
    EXPECT_NE(box.style & wxICON_WARNING, 0);
    EXPECT_NE(renderer.getErrors() & QsVR::QsVolumeRendering::ERROR_TEXTURE_UPLOAD, 0u);
    // The failure leaves rendering on and its menu item ticked, with the previous volume drawn.
    EXPECT_TRUE(renderer.isEnabled());
    EXPECT_TRUE(ticked(F::ID_ENABLE_VOLUME_RENDERING));
    // Later frames of the same volume say nothing more.
    for (int frames = 0; frames < 3; ++frames) ASSERT_TRUE(grabFrame(canvas).valid());
    // Nothing ever ends this wait early, so it simply pumps for 200 ms to let any second box come.
    pumpUntil([] { return false; }, 200);
    EXPECT_EQ(messages(), 1u);
    // Turns rendering off again before the fixture destroys the frame.
    command(F::ID_ENABLE_VOLUME_RENDERING);
}

//! The 3D view with volume rendering on, drawing a volume that the card holds at quality 2
//! but not at the highest, 3: 128 x 128 x 96 voxels, 3 MB at the highest quality and
//! 384 kB at the next one, on a card made to hold 1 MB.
class TooLargeAtTheTopTest : public FrameTest
{
protected:
    // At quality 3 the volume takes 128 · 128 · 96 voxels at 2 bytes, i.e. 3,145,728 bytes, over
    // the 1,048,576-byte cap. At quality 2 it takes 64 · 64 · 48 · 2 = 393,216 bytes, which fits.
    // The setup ends with the volume drawn at quality 1, from a texture 32 voxels wide.
    void SetUp() override
    {
        FrameTest::SetUp();
        command(F::ID_SHOW_3D_VIEW);
        canvas = frame->get3DCanvas();
        ASSERT_TRUE(pumpUntil([&] { return canvas->IsShownOnScreen(); }));
        renderer = &canvas->getRenderer();
        command(F::ID_ENABLE_VOLUME_RENDERING);
        ASSERT_TRUE(renderer->isEnabled());
        // One frame first, so the renderer has drawn the storage's volume before the test's own
        // volume arrives.
        ASSERT_TRUE(grabFrame(canvas).valid());
        volume.resize(128, 128, 96, 1);
        volume.fill(2500);
        volume.setVoxel(0.5, 0.5, 0.5);
        // The cap makes the card hold 1 MiB of 3D texture; the first value is left at 0.
        renderer->capTextureLimits({0, std::uint64_t(1) << 20});
        renderer->setData(&volume);
        // Up to 20 s until the volume is drawn from a 32-voxel-wide texture with no upload
        // pending.
        ASSERT_TRUE(pumpUntil([&] { return drawnAt(32); }, 20000));
        panel = dynamic_cast<CVolumeRenderingPanelv2*>(
            frame->getNotebook()->findPage(F::PAGE_VOLUME_RENDERING).window);
        ASSERT_NE(panel, nullptr);
        // The quality slider is found by its id in the volume rendering panel.
        slider = dynamic_cast<wxSlider*>(panel->FindWindow(CVolumeRenderingPanelv2::ID_QUALITY));
        ASSERT_NE(slider, nullptr);
    }
    void TearDown() override
    {
        // Rendering is turned off only if a test left it on, then the frame is destroyed as usual.
        if (renderer && renderer->isEnabled()) command(F::ID_ENABLE_VOLUME_RENDERING);
        FrameTest::TearDown();
    }

    //! The volume is drawn from a texture of side voxels along x.
    bool drawnAt(int side) const
    {
        // The width along x tells the quality drawn (32 for 1, 64 for 2), and no upload may still
        // be pending.
        return renderer->getParameters().size[0] == side &&
               !(renderer->getState() & QsVR::QsVolumeRendering::STATE_UPLOAD);
    }
    // Boxes the fixture's answers recorded, counted from the start of the test.
    size_t boxes() const { return answers.messages().size(); }
    //! Exactly one box since `before` boxes, the one that tells the quality was lowered.
    void expectToldOnce(size_t before = 0)
    {
        // The difference since `before` must be exactly one: not zero, and not one box per slider
        // step.
        ASSERT_EQ(boxes() - before, 1u);
        const gui::SPrompt& box = answers.prompts().back();
        EXPECT_EQ(box.message,
                  "The volume is too large for the graphics card at this rendering "
                  "quality. The 3D view shows it at the highest quality that fits.");
        EXPECT_EQ(box.caption, "Volume Rendering");
    }

    CVolumeRendererWindow* canvas = nullptr;
    QsVR::QsVolumeRendering* renderer = nullptr;
    data::CDensityData volume;
    CVolumeRenderingPanelv2* panel = nullptr;
    wxSlider* slider = nullptr;
};

TEST_F(TooLargeAtTheTopTest, AQualityTheCardCannotHoldIsToldOnceAndTheSliderShowsTheQualityDrawn)
{
    // The user moves the quality slider to the highest quality.
    slider->SetValue(3);
    wxCommandEvent moved(wxEVT_SLIDER, CVolumeRenderingPanelv2::ID_QUALITY);
    moved.SetInt(3);
    moved.SetEventObject(slider);
    slider->GetEventHandler()->ProcessEvent(moved);

    ASSERT_TRUE(pumpUntil([&] { return boxes() > 0; }, 20000));
    // The renderer fell back from 3 to 2, the highest quality the capped card holds.
    EXPECT_EQ(renderer->getParameters().quality, 2);
    // Drawn at that quality without any input after the preparation.
    EXPECT_TRUE(pumpUntil([&] { return drawnAt(64); }, 20000));

    for (int frames = 0; frames < 3; ++frames) ASSERT_TRUE(grabFrame(canvas).valid());
    pumpUntil([] { return false; }, 200);
    // Exactly one box, even after further frames of the same volume.
    expectToldOnce();

    // The slider shows the quality drawn once the panel is on screen.
    command(F::ID_SHOW_VOLUME_RENDERING_PANEL);
    // The slider follows the quality drawn, 2, once the panel is shown.
    EXPECT_TRUE(pumpUntil([&] { return panel->IsShownOnScreen() && slider->GetValue() == 2; }));
}

//! However the user takes the quality slider to the top, it is one choice: one box, and
//! the slider ends on the quality drawn. A drag steps the slider many times under the
//! pointer, and a click on the track jumps the thumb there and drags it.
TEST_F(TooLargeAtTheTopTest, TakingTheQualitySliderToTheTopTellsItOnceHoweverItGotThere)
{
    // A frame tall enough to show the whole panel.
    frame->SetSize(0, 0, 1280, 1024);
    // The panel must be on screen with the whole slider inside it, since the gestures below use
    // screen coordinates.
    command(F::ID_SHOW_VOLUME_RENDERING_PANEL);
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            const wxRect shown = panel->GetScreenRect();
            return panel->IsShownOnScreen() && shown.Contains(slider->GetScreenRect());
        }));
    // Raised, so the simulated pointer and keys reach this frame and not another window.
    frame->Raise();
    pumpFor(200);
    // The track runs between the slider's ends, a thumb's half-width in from each.
    const wxRect track = slider->GetScreenRect();
    const int y = track.y + track.height / 2;
    // Maps 0 to 1 along the track, 12 px in from each end. For a slider 200 px wide at x = 100,
    // along 1/3 gives 100 + 12 + int(176 / 3) = 170. Values above 1 point past the slider's end.
    const auto xAt = [&](double along) { return track.x + 12 + int(along * (track.width - 24)); };
    wxUIActionSimulator input;
    struct SGesture
    {
        const char* name;
        std::function<void()> run;
    };
    const SGesture gestures[] = {
        {"drag",
         [&]
         {
             // From the thumb of quality 1 to the top and past it, each step given time for
             // the renderer to answer, as a slow hand gives it.
             input.MouseMove(xAt(1.0 / 3.0), y);
             pumpFor(100);
             input.MouseDown();
             pumpFor(100);
             for (double along : {0.5, 0.7, 0.9, 1.0, 1.05, 1.0, 1.1, 1.0, 1.15})
             {
                 input.MouseMove(xAt(along), y);
                 pumpFor(400);
             }
             input.MouseUp();
         }},
        {"click at the top of the track",
         [&]
         {
             // A click near the top of the track, which moves the thumb there from quality 1.
             input.MouseMove(xAt(0.9), y);
             pumpFor(300);
             input.MouseDown();
             pumpFor(100);
             input.MouseUp();
         }},
        {"End key",
         [&]
         {
             // The End key moves a focused slider straight to its maximum.
             slider->SetFocus();
             pumpUntil([&] { return slider->HasFocus(); });
             input.Char(WXK_END);
         }},
    };
    for (const SGesture& gesture : gestures)
    {
        SCOPED_TRACE(gesture.name);
        // Back to quality 1, drawn.
        slider->SetValue(1);
        renderer->setQuality(1);
        ASSERT_TRUE(pumpUntil([&] { return drawnAt(32) && slider->GetValue() == 1; }, 20000));
        // The number of boxes before the gesture, so each gesture's own box is counted.
        const size_t before = boxes();

        gesture.run();
        EXPECT_TRUE(pumpUntil([&] { return boxes() > before; }, 20000));
        EXPECT_TRUE(pumpUntil([&] { return drawnAt(64); }, 20000));
        for (int frames = 0; frames < 3; ++frames) ASSERT_TRUE(grabFrame(canvas).valid());
        // A pause after the frames, in which any further box from the same gesture would arrive.
        pumpFor(500);
        expectToldOnce(before);
        // Each gesture ends with quality 2 drawn, not the 3 it asked for.
        EXPECT_EQ(renderer->getParameters().quality, 2);
        EXPECT_TRUE(pumpUntil([&] { return slider->GetValue() == 2; }));
    }
}

TEST(FrameLanguage, CzechVolumeRenderingPanelMapsItsTranslatedPresetNames)
{
    ASSERT_TRUE(app::setUpTranslations(app::LANGUAGE_CZECH, app::test::buildRoot()));
    // A renderer of its own, not the 3D view's; the panel drives only it here.
    QsVR::QsVolumeRendering renderer;
    // A plain frame holding just the panel, with none of the program's main frame.
    auto* frame = new wxFrame(nullptr, wxID_ANY, "panel");
    auto* panel = new CVolumeRenderingPanelv2(frame);
    panel->setRenderer(&renderer);
    ASSERT_TRUE(showAndWait(frame));
    struct Case
    {
        int button;
        int item;
        const char* name;
        int table;
    };
    // Each row gives the mode button pressed, the choice row picked, its Czech name, and the
    // lookup table the renderer must get. Row 1 gives table 4 in one mode and 6 in another, so the
    // table depends on the mode as well as the row.
    const Case cases[] = {
        {CVolumeRenderingPanelv2::ID_MODE_MIP, 0, "Měkké tkáně", 0},
        {CVolumeRenderingPanelv2::ID_MODE_SHADED, 1, "Vzduchové dutiny", 4},
        {CVolumeRenderingPanelv2::ID_MODE_SURFACE, 1, "Povrch kůže", 6},
    };
    auto* choice =
        dynamic_cast<wxChoice*>(panel->FindWindow(CVolumeRenderingPanelv2::ID_LOOKUP_TABLE));
    ASSERT_NE(choice, nullptr);
    for (const Case& c : cases)
    {
        // The mode is chosen first, because the choice's entries depend on the mode.
        wxCommandEvent pressed(wxEVT_RADIOBUTTON, c.button);
        pressed.SetEventObject(panel->FindWindow(c.button));
        panel->GetEventHandler()->ProcessEvent(pressed);
        EXPECT_EQ(choice->GetString(c.item).utf8_string(), c.name);
        // SetSelection sends no event, so the choice event a user's pick makes is sent by hand.
        choice->SetSelection(c.item);
        wxCommandEvent chosen(wxEVT_CHOICE, CVolumeRenderingPanelv2::ID_LOOKUP_TABLE);
        chosen.SetEventObject(choice);
        chosen.SetInt(c.item);
        choice->GetEventHandler()->ProcessEvent(chosen);
        EXPECT_EQ(renderer.getParameters().lookupTable, c.table) << c.name;
    }
    destroyAndPump(frame);
    // Back to English for the tests after this one.
    app::setUpTranslations(app::LANGUAGE_ENGLISH, app::test::buildRoot());
}

}  // namespace
