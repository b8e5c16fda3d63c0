/*
 * Holds the main frame's menu bar and toolbars as two constant tables that callers walk in order
 * to build the real widgets. The menu table is flat: a MENU line opens a menu, the lines after it
 * belong to that menu until the next MENU line, and a SUBMENU line gathers the lines up to its
 * SUBMENU_END. Each toolbar record carries its own pane string, row, position and tool list. Both
 * tables are built on the first call and handed out by reference. Every text in them is a literal
 * marked with wxTRANSLATE, so translating it is left to whoever shows it.
 */
#include "app/CommandTable.h"

#include "app/MainFrame.h"

#include <wx/intl.h>

namespace app
{
namespace
{
using F = CMainFrame;
// Short aliases for the line kinds, so each table row fits on a line in the aggregate order kind,
// id, label, help, bitmap, checked. They are constexpr copies of the enumerators, so a kind added
// to SMenuLine needs an alias here only if this table uses it.
constexpr SMenuLine::EKind MENU = SMenuLine::MENU;
constexpr SMenuLine::EKind NORMAL = SMenuLine::NORMAL;
// Check items start unticked unless their last field is true; in this table only Show Information
// Widgets and Show Implants start ticked.
constexpr SMenuLine::EKind CHECK = SMenuLine::CHECK;
// In this table separators stand only between items, never first or last in a menu and never two
// in a row, and none appears inside a submenu.
constexpr SMenuLine::EKind SEPARATOR = SMenuLine::SEPARATOR;
// Each SUBMENU line here is closed by an END line before the next SUBMENU or MENU line. None of
// the five submenus nests inside another, and every SUBMENU line has an empty help text and no
// bitmap.
constexpr SMenuLine::EKind SUBMENU = SMenuLine::SUBMENU;
constexpr SMenuLine::EKind SUBMENU_END = SMenuLine::SUBMENU_END;
// Copied into the table wherever a separator stands. Its id is 0 and its label, help and bitmap
// are all null, so nothing in it may be read as text.
const SMenuLine SEP{SEPARATOR, 0, nullptr, nullptr, nullptr, false};
// Closes the most recent SUBMENU line. Like SEP it has id 0 and null texts. The table marks
// nesting only through these END lines and keeps no counts, so dropping one would leave the lines
// that follow inside that submenu.
const SMenuLine END{SUBMENU_END, 0, nullptr, nullptr, nullptr, false};

// Makes the MENU line that opens a menu of the bar. Only the label is set, so a title has id 0, no
// help text and no bitmap, and it is never ticked. Nine such lines appear below, from Archive to
// Help.
SMenuLine title(const char* text) { return {MENU, 0, text, nullptr, nullptr, false}; }
}  // namespace

// Answers the whole menu description in bar order. The pointers in each line are string literals
// with static storage, so they stay valid as long as the program runs and no line owns or frees
// them. Callers must still pass labels and help texts through the translation catalogue, because
// wxTRANSLATE only marks a literal for extraction and yields it unchanged.
const std::vector<SMenuLine>& menuLines()
{
    // A function-local static is built once, on the first call, and since C++11 that
    // initialisation is thread-safe. Every later call returns the same vector, so a reference a
    // caller keeps never dangles or changes. Accelerators are written into the labels after a tab;
    // Ctrl-O, Ctrl-V, Ctrl-S, Ctrl-X, Ctrl-U, Ctrl-R and Ctrl-H are each used once, so a new
    // accelerator has to avoid these.
    static const std::vector<SMenuLine> lines = {
        title(wxTRANSLATE("Archive")),
        {NORMAL, F::ID_IMPORT_DICOM, wxTRANSLATE("Imp&ort Patient DICOM Data\tCtrl-O"),
         wxTRANSLATE("Loads DICOM dataset from a given directory."),
         "icons/folder_open_up_menu.png", false},
        {NORMAL, F::ID_LOAD_VLM, wxTRANSLATE("Load Patient VLM Data\tCtrl-V"),
         wxTRANSLATE("Loads density data from a specified *.vlm file"),
         "icons/folder_open_arrow_menu.png", false},
        SEP,
        {NORMAL, F::ID_SAVE_VLM, wxTRANSLATE("&Save Volumetric Data *.vlm\tCtrl-S"),
         wxTRANSLATE("Saves volumetric data to a specified *.vlm file."), "icons/disk_menu.png",
         false},
        SEP,
        {NORMAL, F::ID_SHOW_DATA_PROPERTIES, wxTRANSLATE("Show Data Properties"),
         wxTRANSLATE("Shows detailed information about the loaded dataset."), "icons/page_menu.png",
         false},
        {NORMAL, F::ID_SEND_DATA, wxTRANSLATE("Send Data... (Parcelio Service)"),
         wxTRANSLATE("Sends us anonymized DICOM data over the Internet. See description of the "
                     "Parcelio service in the help."),
         nullptr, false},
        SEP,
        {NORMAL, F::ID_EXIT, wxTRANSLATE("E&xit Program\tCtrl-X"),
         wxTRANSLATE("Terminates the program."), "icons/delete_menu.png", false},

        title(wxTRANSLATE("Edit")),
        {NORMAL, F::ID_UNDO, wxTRANSLATE("&Undo\tCtrl-U"), wxTRANSLATE("Undoes the last command."),
         "icons/arrow_undo_menu.png", false},
        {NORMAL, F::ID_REDO, wxTRANSLATE("&Redo\tCtrl-R"), wxTRANSLATE("Redoes the last command."),
         "icons/arrow_redo_menu.png", false},
        SEP,
        {SUBMENU, F::ID_MENU_SWITCH_MOUSE_MODE, wxTRANSLATE("Switch Mouse Mode"), "", nullptr,
         false},
        {CHECK, F::ID_MENU_MODE_TRACKBALL, wxTRANSLATE("Trackball"),
         wxTRANSLATE("Switches mouse to the trackball (i.e. scene manipulation) mode."), nullptr,
         false},
        {CHECK, F::ID_MENU_MODE_MANIPULATION, wxTRANSLATE("Object Manipulation"),
         wxTRANSLATE("Switches mouse to the object manipulation mode so that you can change "
                     "position of cross-sectional slices, implants, etc."),
         nullptr, false},
        {CHECK, F::ID_MENU_MODE_DENSITY_WINDOW, wxTRANSLATE("Density Window Adjusting"),
         wxTRANSLATE("Switches mouse to the density window adjusting mode. Press the left mouse "
                     "button and modify the density window moving the mouse cursor."),
         nullptr, false},
        END,

        title(wxTRANSLATE("View")),
        {SUBMENU, F::ID_MENU_CONTROL_PANELS, wxTRANSLATE("Control Panels"), "", nullptr, false},
        {CHECK, F::ID_SHOW_DENSITY_WINDOW_PANEL, wxTRANSLATE("Density Window Panel"),
         wxTRANSLATE("Shows/Hides the density window adjusting panel."), nullptr, false},
        {CHECK, F::ID_SHOW_ORTHO_SLICES_PANEL, wxTRANSLATE("Ortho Slices Panel"),
         wxTRANSLATE("Shows/Hides the ortho slices panel."), nullptr, false},
        {CHECK, F::ID_SHOW_DENTAL_CURVE_PANEL, wxTRANSLATE("Dental Curve Panel"),
         wxTRANSLATE("Shows/Hides the dental curve manipulation panel."), nullptr, false},
        {CHECK, F::ID_SHOW_VOLUME_RENDERING_PANEL, wxTRANSLATE("Volume Rendering Panel"),
         wxTRANSLATE("Shows/Hides the volume rendering configuration panel."), nullptr, false},
        {CHECK, F::ID_SHOW_SEGMENTATION_PANEL, wxTRANSLATE("Tissue Segmentation Panel"),
         wxTRANSLATE("Shows/Hides the basic tissue segmentation panel."), nullptr, false},
        END,
        {SUBMENU, F::ID_MENU_VIEWS, wxTRANSLATE("Views"), "", nullptr, false},
        {CHECK, F::ID_SHOW_3D_VIEW, wxTRANSLATE("3D View"),
         wxTRANSLATE("Shows/Hides the main 3D scene."), nullptr, false},
        {CHECK, F::ID_SHOW_AXIAL_VIEW, wxTRANSLATE("Axial View"),
         wxTRANSLATE("Shows/Hides the axial (XY) plane view."), nullptr, false},
        {CHECK, F::ID_SHOW_CORONAL_VIEW, wxTRANSLATE("Coronal View"),
         wxTRANSLATE("Shows/Hides the coronal (XZ) plane view."), nullptr, false},
        {CHECK, F::ID_SHOW_SAGITTAL_VIEW, wxTRANSLATE("Sagittal View"),
         wxTRANSLATE("Shows/Hides the sagittal (YZ) plane view."), nullptr, false},
        {CHECK, F::ID_SHOW_PANORAMIC_VIEW, wxTRANSLATE("Panoramic View"),
         wxTRANSLATE("Shows/Hides the curved OPG-like view along the dental curve."), nullptr,
         false},
        {CHECK, F::ID_SHOW_NORMAL_SLICE_VIEW, wxTRANSLATE("Normal Slice"),
         wxTRANSLATE("Shows/Hides the normal slice (i.e.the slice perpendicular to the dental "
                     "curve) view."),
         nullptr, false},
        END,
        {SUBMENU, F::ID_MENU_TOOLBARS, wxTRANSLATE("Toolbars"), "", nullptr, false},
        {CHECK, F::ID_SHOW_MAIN_TOOLBAR, wxTRANSLATE("Main Toolbar"), "", nullptr, false},
        {CHECK, F::ID_SHOW_PANELS_TOOLBAR, wxTRANSLATE("Panels Toolbar"), "", nullptr, false},
        {CHECK, F::ID_SHOW_VIEWS_TOOLBAR, wxTRANSLATE("Views Toolbar"), "", nullptr, false},
        {CHECK, F::ID_SHOW_MOUSE_MODE_TOOLBAR, wxTRANSLATE("Mouse Mode Toolbar"), "", nullptr,
         false},
        {CHECK, F::ID_SHOW_IMPLANTS_TOOLBAR, wxTRANSLATE("Implants Toolbar"), "", nullptr, false},
        {CHECK, F::ID_SHOW_VISIBILITY_TOOLBAR, wxTRANSLATE("Visibility Toolbar"), "", nullptr,
         false},
        END,
        {SUBMENU, F::ID_MENU_3D_SCENE, wxTRANSLATE("3D Scene"), "", nullptr, false},
        {CHECK, F::ID_SHOW_AXIAL_SLICE, wxTRANSLATE("Axial Slice"),
         wxTRANSLATE("Shows/Hides the axial (XY) slice in the 3D scene."), nullptr, false},
        {CHECK, F::ID_SHOW_CORONAL_SLICE, wxTRANSLATE("Coronal Slice"),
         wxTRANSLATE("Shows/Hides the coronal (XZ) slice in the 3D scene."), nullptr, false},
        {CHECK, F::ID_SHOW_SAGITTAL_SLICE, wxTRANSLATE("Sagittal Slice"),
         wxTRANSLATE("Shows/Hides the sagittal (YZ) slice in the 3D scene."), nullptr, false},
        {CHECK, F::ID_SHOW_NORMAL_SLICE_3D, wxTRANSLATE("Normal Slice"),
         wxTRANSLATE("Shows/Hides the normal slice (i.e.the slice perpendicular to the dental "
                     "curve) in the main 3D scene."),
         nullptr, false},
        {CHECK, F::ID_ENABLE_VOLUME_RENDERING, wxTRANSLATE("Enable Volume Rendering"), "", nullptr,
         false},
        END,
        {CHECK, F::ID_SHOW_INFO_WIDGETS, wxTRANSLATE("Show Information Widgets"),
         wxTRANSLATE("Shows/Hides special information widgets in all views."), nullptr, true},
        SEP,
        {NORMAL, F::ID_LOAD_USER_PERSPECTIVE, wxTRANSLATE("Load User Perspective"),
         wxTRANSLATE("Loads the user defined view perspective (i.e. windows layout)."), nullptr,
         false},
        {NORMAL, F::ID_SAVE_USER_PERSPECTIVE, wxTRANSLATE("Save User Perspective"),
         wxTRANSLATE("Saves the current view perspective (i.e. windows layout)."), nullptr, false},
        {NORMAL, F::ID_LOAD_DEFAULT_PERSPECTIVE, wxTRANSLATE("Load Default Perspective"),
         wxTRANSLATE("Loads the predefined default windows layout."), nullptr, false},

        title(wxTRANSLATE("Implants")),
        {NORMAL, F::ID_IMPLANT_LISTING, wxTRANSLATE("Implant Listing"),
         wxTRANSLATE("Shows listing of all planned implants."), "icons/printer_menu.png", false},
        SEP,
        {NORMAL, F::ID_ADD_IMPLANT, wxTRANSLATE("Add Implant"),
         wxTRANSLATE("Select the menu item, choose an implant and place the implant into the "
                     "scene by left mouse clicking and dragging. This function works only in the "
                     "normal and the orthogonal views."),
         "icons/implant_menu.png", false},
        {NORMAL, F::ID_REMOVE_IMPLANT, wxTRANSLATE("Remove"),
         wxTRANSLATE("Removes an implant by clicking on it in the scene."),
         "icons/remove_implant2_menu.png", false},
        {NORMAL, F::ID_REPLACE_IMPLANT, wxTRANSLATE("Replace"),
         wxTRANSLATE("Replaces an implant by clicking on it in the scene."),
         "icons/replace_implant_menu.png", false},
        {NORMAL, F::ID_IMPLANT_INFO, wxTRANSLATE("Implant Info"),
         wxTRANSLATE("Shows info about a chosen implant. Select the menu item, then left click "
                     "on any implant."),
         "icons/implant_info_menu.png", false},
        SEP,
        {CHECK, F::ID_SHOW_IMPLANTS, wxTRANSLATE("Show Implants"),
         wxTRANSLATE("Shows/Hides implants in all scenes."), nullptr, true},
        {CHECK, F::ID_SHOW_LABELS, wxTRANSLATE("Show Labels"),
         wxTRANSLATE("Shows/Hides numerical labels of implants in all scenes."), nullptr, false},

        title(wxTRANSLATE("Measurements")),
        {NORMAL, F::ID_MEASURE_DENSITY, wxTRANSLATE("Measure Density Value [Hu]"),
         wxTRANSLATE("Choose the menu item, specify any point in the data using the mouse cursor "
                     "and click the left button."),
         "icons/measure_density_menu.png", false},
        {NORMAL, F::ID_MEASURE_DISTANCE, wxTRANSLATE("Measure Distance [mm]"),
         wxTRANSLATE("Click the menu item and use mouse to select distance you want to measure."),
         "icons/measure_distance_menu.png", false},
        SEP,
        {NORMAL, F::ID_CLEAR_MEASUREMENTS, wxTRANSLATE("Clear Measurements"),
         wxTRANSLATE("Clears all visible results of measurements."), "icons/delete_menu.png",
         false},

        title(wxTRANSLATE("Planning")),
        {NORMAL, F::ID_VERIFY_PLANNING, wxTRANSLATE("Verify Planning"),
         wxTRANSLATE("Simple verification of the planning. Checks the minimal distance between "
                     "implants and alignment of neighbouring implants."),
         nullptr, false},
        SEP,
        {NORMAL, F::ID_SAVE_WORKSPACE, wxTRANSLATE("Save Workspace"),
         wxTRANSLATE("Saves the current planning including the data."), nullptr, false},
        {NORMAL, F::ID_LOAD_WORKSPACE, wxTRANSLATE("Load Workspace"),
         wxTRANSLATE("Loads a previously saved planning."), nullptr, false},
        SEP,
        {NORMAL, F::ID_MAKE_SCREENSHOT, wxTRANSLATE("Make Screenshot..."),
         wxTRANSLATE("Creates screenshot of the currently focused window."), nullptr, false},

        title(wxTRANSLATE("Models")),
        {NORMAL, F::ID_CREATE_SURFACE_MODEL, wxTRANSLATE("Create Surface Model"),
         wxTRANSLATE("Creates surface model of the currently segmented tissue."), nullptr, false},
        SEP,
        {NORMAL, F::ID_SAVE_STL_MODEL, wxTRANSLATE("Save STL Model"),
         wxTRANSLATE("Saves the surface model."), nullptr, false},
        {NORMAL, F::ID_LOAD_STL_MODEL, wxTRANSLATE("Load STL Model"),
         wxTRANSLATE("Loades a previously saved surface model."), nullptr, false},
        SEP,
        {CHECK, F::ID_SHOW_SURFACE_MODEL, wxTRANSLATE("Show Surface Model"),
         wxTRANSLATE("Shows/Hides the surface model in the 3D scene."), nullptr, false},

        title(wxTRANSLATE("Tools")),
        {NORMAL, F::ID_ANISOTROPIC_FILTERING, wxTRANSLATE("Anisotropic Filtering"),
         wxTRANSLATE("Reduces noise present in the data."), nullptr, false},
        SEP,
        {NORMAL, F::ID_PREFERENCES, wxTRANSLATE("Preferences..."),
         wxTRANSLATE("Shows the application options."), "icons/cog_menu.png", false},

        title(wxTRANSLATE("Help")),
        {CHECK, F::ID_SHOW_HELP, wxTRANSLATE("Show &Help\tCtrl-H"),
         wxTRANSLATE("Shows/Hides the help window."), nullptr, false},
        SEP,
        {NORMAL, F::ID_ABOUT, wxTRANSLATE("About..."),
         wxTRANSLATE("Shows basic information about the program."), nullptr, false},
    };
    // Several toolbar tools reuse the id of the menu line that does the same thing, so events from
    // either carry the same id. These are Import, Save User Perspective, Preferences, and the
    // panel, view and visibility switches. The mouse-mode and implant tools use ID_TOOL_ ids of
    // their own instead of the ID_MENU_MODE_ and menu implant ids.
    return lines;
}

// Answers the six toolbars in declaration order, which is not their order on screen: row and
// position place them. Traced through the records, row 0 holds main at 0, mouse mode at 1, panels
// at 2 and views at 3, and row 1 holds visibility at 0 and implants at 1. A new toolbar needs a
// row and position of its own if these six are to keep their places.
const std::vector<SToolBar>& toolBars()
{
    // Built once, like the menu table. The fields follow SToolBar's order: id, pane string,
    // checkTools, row, position, closeButton, tools. The main toolbar is the only one with
    // checkTools false, so its tools are plain buttons, and the only one with closeButton false.
    // The other five have check tools and a close button. A tool with a null label, such as the
    // main toolbar's second entry, is a separator, and its id, bitmap and help are zero and null.
    static const std::vector<SToolBar> bars = {
        {F::ID_MAIN_TOOLBAR,
         "MainToolbar",
         false,
         0,
         0,
         false,
         {
             {F::ID_IMPORT_DICOM, wxTRANSLATE("Patient DICOM Data"), "icons/folder_open_up.png",
              wxTRANSLATE("Loads patient DICOM dataset from a given directory.")},
             {0, nullptr, nullptr, nullptr},
             {F::ID_SAVE_USER_PERSPECTIVE, wxTRANSLATE("Save Perspective"), "icons/user.png",
              wxTRANSLATE("Saves the current view perspective (i.e. windows layout).")},
             {F::ID_PREFERENCES, wxTRANSLATE("Preferences"), "icons/cog.png",
              wxTRANSLATE("Shows the application preferences.")},
         }},
        {F::ID_PANELS_TOOLBAR,
         "PanelsToolbar",
         true,
         0,
         2,
         true,
         {
             {F::ID_SHOW_DENSITY_WINDOW_PANEL, wxTRANSLATE("Density Window"),
              "icons/density_window.png",
              wxTRANSLATE("Shows/Hides the density window adjusting panel.")},
             {F::ID_SHOW_ORTHO_SLICES_PANEL, wxTRANSLATE("Ortho Slices"),
              "icons/ortho_slices_window.png", wxTRANSLATE("Shows/Hides the ortho slices panel.")},
             {F::ID_SHOW_DENTAL_CURVE_PANEL, wxTRANSLATE("Dental Curve"),
              "icons/dental_curve_window.png",
              wxTRANSLATE("Shows/Hides the dental curve manipulation panel.")},
             {F::ID_SHOW_VOLUME_RENDERING_PANEL, wxTRANSLATE("Volume Rendering"),
              "icons/volume_rendering_window2.png",
              wxTRANSLATE("Shows/Hides the volume rendering panel.")},
             {F::ID_SHOW_SEGMENTATION_PANEL, wxTRANSLATE("Segmentation"),
              "icons/segmentation_window.png",
              wxTRANSLATE("Shows/Hides the tissue segmentation panel.")},
         }},
        {F::ID_VIEWS_TOOLBAR,
         "ViewsToolbar",
         true,
         0,
         3,
         true,
         {
             {F::ID_SHOW_3D_VIEW, wxTRANSLATE("3D Scene"), "icons/3d_window2.png",
              wxTRANSLATE("Shows/Hides the main 3D scene.")},
             {F::ID_SHOW_AXIAL_VIEW, wxTRANSLATE("Axial View"), "icons/xy_ortho_window2.png",
              wxTRANSLATE("Shows/Hides the axial (XY) plane view.")},
             {F::ID_SHOW_CORONAL_VIEW, wxTRANSLATE("Coronal View"), "icons/xz_ortho_window2.png",
              wxTRANSLATE("Shows/Hides the coronal (XZ) plane view.")},
             {F::ID_SHOW_SAGITTAL_VIEW, wxTRANSLATE("Sagittal View"), "icons/yz_ortho_window2.png",
              wxTRANSLATE("Shows/Hides the sagittal (YZ) plane view.")},
             {F::ID_SHOW_PANORAMIC_VIEW, wxTRANSLATE("Panoramic View"), "icons/curved_slice.png",
              wxTRANSLATE("Shows/Hides the curved OPG-like slice along the dental curve.")},
             {F::ID_SHOW_NORMAL_SLICE_VIEW, wxTRANSLATE("Normal Slice"), "icons/normal_slice.png",
              wxTRANSLATE("Shows/Hides the normal slice (i.e. the slice perpendicular to the "
                          "dental curve) view.")},
         }},
        {F::ID_MOUSE_MODE_TOOLBAR,
         "MouseModeToolbar",
         true,
         0,
         1,
         true,
         {
             {F::ID_TOOL_DENSITY_WINDOW_MODE, wxTRANSLATE("Density Window Mode"),
              "icons/density_window2.png",
              wxTRANSLATE("Press the left mouse button and modify the density window moving the "
                          "mouse cursor.")},
             {F::ID_TOOL_TRACKBALL_MODE, wxTRANSLATE("Trackball Mode"), "icons/trackball.png",
              wxTRANSLATE("Switches mouse to the tracball (i.e. scene manipulation) mode.")},
             {F::ID_TOOL_MANIPULATION_MODE, wxTRANSLATE("Manipulation Mode"),
              "icons/slice_move.png",
              wxTRANSLATE("Switches mouse to the object manipulation mode so that you can change "
                          "position of cross-sectional slices, implants, etc.")},
             {F::ID_TOOL_BEST_FIT, wxTRANSLATE("Best Fit"), "icons/magnifier.png",
              wxTRANSLATE("Scales scene in a window. Clice the button and then click into the "
                          "target window.")},
         }},
        {F::ID_IMPLANTS_TOOLBAR,
         "ImplantsToolbar",
         true,
         1,
         1,
         true,
         {
             {F::ID_TOOL_ADD_IMPLANT, wxTRANSLATE("Add Implant"), "icons/implant.png",
              wxTRANSLATE("Select the menu item, choose an implant and place the implant into the "
                          "scene by left mouse clicking and dragging. This function works only in "
                          "the normal and the orthogonal views.")},
             {F::ID_TOOL_REMOVE_IMPLANT, wxTRANSLATE("Remove Implant"), "icons/remove_implant2.png",
              wxTRANSLATE("Remove an implant by clicking on it in the scene.")},
             {F::ID_TOOL_REPLACE_IMPLANT, wxTRANSLATE("Replace Implant"),
              "icons/replace_implant.png",
              wxTRANSLATE("Replace an implant by clicking on it in the scene.")},
             {F::ID_TOOL_IMPLANT_INFO, wxTRANSLATE("Implant Info"), "icons/implant_info.png",
              wxTRANSLATE("Shows info about a chosen implant. Sselect the button, then left click "
                          "on any implant.")},
         }},
        {F::ID_VISIBILITY_TOOLBAR,
         "ModelsToolbar",
         true,
         1,
         0,
         true,
         {
             {F::ID_TOOL_SHOW_DENTAL_CURVE, wxTRANSLATE("Dental Curve"),
              "icons/show_dental_curve2.png", wxTRANSLATE("Shows/Hides the dental curve.")},
             {F::ID_SHOW_IMPLANTS, wxTRANSLATE("Implants"), "icons/show_implant2.png",
              wxTRANSLATE("Shows/Hides all implants.")},
             {F::ID_SHOW_SURFACE_MODEL, wxTRANSLATE("Bone Model"), "icons/show_bone_model.png",
              wxTRANSLATE("Shows/Hides the surface model.")},
             {F::ID_SHOW_AXIAL_SLICE, wxTRANSLATE("Axial Slice"), "icons/show_xy_slice3.png",
              wxTRANSLATE("Shows/Hides the axial (XY) slice in the 3D scene.")},
             {F::ID_SHOW_CORONAL_SLICE, wxTRANSLATE("Coronal Slice"), "icons/show_xz_slice3.png",
              wxTRANSLATE("Shows/Hides the coronal (XZ) slice in the 3D scene.")},
             {F::ID_SHOW_SAGITTAL_SLICE, wxTRANSLATE("Sagittal Slice"), "icons/show_yz_slice3.png",
              wxTRANSLATE("Shows/Hides the sagittal (YZ) slice in the 3D scene.")},
             {F::ID_SHOW_NORMAL_SLICE_3D, wxTRANSLATE("Normal Slice"),
              "icons/show_normal_slice2.png",
              wxTRANSLATE("Shows/Hides the normal slice (i.e.the slice perpendicular to the "
                          "dental curve) in the main 3D scene.")},
             {F::ID_ENABLE_VOLUME_RENDERING, wxTRANSLATE("Enable Volume Rendering"),
              "icons/show_volume_rendering.png",
              wxTRANSLATE("Enables/Disables the integrated volume rendering.")},
         }},
    };
    // Toolbar bitmaps use the file names without the _menu suffix that menu lines use, for example
    // icons/implant.png against icons/implant_menu.png. Both sets are files under icons/, and
    // nothing here checks that they exist.
    return bars;
}

}  // namespace app
