/*
 * Builds and runs the program's main window. The frame is pane-managed and holds a menu bar, a
 * status bar, six toolbars and one notebook; the side panels and the six views live in the
 * notebook, each registered under a page key so that commands can hide and show it. The
 * constructor makes the examination and managers, then Create builds the controls in a fixed
 * sequence, with the notebook frozen until the layout is final. A repeating timer drives all
 * drawing. Commands mostly set the global application mode or toggle pages and panes, and the
 * update-UI handlers read the same state back.
 */
#include "app/MainFrame.h"

// The canvases bring GLEW, which must come before any GL header.
#include "graph/canvas/OSGCanvas.h"
#include "graph/canvas/Ortho2DCanvas.h"
#include "graph/canvas/VolumeRendererWindow.h"

#include "app/AuiNotebookExt.h"
#include "app/CommandTable.h"
#include "app/ImplantViews.h"
#include "app/MeasurementViews.h"
#include "app/PluginManager.h"
#include "app/ProductInfo.h"
#include "app/WizardState.h"

#include "base/Log.h"
#include "data/curve/DentalCurve.h"
#include "data/document/Examination.h"
#include "data/document/GlobalSignals.h"
#include "data/document/PlanningChanges.h"
#include "data/document/SmallObjects.h"
#include "data/implants/ImplantManager.h"
#include "data/models/ModelManager.h"
#include "data/slices/NormalSlice.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/storage/UndoManager.h"
#include "data/volume/DensityData.h"
#include "graph/canvas/VolumeRendererWindow.h"
#include "graph/dental/CurvedScene.h"
#include "graph/dental/DentalCurveVisualizer.h"
#include "graph/dental/Normal3DSlice.h"
#include "graph/dental/NormalScene.h"
#include "graph/scene/AppMode.h"
#include "graph/scene/DraggableSlice.h"
#include "graph/scene/ModelVisualizer.h"
#include "graph/scene/SceneOverlay.h"
#include "graph/scene/Scenes.h"
#include "graph/stroke/ViewStrokeHandlers.h"
#include "graph/vr/VolumeRenderingNode.h"
#include "gui/dialogs/DensityWindowPanel.h"
#include "gui/dialogs/DentalCurvePanel.h"
#include "gui/dialogs/HelpPanel.h"
#include "gui/dialogs/ImplantsDialog.h"
#include "gui/dialogs/OrthoSlicesPanel.h"
#include "gui/dialogs/PreferencesDialog.h"
#include "gui/dialogs/SegmentationPanel.h"
#include "gui/dialogs/Prompts.h"
#include "gui/dialogs/UserSettings.h"
#include "gui/dialogs/VolumeRenderingPanel.h"
#include "seg/SegmentationHandler.h"

#include <wx/aboutdlg.h>
#include <wx/aui/auibar.h>
#include <wx/dialog.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/statusbr.h>

#include <array>
#include <chrono>
#include <set>
#include <vector>

wxIMPLEMENT_CLASS(CMainFrame, wxFrame);

// The toolbar toggle commands look panes up by these names by index: 0 is main, 1 panels, 2 views,
// 3 mouse mode, 4 implants and 5 visibility.
const char* const CMainFrame::TOOLBAR_PANES[6] = {"MainToolbar",     "PanelsToolbar",
                                                  "ViewsToolbar",    "MouseModeToolbar",
                                                  "ImplantsToolbar", "ModelsToolbar"};

namespace
{
constexpr int PANE_MANAGER_FLAGS = wxAUI_MGR_ALLOW_FLOATING | wxAUI_MGR_TRANSPARENT_HINT |
                                   wxAUI_MGR_HINT_FADE | wxAUI_MGR_NO_VENETIAN_BLINDS_FADE;
// The period of the redraw timer, so there are at most 25 redraw rounds a second; it is also the
// time budget of one tick in OnTimer.
constexpr int REDRAW_PERIOD_MS = 40;
const char* const FRAME_ICON = "icons/quellon.png";
// The address the about box links to.
const char* const WEB_SITE = "https://ostrada.example.org";

// Loads a PNG beside the program. A missing or unreadable file gives the null bitmap
// and a log line, never a box.
wxImage loadPicture(const wxString& name)
{
    // Checked first, so that a missing file gives its own log note instead of a load error.
    if (!wxFileName::FileExists(name))
    {
        tvk::base::logNote("Missing picture " + name.utf8_string());
        return wxImage();
    }
    // wxLogNull silences the library's own error reporting for the load below; the IsOk test after
    // it logs a note instead.
    wxLogNull quiet;
    wxImage image(name, wxBITMAP_TYPE_PNG);
    if (!image.IsOk()) tvk::base::logNote("Unreadable picture " + name.utf8_string());
    return image;
}

// These are the only names bitmapResource loads; any other name gives the null bitmap without
// touching the disk. The set is built once, on first use.
const std::set<wxString>& knownBitmaps()
{
    static const std::set<wxString> names = {
        "icons/folder_open_up_menu.png",
        "icons/folder_open_arrow_menu.png",
        "icons/disk_menu.png",
        "icons/page_menu.png",
        "icons/delete_menu.png",
        "icons/arrow_undo_menu.png",
        "icons/arrow_redo_menu.png",
        "icons/printer_menu.png",
        "icons/implant_menu.png",
        "icons/remove_implant2_menu.png",
        "icons/replace_implant_menu.png",
        "icons/implant_info_menu.png",
        "icons/measure_density_menu.png",
        "icons/measure_distance_menu.png",
        "icons/cog_menu.png",
        "icons/folder_open_up.png",
        "icons/user.png",
        "icons/cog.png",
        "icons/density_window.png",
        "icons/ortho_slices_window.png",
        "icons/dental_curve_window.png",
        "icons/volume_rendering_window2.png",
        "icons/segmentation_window.png",
        "icons/3d_window2.png",
        "icons/xy_ortho_window2.png",
        "icons/xz_ortho_window2.png",
        "icons/yz_ortho_window2.png",
        "icons/curved_slice.png",
        "icons/normal_slice.png",
        "icons/density_window2.png",
        "icons/trackball.png",
        "icons/slice_move.png",
        "icons/magnifier.png",
        "icons/implant.png",
        "icons/remove_implant2.png",
        "icons/replace_implant.png",
        "icons/implant_info.png",
        "icons/show_dental_curve2.png",
        "icons/show_implant2.png",
        "icons/show_bone_model.png",
        "icons/show_xy_slice3.png",
        "icons/show_xz_slice3.png",
        "icons/show_yz_slice3.png",
        "icons/show_normal_slice2.png",
        "icons/show_volume_rendering.png",
    };
    return names;
}

// One side panel: its window id, its initial size, whether it gets the full panel style or tab
// traversal only, its notebook page key, and its untranslated caption.
struct SSidePanel
{
    int id;
    wxSize size;
    bool panelStyle;  //!< false: tab traversal only
    int key;
    const char* caption;
};

// In the order the panels are made.
const SSidePanel SIDE_PANELS[] = {
    {10006, wxSize(300, 300), true, CMainFrame::PAGE_DENSITY_WINDOW, wxTRANSLATE("Density Window")},
    {10016, wxSize(400, 300), true, CMainFrame::PAGE_ORTHO_SLICES, wxTRANSLATE("Ortho Slices")},
    {10149, wxDefaultSize, true, CMainFrame::PAGE_VOLUME_RENDERING,
     wxTRANSLATE("Volume Rendering")},
    {10157, wxSize(400, 300), true, CMainFrame::PAGE_DENTAL_CURVE, wxTRANSLATE("Dental Curve")},
    {10900, wxSize(400, 300), true, CMainFrame::PAGE_SEGMENTATION,
     wxTRANSLATE("Tissue Segmentation")},
    {10052, wxSize(400, 300), false, CMainFrame::PAGE_HELP, wxTRANSLATE("Help")},
};

// One view page: the canvas window id, the notebook page key and the untranslated caption.
struct SViewPage
{
    int id;
    int key;
    const char* caption;
};

// The six views in frame member order.
const SViewPage VIEW_PAGES[6] = {
    {9006, CMainFrame::PAGE_3D_VIEW, wxTRANSLATE("3D View")},
    {9003, CMainFrame::PAGE_AXIAL_VIEW, wxTRANSLATE("Axial / XY Slice")},
    {9004, CMainFrame::PAGE_CORONAL_VIEW, wxTRANSLATE("Coronal / XZ Slice")},
    {9005, CMainFrame::PAGE_SAGITTAL_VIEW, wxTRANSLATE("Sagittal / YZ Slice")},
    {9018, CMainFrame::PAGE_PANORAMIC_VIEW, wxTRANSLATE("Panoramic View")},
    {9019, CMainFrame::PAGE_NORMAL_SLICE_VIEW, wxTRANSLATE("Normal Slice")},
};

using data::storage;

// The current stage of the planning wizard; the update-UI handlers compare it with 0 and 1 to
// enable commands.
int planningStage() { return app::CWizardState::getInstance()->getState(); }
}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(CMainFrame, wxFrame)
    EVT_CLOSE(CMainFrame::OnClose)
    EVT_SIZE(CMainFrame::OnSize)
    EVT_IDLE(CMainFrame::OnIdle)
    EVT_ERASE_BACKGROUND(CMainFrame::OnEraseBackground)

    EVT_MENU(ID_IMPORT_DICOM, CMainFrame::OnImportDicom)
    EVT_UPDATE_UI(ID_IMPORT_DICOM, CMainFrame::OnLoadDataUpdateUI)
    EVT_MENU(ID_LOAD_VLM, CMainFrame::OnLoadVlm)
    EVT_UPDATE_UI(ID_LOAD_VLM, CMainFrame::OnLoadDataUpdateUI)
    EVT_MENU(ID_SAVE_VLM, CMainFrame::OnSaveVlm)
    EVT_MENU(ID_SHOW_DATA_PROPERTIES, CMainFrame::OnShowDataProperties)
    EVT_UPDATE_UI(ID_SHOW_DATA_PROPERTIES, CMainFrame::OnShowDataPropertiesUpdateUI)
    EVT_MENU(ID_SEND_DATA, CMainFrame::OnSendData)
    EVT_UPDATE_UI(ID_SEND_DATA, CMainFrame::OnSendDataUpdateUI)
    EVT_MENU(ID_EXIT, CMainFrame::OnExit)

    EVT_MENU(ID_UNDO, CMainFrame::OnUndo)
    EVT_UPDATE_UI(ID_UNDO, CMainFrame::OnUndoUpdateUI)
    EVT_MENU(ID_REDO, CMainFrame::OnRedo)
    EVT_UPDATE_UI(ID_REDO, CMainFrame::OnRedoUpdateUI)
    EVT_MENU(ID_MENU_MODE_TRACKBALL, CMainFrame::OnMenuModeTrackball)
    EVT_UPDATE_UI(ID_MENU_MODE_TRACKBALL, CMainFrame::OnModeTrackballUpdateUI)
    EVT_MENU(ID_MENU_MODE_MANIPULATION, CMainFrame::OnMenuModeManipulation)
    EVT_UPDATE_UI(ID_MENU_MODE_MANIPULATION, CMainFrame::OnModeManipulationUpdateUI)
    EVT_MENU(ID_MENU_MODE_DENSITY_WINDOW, CMainFrame::OnMenuModeDensityWindow)
    EVT_UPDATE_UI(ID_MENU_MODE_DENSITY_WINDOW, CMainFrame::OnModeDensityWindowUpdateUI)

    EVT_MENU(ID_SHOW_DENSITY_WINDOW_PANEL, CMainFrame::OnShowDensityWindowPanel)
    EVT_UPDATE_UI(ID_SHOW_DENSITY_WINDOW_PANEL, CMainFrame::OnShowDensityWindowPanelUpdateUI)
    EVT_MENU(ID_SHOW_ORTHO_SLICES_PANEL, CMainFrame::OnShowOrthoSlicesPanel)
    EVT_UPDATE_UI(ID_SHOW_ORTHO_SLICES_PANEL, CMainFrame::OnShowOrthoSlicesPanelUpdateUI)
    EVT_MENU(ID_SHOW_DENTAL_CURVE_PANEL, CMainFrame::OnShowDentalCurvePanel)
    EVT_UPDATE_UI(ID_SHOW_DENTAL_CURVE_PANEL, CMainFrame::OnShowDentalCurvePanelUpdateUI)
    EVT_MENU(ID_SHOW_VOLUME_RENDERING_PANEL, CMainFrame::OnShowVolumeRenderingPanel)
    EVT_UPDATE_UI(ID_SHOW_VOLUME_RENDERING_PANEL, CMainFrame::OnShowVolumeRenderingPanelUpdateUI)
    EVT_MENU(ID_SHOW_SEGMENTATION_PANEL, CMainFrame::OnShowSegmentationPanel)
    EVT_UPDATE_UI(ID_SHOW_SEGMENTATION_PANEL, CMainFrame::OnShowSegmentationPanelUpdateUI)
    EVT_MENU(ID_SHOW_3D_VIEW, CMainFrame::OnShow3DView)
    EVT_UPDATE_UI(ID_SHOW_3D_VIEW, CMainFrame::OnShow3DViewUpdateUI)
    EVT_MENU(ID_SHOW_AXIAL_VIEW, CMainFrame::OnShowAxialView)
    EVT_UPDATE_UI(ID_SHOW_AXIAL_VIEW, CMainFrame::OnShowAxialViewUpdateUI)
    EVT_MENU(ID_SHOW_CORONAL_VIEW, CMainFrame::OnShowCoronalView)
    EVT_UPDATE_UI(ID_SHOW_CORONAL_VIEW, CMainFrame::OnShowCoronalViewUpdateUI)
    EVT_MENU(ID_SHOW_SAGITTAL_VIEW, CMainFrame::OnShowSagittalView)
    EVT_UPDATE_UI(ID_SHOW_SAGITTAL_VIEW, CMainFrame::OnShowSagittalViewUpdateUI)
    EVT_MENU(ID_SHOW_PANORAMIC_VIEW, CMainFrame::OnShowPanoramicView)
    EVT_UPDATE_UI(ID_SHOW_PANORAMIC_VIEW, CMainFrame::OnShowPanoramicViewUpdateUI)
    EVT_MENU(ID_SHOW_NORMAL_SLICE_VIEW, CMainFrame::OnShowNormalSliceView)
    EVT_UPDATE_UI(ID_SHOW_NORMAL_SLICE_VIEW, CMainFrame::OnShowNormalSliceViewUpdateUI)
    EVT_MENU(ID_SHOW_MAIN_TOOLBAR, CMainFrame::OnShowMainToolbar)
    EVT_UPDATE_UI(ID_SHOW_MAIN_TOOLBAR, CMainFrame::OnShowMainToolbarUpdateUI)
    EVT_MENU(ID_SHOW_PANELS_TOOLBAR, CMainFrame::OnShowPanelsToolbar)
    EVT_UPDATE_UI(ID_SHOW_PANELS_TOOLBAR, CMainFrame::OnShowPanelsToolbarUpdateUI)
    EVT_MENU(ID_SHOW_VIEWS_TOOLBAR, CMainFrame::OnShowViewsToolbar)
    EVT_UPDATE_UI(ID_SHOW_VIEWS_TOOLBAR, CMainFrame::OnShowViewsToolbarUpdateUI)
    EVT_MENU(ID_SHOW_MOUSE_MODE_TOOLBAR, CMainFrame::OnShowMouseModeToolbar)
    EVT_UPDATE_UI(ID_SHOW_MOUSE_MODE_TOOLBAR, CMainFrame::OnShowMouseModeToolbarUpdateUI)
    EVT_MENU(ID_SHOW_IMPLANTS_TOOLBAR, CMainFrame::OnShowImplantsToolbar)
    EVT_UPDATE_UI(ID_SHOW_IMPLANTS_TOOLBAR, CMainFrame::OnShowImplantsToolbarUpdateUI)
    EVT_MENU(ID_SHOW_VISIBILITY_TOOLBAR, CMainFrame::OnShowVisibilityToolbar)
    EVT_UPDATE_UI(ID_SHOW_VISIBILITY_TOOLBAR, CMainFrame::OnShowVisibilityToolbarUpdateUI)
    EVT_MENU(ID_SHOW_AXIAL_SLICE, CMainFrame::OnShowAxialSlice)
    EVT_UPDATE_UI(ID_SHOW_AXIAL_SLICE, CMainFrame::OnShowAxialSliceUpdateUI)
    EVT_MENU(ID_SHOW_CORONAL_SLICE, CMainFrame::OnShowCoronalSlice)
    EVT_UPDATE_UI(ID_SHOW_CORONAL_SLICE, CMainFrame::OnShowCoronalSliceUpdateUI)
    EVT_MENU(ID_SHOW_SAGITTAL_SLICE, CMainFrame::OnShowSagittalSlice)
    EVT_UPDATE_UI(ID_SHOW_SAGITTAL_SLICE, CMainFrame::OnShowSagittalSliceUpdateUI)
    EVT_MENU(ID_SHOW_NORMAL_SLICE_3D, CMainFrame::OnShowNormalSlice3D)
    EVT_UPDATE_UI(ID_SHOW_NORMAL_SLICE_3D, CMainFrame::OnShowNormalSlice3DUpdateUI)
    EVT_MENU(ID_ENABLE_VOLUME_RENDERING, CMainFrame::OnEnableVolumeRendering)
    EVT_UPDATE_UI(ID_ENABLE_VOLUME_RENDERING, CMainFrame::OnEnableVolumeRenderingUpdateUI)
    EVT_MENU(ID_SHOW_INFO_WIDGETS, CMainFrame::OnShowInfoWidgets)
    EVT_UPDATE_UI(ID_SHOW_INFO_WIDGETS, CMainFrame::OnShowInfoWidgetsUpdateUI)
    EVT_MENU(ID_LOAD_USER_PERSPECTIVE, CMainFrame::OnLoadUserPerspective)
    EVT_MENU(ID_SAVE_USER_PERSPECTIVE, CMainFrame::OnSaveUserPerspective)
    EVT_MENU(ID_LOAD_DEFAULT_PERSPECTIVE, CMainFrame::OnLoadDefaultPerspective)

    EVT_MENU(ID_IMPLANT_LISTING, CMainFrame::OnImplantListing)
    EVT_MENU(ID_ADD_IMPLANT, CMainFrame::OnAddImplant)
    EVT_UPDATE_UI(ID_ADD_IMPLANT, CMainFrame::OnAddImplantUpdateUI)
    EVT_MENU(ID_REMOVE_IMPLANT, CMainFrame::OnRemoveImplant)
    EVT_MENU(ID_REPLACE_IMPLANT, CMainFrame::OnReplaceImplant)
    EVT_MENU(ID_IMPLANT_INFO, CMainFrame::OnImplantInfo)
    EVT_MENU(ID_SHOW_IMPLANTS, CMainFrame::OnShowImplants)
    EVT_UPDATE_UI(ID_SHOW_IMPLANTS, CMainFrame::OnShowImplantsUpdateUI)
    EVT_MENU(ID_SHOW_LABELS, CMainFrame::OnShowLabels)
    EVT_UPDATE_UI(ID_SHOW_LABELS, CMainFrame::OnShowLabelsUpdateUI)

    EVT_MENU(ID_MEASURE_DENSITY, CMainFrame::OnMeasureDensity)
    EVT_UPDATE_UI(ID_MEASURE_DENSITY, CMainFrame::OnMeasurementsUpdateUI)
    EVT_MENU(ID_MEASURE_DISTANCE, CMainFrame::OnMeasureDistance)
    EVT_UPDATE_UI(ID_MEASURE_DISTANCE, CMainFrame::OnMeasurementsUpdateUI)
    EVT_MENU(ID_CLEAR_MEASUREMENTS, CMainFrame::OnClearMeasurements)
    EVT_UPDATE_UI(ID_CLEAR_MEASUREMENTS, CMainFrame::OnClearMeasurementsUpdateUI)

    EVT_MENU(ID_VERIFY_PLANNING, CMainFrame::OnVerifyPlanning)
    EVT_UPDATE_UI(ID_VERIFY_PLANNING, CMainFrame::OnVerifyPlanningUpdateUI)
    EVT_MENU(ID_SAVE_WORKSPACE, CMainFrame::OnSaveWorkspace)
    EVT_UPDATE_UI(ID_SAVE_WORKSPACE, CMainFrame::OnSaveWorkspaceUpdateUI)
    EVT_MENU(ID_LOAD_WORKSPACE, CMainFrame::OnLoadWorkspace)
    EVT_UPDATE_UI(ID_LOAD_WORKSPACE, CMainFrame::OnAlwaysEnabledUpdateUI)
    EVT_MENU(ID_MAKE_SCREENSHOT, CMainFrame::OnMakeScreenshot)
    EVT_UPDATE_UI(ID_MAKE_SCREENSHOT, CMainFrame::OnSkipUpdateUI)

    EVT_MENU(ID_CREATE_SURFACE_MODEL, CMainFrame::OnCreateSurfaceModel)
    EVT_UPDATE_UI(ID_CREATE_SURFACE_MODEL, CMainFrame::OnSkipUpdateUI)
    EVT_MENU(ID_SAVE_STL_MODEL, CMainFrame::OnSaveStlModel)
    EVT_UPDATE_UI(ID_SAVE_STL_MODEL, CMainFrame::OnAlwaysEnabledUpdateUI)
    EVT_MENU(ID_LOAD_STL_MODEL, CMainFrame::OnLoadStlModel)
    EVT_UPDATE_UI(ID_LOAD_STL_MODEL, CMainFrame::OnAlwaysEnabledUpdateUI)
    EVT_MENU(ID_SHOW_SURFACE_MODEL, CMainFrame::OnShowSurfaceModel)
    EVT_UPDATE_UI(ID_SHOW_SURFACE_MODEL, CMainFrame::OnShowSurfaceModelUpdateUI)

    EVT_MENU(ID_ANISOTROPIC_FILTERING, CMainFrame::OnAnisotropicFiltering)
    EVT_UPDATE_UI(ID_ANISOTROPIC_FILTERING, CMainFrame::OnAnisotropicFilteringUpdateUI)
    EVT_MENU(ID_PREFERENCES, CMainFrame::OnPreferences)

    EVT_MENU(ID_SHOW_HELP, CMainFrame::OnShowHelp)
    EVT_UPDATE_UI(ID_SHOW_HELP, CMainFrame::OnShowHelpUpdateUI)
    EVT_MENU(ID_ABOUT, CMainFrame::OnAbout)

    EVT_MENU(ID_TOOL_DENSITY_WINDOW_MODE, CMainFrame::OnToolDensityWindowMode)
    EVT_UPDATE_UI(ID_TOOL_DENSITY_WINDOW_MODE, CMainFrame::OnModeDensityWindowUpdateUI)
    EVT_MENU(ID_TOOL_TRACKBALL_MODE, CMainFrame::OnToolTrackballMode)
    EVT_UPDATE_UI(ID_TOOL_TRACKBALL_MODE, CMainFrame::OnModeTrackballUpdateUI)
    EVT_MENU(ID_TOOL_MANIPULATION_MODE, CMainFrame::OnToolManipulationMode)
    EVT_UPDATE_UI(ID_TOOL_MANIPULATION_MODE, CMainFrame::OnModeManipulationUpdateUI)
    EVT_MENU(ID_TOOL_BEST_FIT, CMainFrame::OnToolBestFit)
    EVT_UPDATE_UI(ID_TOOL_BEST_FIT, CMainFrame::OnToolBestFitUpdateUI)
    EVT_MENU(ID_TOOL_ADD_IMPLANT, CMainFrame::OnAddImplant)
    EVT_UPDATE_UI(ID_TOOL_ADD_IMPLANT, CMainFrame::OnToolAddImplantUpdateUI)
    EVT_MENU(ID_TOOL_REMOVE_IMPLANT, CMainFrame::OnRemoveImplant)
    EVT_UPDATE_UI(ID_TOOL_REMOVE_IMPLANT, CMainFrame::OnToolRemoveImplantUpdateUI)
    EVT_MENU(ID_TOOL_REPLACE_IMPLANT, CMainFrame::OnReplaceImplant)
    EVT_UPDATE_UI(ID_TOOL_REPLACE_IMPLANT, CMainFrame::OnToolReplaceImplantUpdateUI)
    EVT_MENU(ID_TOOL_IMPLANT_INFO, CMainFrame::OnImplantInfo)
    EVT_UPDATE_UI(ID_TOOL_IMPLANT_INFO, CMainFrame::OnToolImplantInfoUpdateUI)
    EVT_MENU(ID_TOOL_SHOW_DENTAL_CURVE, CMainFrame::OnToolShowDentalCurve)
    EVT_UPDATE_UI(ID_TOOL_SHOW_DENTAL_CURVE, CMainFrame::OnToolShowDentalCurveUpdateUI)

    EVT_AUINOTEBOOK_PAGE_CLOSE(ID_PANEL_NOTEBOOK, CMainFrame::OnPanelNotebookPageClose)
    EVT_MENU_RANGE(ID_PLUGIN_COMMANDS, ID_PLUGIN_COMMANDS_LAST, CMainFrame::OnPluginCommand)
    EVT_UPDATE_UI_RANGE(ID_PLUGIN_COMMANDS, ID_PLUGIN_COMMANDS_LAST, CMainFrame::OnPluginUpdateUI)
    EVT_TIMER(ID_REDRAW_TIMER, CMainFrame::OnTimer)
    EVT_ACTIVATE(CMainFrame::OnActivate)
wxEND_EVENT_TABLE()
    // clang-format on

    CMainFrame::CMainFrame(wxWindow* parent, wxWindowID id, const wxString& caption,
                           const wxPoint& pos, const wxSize& size, long style)
    : m_manager(nullptr, PANE_MANAGER_FLAGS),
      m_examination(nullptr),
      m_modelManager(nullptr),
      m_implantManager(nullptr)
{
    // The model entries depend on entries that the examination registers.
    m_examination = new data::CExtendedExamination;
    m_modelManager = new data::CModelManager;
    // Connected to the mode signal right away, so the manager sees every mode change from the
    // start.
    m_implantManager = new data::CImplantManager;
    // Implants can be dragged exactly in the object-manipulation mode.
    m_implantManager->connectModeSignal(scene::CAppMode::getInstance()->modeChangedSignal);
    // Every window pointer is nulled before Create, because the update handlers and view helpers
    // test these pointers for null while the controls are still being built.
    initMembers();
    // Two-step creation: the frame window has to exist before CreateControls adds children to it.
    Create(parent, id, caption, pos, size, style);
    // What the frame opens with counts as saved.
    m_examination->getPlanningChanges().markSaved();
}

// The tear-down runs in order. The timer stops so that no tick draws during tear-down. Then the
// callbacks and signal connections that point at this frame are cut, the pane manager lets go of
// the frame, and the plug-ins are unloaded.
CMainFrame::~CMainFrame()
{
    m_timer.Stop();
    // The 3D canvas outlives this part of the frame and must not report to it.
    if (m_canvas3D) m_canvas3D->getRenderer().setFailureHandler({});
    // These are the connections made at the end of createViews; cutting them keeps update signals
    // from reaching a frame that is being destroyed.
    UpdatePanoramicViewSignal::getInstance()->disconnect(m_panoramicConnection);
    UpdateNormalViewSignal::getInstance()->disconnect(m_normalConnection);
    // The pane manager stops managing the frame before the frame's windows are destroyed.
    m_manager.UnInit();
    // The plug-ins go before the windows they placed and the managers they use.
    plug::CPluginManager::getInstance()->unloadAll();
    m_implantManager.release();
    m_modelManager.release();
    m_examination.release();
}

void CMainFrame::initMembers()
{
    m_mainToolBar = nullptr;
    m_panelsToolBar = nullptr;
    m_viewsToolBar = nullptr;
    m_mouseModeToolBar = nullptr;
    m_implantsToolBar = nullptr;
    m_visibilityToolBar = nullptr;
    m_notebook = nullptr;
    m_densityWindowPanel = nullptr;
    m_orthoSlicesPanel = nullptr;
    m_volumeRenderingPanel = nullptr;
    m_dentalCurvePanel = nullptr;
    m_segmentationPanel = nullptr;
    m_helpPanel = nullptr;
    m_canvas3D = nullptr;
    m_canvasXY = nullptr;
    m_canvasXZ = nullptr;
    m_canvasYZ = nullptr;
    m_canvasPanoramic = nullptr;
    m_canvasNormal = nullptr;
}

// Always returns true; the result of wxFrame::Create is not checked.
bool CMainFrame::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                        const wxPoint& pos, const wxSize& size, long style)
{
    wxFrame::Create(parent, id, caption, pos, size, style);
    CreateControls();
    SetIcon(iconResource(FRAME_ICON));
    Centre(wxBOTH);
    return true;
}

// The order of these steps matters. The manager must manage the frame before any pane is added.
// The notebook and side panels exist before createViews adds the views to the same notebook. The
// volume rendering panel and the 3D renderer both exist before connectVolumeRenderer links them.
// The layout is restored only after every pane it names exists, and finishLayout thaws the
// notebook last.
void CMainFrame::CreateControls()
{
    m_manager.SetManagedWindow(this);
    createMenuBar();
    createStatusBar();
    createToolBars();
    createNotebookAndPanels();
    createViews();
    connectVolumeRenderer();
    createPluginParts();
    restoreLayout();
    finishLayout();
}

bool CMainFrame::ProcessEvent(wxEvent& event) { return wxFrame::ProcessEvent(event); }

// A name outside knownBitmaps gives the null bitmap without disk access. A known name whose file
// is missing or unreadable also gives the null bitmap, after a log note. createMenuBar checks IsOk
// before using the result.
wxBitmap CMainFrame::bitmapResource(const wxString& name)
{
    if (!knownBitmaps().count(name)) return wxNullBitmap;
    const wxImage image = loadPicture(name);
    return image.IsOk() ? wxBitmap(image) : wxNullBitmap;
}

// Only the frame icon is served; any other name gives the null icon. The icon is built by copying
// from a bitmap made from the loaded PNG.
wxIcon CMainFrame::iconResource(const wxString& name)
{
    if (name != FRAME_ICON) return wxNullIcon;
    const wxImage image = loadPicture(name);
    if (!image.IsOk()) return wxNullIcon;
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(image));
    return icon;
}

// Turns the flat list from app::menuLines into menus. A MENU line closes the previous top menu and
// opens a new one, SUBMENU and SUBMENU_END bracket nested submenus kept on a stack, and each item
// goes to the innermost open menu. For example, the lines MENU A, NORMAL x, SUBMENU B, NORMAL y,
// SUBMENU_END give menu A holding x and the submenu B, which holds y.
void CMainFrame::createMenuBar()
{
    using app::SMenuLine;
    auto* bar = new wxMenuBar;
    wxMenu* menu = nullptr;
    const char* title = nullptr;
    // Open submenus with the line that started each.
    std::vector<std::pair<wxMenu*, const SMenuLine*>> open;
    // The innermost open submenu, or the current top menu while no submenu is open.
    const auto target = [&]() { return open.empty() ? menu : open.back().first; };
    // Appends the top menu under construction, if any, with its translated title. It runs when the
    // next MENU line starts and once after the loop.
    const auto appendMenu = [&]()
    {
        if (menu) bar->Append(menu, wxGetTranslation(title));
    };
    for (const SMenuLine& line : app::menuLines())
    {
        switch (line.kind)
        {
            case SMenuLine::MENU:
                appendMenu();
                menu = new wxMenu;
                title = line.label;
                break;
            case SMenuLine::NORMAL:
            case SMenuLine::CHECK:
            {
                wxMenu* m = target();
                const wxItemKind kind =
                    line.kind == SMenuLine::CHECK ? wxITEM_CHECK : wxITEM_NORMAL;
                // Only a non-empty help text goes through translation; an empty one stays empty.
                const wxString help = *line.help ? wxGetTranslation(line.help) : wxString();
                // With a bitmap, the item is built as a wxMenuItem so the bitmap can be set before
                // the item is appended. A picture that fails to load leaves the item without a
                // bitmap, and the item is still added.
                if (line.bitmap)
                {
                    auto* item =
                        new wxMenuItem(m, line.id, wxGetTranslation(line.label), help, kind);
                    const wxBitmap bitmap = bitmapResource(line.bitmap);
                    if (bitmap.IsOk()) item->SetBitmap(bitmap);
                    m->Append(item);
                }
                else
                {
                    m->Append(line.id, wxGetTranslation(line.label), help, kind);
                }
                // Checked after Append, because Check finds the item by its id in the menu.
                if (line.checked) m->Check(line.id, true);
                break;
            }
            case SMenuLine::SEPARATOR:
                target()->AppendSeparator();
                break;
            case SMenuLine::SUBMENU:
                // The SUBMENU line is kept with the new menu, because its id and label are needed
                // when the submenu is closed.
                open.emplace_back(new wxMenu, &line);
                break;
            case SMenuLine::SUBMENU_END:
            {
                // The pair is copied out before pop_back destroys the stack entry. After popping,
                // target() is the enclosing menu, which receives the finished submenu.
                const auto [submenu, start] = open.back();
                open.pop_back();
                target()->Append(start->id, wxGetTranslation(start->label), submenu, wxString());
                break;
            }
        }
    }
    // The last top menu has no MENU line after it, so it is appended here.
    appendMenu();
    SetMenuBar(bar);
}

void CMainFrame::createStatusBar()
{
    auto* bar = new wxStatusBar(this, ID_STATUS_BAR, wxSTB_SIZEGRIP | wxNO_BORDER);
    // Two text fields.
    bar->SetFieldsCount(2);
    SetStatusBar(bar);
}

// Builds the toolbar with the given index in app::toolBars. A tool without a label becomes a
// separator. Tools are check tools when the description asks for it. The bar is then docked as a
// top toolbar pane at layer 10, in the description's row and position.
wxAuiToolBar* CMainFrame::createToolBar(int index)
{
    const app::SToolBar& desc = app::toolBars()[index];
    auto* bar = new wxAuiToolBar(this, desc.id, wxDefaultPosition, wxDefaultSize, wxAUI_TB_GRIPPER);
    // Tool bitmaps are 32 by 32 pixels.
    bar->SetToolBitmapSize(wxSize(32, 32));
    for (const app::STool& tool : desc.tools)
    {
        if (!tool.label)
        {
            bar->AddSeparator();
            continue;
        }
        bar->AddTool(tool.id, wxGetTranslation(tool.label), bitmapResource(tool.bitmap),
                     wxNullBitmap, desc.checkTools ? wxITEM_CHECK : wxITEM_NORMAL,
                     wxGetTranslation(tool.shortHelp), wxString(), nullptr);
    }
    // Realize lays out the added tools; it is called before the bar is handed to the pane manager.
    bar->Realize();
    wxAuiPaneInfo pane;
    pane.Name(desc.pane)
        .ToolbarPane()
        .Top()
        .Layer(10)
        .Row(desc.row)
        .Position(desc.position)
        .CaptionVisible(false)
        .DestroyOnClose(false)
        .Resizable(false)
        .Gripper(true);
    // The close button is only ever turned off here; otherwise the pane keeps its default.
    if (!desc.closeButton) pane.CloseButton(false);
    m_manager.AddPane(bar, pane);
    return bar;
}

// Index i here takes the description at index i of app::toolBars.
void CMainFrame::createToolBars()
{
    m_mainToolBar = createToolBar(0);
    m_panelsToolBar = createToolBar(1);
    m_viewsToolBar = createToolBar(2);
    m_mouseModeToolBar = createToolBar(3);
    m_implantsToolBar = createToolBar(4);
    m_visibilityToolBar = createToolBar(5);
}

namespace
{
// The side panel of a notebook page; an empty panel with its id and size stands in for
// the panels that are not part of the program yet.
wxWindow* makeSidePanel(wxWindow* parent, const SSidePanel& desc, long style)
{
    switch (desc.key)
    {
        case CMainFrame::PAGE_DENSITY_WINDOW:
            return new CDensityWindowPanel(parent, desc.id, wxDefaultPosition, desc.size, style);
        case CMainFrame::PAGE_ORTHO_SLICES:
            return new COrthoSlicesPanel(parent, desc.id, wxDefaultPosition, desc.size, style);
        case CMainFrame::PAGE_DENTAL_CURVE:
            return new CDentalCurvePanel(parent, desc.id, wxDefaultPosition, desc.size, style);
        case CMainFrame::PAGE_VOLUME_RENDERING:
            // Of all the panels, only the volume rendering panel's constructor also takes the
            // translated caption.
            return new CVolumeRenderingPanelv2(parent, desc.id, wxGetTranslation(desc.caption),
                                               wxDefaultPosition, desc.size, style);
        case CMainFrame::PAGE_SEGMENTATION:
            return new CSegmentationPanel(parent, desc.id, wxDefaultPosition, desc.size, style);
        case CMainFrame::PAGE_HELP:
        {
            // The help panel reads the language from the user config again (English when it is
            // absent) and is built for that language.
            int language = app::LANGUAGE_ENGLISH;
            {
                app::CConfigFile config(app::userConfigPath());
                app::readLanguage(language, config.get());
            }
            return new CHelpPanel(parent, desc.id, wxDefaultPosition, desc.size, style,
                                  app::toWxLanguage(language));
        }
        default:
            return new wxPanel(parent, desc.id, wxDefaultPosition, desc.size, style);
    }
}
}  // namespace

void CMainFrame::createNotebookAndPanels()
{
    m_notebook = new CAuiNotebookExt(this, ID_PANEL_NOTEBOOK, wxDefaultPosition, wxDefaultSize,
                                     wxAUI_NB_DEFAULT_STYLE);
    m_manager.AddPane(m_notebook, wxAuiPaneInfo()
                                      .Name("AuiNotebook")
                                      .Center()
                                      .Row(1)
                                      .CaptionVisible(false)
                                      .CloseButton(false)
                                      .DestroyOnClose(false)
                                      .Resizable(true)
                                      .Floatable(false));
    // The layout is applied once with just the notebook pane, before the notebook is frozen and
    // filled.
    m_manager.Update();
    // Thawed at the end of the layout, once every page and the layout are in place.
    m_notebook->Freeze();

    // The full panel style goes to every panel flagged for it in SIDE_PANELS; only the help panel
    // gets tab traversal alone.
    const long panelStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER |
                            wxTAB_TRAVERSAL | wxFULL_REPAINT_ON_RESIZE;
    // members[i] receives the panel made from SIDE_PANELS[i], so this array must keep the order of
    // SIDE_PANELS.
    wxWindow** members[] = {&m_densityWindowPanel, &m_orthoSlicesPanel,  &m_volumeRenderingPanel,
                            &m_dentalCurvePanel,   &m_segmentationPanel, &m_helpPanel};
    for (size_t i = 0; i < std::size(SIDE_PANELS); ++i)
    {
        const SSidePanel& desc = SIDE_PANELS[i];
        wxWindow* panel =
            makeSidePanel(m_notebook, desc, desc.panelStyle ? panelStyle : long(wxTAB_TRAVERSAL));
        // Every panel starts hidden; the page commands and the restored layout show it.
        panel->Hide();
        m_notebook->registerPanel(desc.key, panel, wxGetTranslation(desc.caption));
        *members[i] = panel;
    }
}

// Installs a stroke handler on each of the four OSG views, then one segmentation handler for each
// of those same views.
void CMainFrame::attachStrokeHandlers()
{
    m_canvas3D->addEventHandler(new osgGA::CISScene3DEH(m_canvas3D, m_scene3D.get()));
    m_canvasXY->addEventHandler(new osgGA::CISSceneXYEH(m_canvasXY, m_sceneXY.get()));
    m_canvasXZ->addEventHandler(new osgGA::CISSceneXZEH(m_canvasXZ, m_sceneXZ.get()));
    m_canvasYZ->addEventHandler(new osgGA::CISSceneYZEH(m_canvasYZ, m_sceneYZ.get()));

    // Every view with the ortho slices trains the two classes, not the axial view alone:
    // the handlers share the frame's two samplers, so a run learns from all of them.
    using THandler = seg::CVolumeEMHandler<seg::CVoxelNeighbourhoodSampler>;
    const std::pair<OSGwxCanvas*, scene::CSceneOSG*> views[] = {{m_canvasXY, m_sceneXY.get()},
                                                                {m_canvasXZ, m_sceneXZ.get()},
                                                                {m_canvasYZ, m_sceneYZ.get()},
                                                                {m_canvas3D, m_scene3D.get()}};
    for (const auto& [canvas, scene] : views)
    {
        osg::ref_ptr<THandler> handler = new THandler(canvas, scene, m_samplerA, m_samplerB);
        canvas->addEventHandler(handler.get());
        // The 3D view takes strokes on all three slice geodes, while each slice view takes strokes
        // only on its own. For example, the XZ view gets only the XZ slice geode.
        if (scene == m_scene3D.get() || scene == m_sceneXY.get())
            handler->addDesiredNode(scene->getSliceXY()->getSliceGeode());
        if (scene == m_scene3D.get() || scene == m_sceneXZ.get())
            handler->addDesiredNode(scene->getSliceXZ()->getSliceGeode());
        if (scene == m_scene3D.get() || scene == m_sceneYZ.get())
            handler->addDesiredNode(scene->getSliceYZ()->getSliceGeode());
        handler->setAddToGroup(true);
    }
}

// Creates the six view canvases and their scenes, then ties in the implants, the measurements and
// the stroke handlers. After that it registers the views as notebook pages, prepares the dental
// storage entries, and connects the panoramic and normal-view update signals.
void CMainFrame::createViews()
{
    // Every canvas starts hidden; the restored layout and the view commands show it.
    const auto page = [this](wxWindow* canvas, const SViewPage& desc)
    {
        canvas->Hide();
        m_notebook->registerPanel(desc.key, canvas, wxGetTranslation(desc.caption),
                                  CAuiNotebookExt::VIEW_PAGE);
    };

    // The 3D canvas is made on its own here; the other five are plain ortho canvases made in the
    // loop below.
    m_canvas3D = new CVolumeRendererWindow(m_notebook, VIEW_PAGES[0].id, wxDefaultPosition,
                                           wxDefaultSize, wxSUNKEN_BORDER, wxPanelNameStr);
    m_canvas3D->Hide();
    // The renderer reports on the thread that draws; the box belongs to the GUI thread.
    m_canvas3D->getRenderer().setFailureHandler(
        [this](const std::string& text)
        {
            // CallAfter queues the box for the GUI thread's event loop. The text is captured by
            // value because the caller's string is gone by the time the box runs.
            CallAfter(
                [this, text]
                {
                    gui::messageBox(wxGetTranslation(wxString::FromUTF8(text)),
                                    _("Volume Rendering"), wxOK | wxICON_WARNING, this);
                });
        });
    m_scene3D = new scene::CScene3D(m_canvas3D);
    // The surface models, drawn in the 3D view only; a change of a model repaints it.
    osg::ref_ptr<osg::MatrixTransform> models = new osg::MatrixTransform;
    // Four model entries, each drawn by its own visualizer, which is given the 3D canvas to
    // repaint.
    for (int id : {data::Storage::Model2, data::Storage::Model1, data::Storage::Model3,
                   data::Storage::Model4})
    {
        auto* model = new osg::CAnyModelVisualizer<data::CModel>(id);
        model->setCanvas(m_canvas3D);
        models->addChild(model);
    }
    m_canvas3D->setScene(m_scene3D.get());
    m_scene3D->addNode(models.get(), true);
    // The normal slice standing on the dental curve.
    osg::ref_ptr<scene::CNormal3DSlice> normal3D = new scene::CNormal3DSlice(64, 32);
    normal3D->setCanvas(m_canvas3D);
    m_scene3D->addNode(normal3D.get(), true);
    // The volume rendering draws after the opaque scene, whose depth it uses.
    m_scene3D->setVolumeRenderingNode(
        QsVR::createVolumeRenderingBranch(m_canvas3D, &m_canvas3D->getRenderer()).geode.get());
    scene::attachWidgetOverlay(m_scene3D.get(), m_canvas3D);
    page(m_canvas3D, VIEW_PAGES[0]);

    // flat[i - 1] receives the canvas for VIEW_PAGES[i]: i = 1 is the XY canvas, i = 4 the
    // panoramic canvas and i = 5 the normal canvas.
    OSGwxOrtho2DCanvas** flat[] = {&m_canvasXY, &m_canvasXZ, &m_canvasYZ, &m_canvasPanoramic,
                                   &m_canvasNormal};
    for (size_t i = 1; i < std::size(VIEW_PAGES); ++i)
    {
        auto* canvas =
            new OSGwxOrtho2DCanvas(m_notebook, VIEW_PAGES[i].id, wxDefaultPosition, wxDefaultSize,
                                   wxSUNKEN_BORDER, wxT("OSGwxOrtho2DCanvas"));
        canvas->Hide();
        *flat[i - 1] = canvas;
    }

    // The three slice views: the Up and Down keys (in the trackball mode) step the
    // view's own slice.
    m_sceneXY = new scene::CSceneXY(m_canvasXY);
    m_sceneXZ = new scene::CSceneXZ(m_canvasXZ);
    m_sceneYZ = new scene::CSceneYZ(m_canvasYZ);
    m_canvasXY->getOrthoManipulator()->getStepSignal().connect(m_sceneXY.get(),
                                                               &scene::CSceneXY::stepSlice);
    m_canvasXZ->getOrthoManipulator()->getStepSignal().connect(m_sceneXZ.get(),
                                                               &scene::CSceneXZ::stepSlice);
    m_canvasYZ->getOrthoManipulator()->getStepSignal().connect(m_sceneYZ.get(),
                                                               &scene::CSceneYZ::stepSlice);
    const std::pair<OSGwxOrtho2DCanvas*, scene::CSceneOSG*> slices[] = {
        {m_canvasXY, m_sceneXY.get()},
        {m_canvasXZ, m_sceneXZ.get()},
        {m_canvasYZ, m_sceneYZ.get()}};
    // The dental arch over the axial slice: it makes the default arch from which the
    // panoramic and normal-slice images are cut.
    m_dentalCurve = osg::addDentalCurve(m_canvasXY, m_sceneXY->getXYCenteredGroup());
    for (const auto& [canvas, scene] : slices)
    {
        // Each slice canvas gets its scene first, then returns to its home view, then gets the
        // widget overlay.
        canvas->setScene(scene, true);
        canvas->homeView();
        scene::attachWidgetOverlay(scene, canvas);
    }
    // The panoramic and normal-slice views; their canvases' viewers keep the scenes.
    osg::ref_ptr<scene::CNormalScene> normal = new scene::CNormalScene(m_canvasNormal);
    {
        osg::ref_ptr<scene::CCurvedScene> panoramic = new scene::CCurvedScene(m_canvasPanoramic);
        m_canvasPanoramic->setScene(panoramic.get(), true);
        m_canvasNormal->setScene(normal.get(), true);
        // The normal scene takes its starting state from the storage entries.
        normal->updateFromStorage();
        app::attachNormalImplantView(normal.get(), m_canvasNormal, this);
    }
    // Both arrays are in the order 3D, axial, coronal, sagittal, which attachImplantViews and
    // CMeasurementViews expect.
    app::attachImplantViews({m_scene3D.get(), m_sceneXY.get(), m_sceneXZ.get(), m_sceneYZ.get()},
                            {m_canvas3D, m_canvasXY, m_canvasXZ, m_canvasYZ}, this);
    m_measurementViews.reset(new app::CMeasurementViews(
        {m_scene3D.get(), m_sceneXY.get(), m_sceneXZ.get(), m_sceneYZ.get()},
        {m_canvas3D, m_canvasXY, m_canvasXZ, m_canvasYZ}, normal.get(), m_canvasNormal,
        normal3D.get()));
    // The five flat canvases become notebook pages only now, after their scenes and handlers are
    // attached.
    for (size_t i = 1; i < std::size(VIEW_PAGES); ++i) page(*flat[i - 1], VIEW_PAGES[i]);

    attachStrokeHandlers();

    // What the dental views start from: the slab sampled 3 mm apart, the panoramic slice
    // made, the normal slice following the curve's position.
    {
        // Each block limits the object pointer's life to its one update, so it is gone before the
        // next entry is fetched.
        data::CObjectPtr<data::CDentalCurve> curve(storage().getEntry(data::Storage::DentalCurve));
        curve->setDistance(3.0);
    }
    // The entry is fetched only so that it exists; the result is not kept.
    storage().getEntry(data::Storage::CurvedSlice);
    {
        data::CObjectPtr<data::CNormalSlice> normal(storage().getEntry(data::Storage::NormalSlice));
        normal->setCurveValueIndex(0);
    }

    // The connection handles are kept so the destructor can disconnect them.
    m_panoramicConnection =
        UpdatePanoramicViewSignal::getInstance()->connect(this, &CMainFrame::updatePanoramicView);
    m_normalConnection =
        UpdateNormalViewSignal::getInstance()->connect(this, &CMainFrame::updateNormalSliceView);
}

// The index is a view number in VIEW_PAGES order, from 0 (3D) to 5 (normal); any other value gives
// null. OnTimer walks all six through this function.
OSGwxCanvas* CMainFrame::getViewCanvas(int view) const
{
    const std::array<OSGwxCanvas*, VIEW_COUNT> canvases = {
        m_canvas3D, m_canvasXY, m_canvasXZ, m_canvasYZ, m_canvasPanoramic, m_canvasNormal};
    return view >= 0 && view < VIEW_COUNT ? canvases[view] : nullptr;
}

// Only the 3D view and the three slice views (0 to 3) have a scene here; the panoramic and normal
// views and any out-of-range index give null.
scene::CSceneOSG* CMainFrame::getScene(int view) const
{
    const std::array<scene::CSceneOSG*, 4> scenes = {m_scene3D.get(), m_sceneXY.get(),
                                                     m_sceneXZ.get(), m_sceneYZ.get()};
    return view >= 0 && view < 4 ? scenes[view] : nullptr;
}

// Returns each flat canvas to its home view and repaints it; the 3D canvas is not touched. Null
// canvases are skipped, so before the views exist the call does nothing.
void CMainFrame::refreshCanvases()
{
    for (OSGwxOrtho2DCanvas* canvas :
         {m_canvasPanoramic, m_canvasNormal, m_canvasXY, m_canvasXZ, m_canvasYZ})
    {
        if (!canvas) continue;
        canvas->homeView();
        canvas->Refresh(true);
    }
}

// Slot of the panoramic update signal; the null test covers a call before the canvas exists.
void CMainFrame::updatePanoramicView()
{
    if (!m_canvasPanoramic) return;
    m_canvasPanoramic->homeView();
    m_canvasPanoramic->Refresh(true);
}

void CMainFrame::updateNormalSliceView()
{
    if (!m_canvasNormal) return;
    m_canvasNormal->homeView();
    m_canvasNormal->Refresh(true);
}

// Null until the 3D canvas exists; the update handler and the command that use it test for that.
QsVR::QsVolumeRendering* CMainFrame::volumeRenderer() const
{
    return m_canvas3D ? &m_canvas3D->getRenderer() : nullptr;
}

void CMainFrame::connectVolumeRenderer()
{
    // Nothing is linked when the side panel is not of the volume rendering panel type.
    if (auto* panel = dynamic_cast<CVolumeRenderingPanelv2*>(m_volumeRenderingPanel))
        panel->setRenderer(volumeRenderer());
}

// Starts the redraw timer and homes the 3D view. It then thaws the notebook that was frozen in
// createNotebookAndPanels and applies the final layout.
void CMainFrame::finishLayout()
{
    m_timer.SetOwner(this, ID_REDRAW_TIMER);
    m_timer.Start(REDRAW_PERIOD_MS, wxTIMER_CONTINUOUS);
    m_canvas3D->homeView();
    m_notebook->Thaw();
    m_manager.Update();
}

// ---------------------------------------------------------------------------
// Window events

void CMainFrame::OnClose(wxCloseEvent& event)
{
    // A close that cannot be vetoed skips both questions and destroys the frame at once.
    if (event.CanVeto())
    {
        // Unsaved changes turn the one question into the save question.
        const bool close =
            m_examination->getPlanningChanges().hasChanges()
                ? mayDiscardPlanning(_("Save changes to the planning before closing the program?"))
                : gui::messageBox(_("Do you want to close the program?"), _("Message"),
                                  wxYES_NO | wxICON_WARNING, this) == wxYES;
        if (!close)
        {
            event.Veto();
            return;
        }
    }
    // The timer stops before Destroy so that no tick runs against a frame that is being destroyed.
    m_timer.Stop();
    Destroy();
}

void CMainFrame::OnSize(wxSizeEvent& event) { event.Skip(); }

void CMainFrame::OnIdle(wxIdleEvent& /*event*/) {}

// Does nothing, so the frame background is never erased.
void CMainFrame::OnEraseBackground(wxEraseEvent& /*event*/) {}

void CMainFrame::OnTimer(wxTimerEvent& /*event*/)
{
    // The temporary modes follow the modifier keys even while drawing is held up.
    OSGwxCanvas::pollModifierKeys();
    // Whoever holds the frame lock holds up the drawing of every view; never wait.
    if (!m_frameLock.tryLock()) return;
    // The first frames after a large volume came in rebuild every view and upload the
    // volume rendering's texture. Once a tick's frames have taken its period, the views
    // after them draw at the next tick, so that the window's events run in between.
    const auto start = std::chrono::steady_clock::now();
    const auto period = std::chrono::milliseconds(REDRAW_PERIOD_MS);
    // m_nextView holds the view at which the last tick stopped. It is reset to 0 so that a tick
    // which gets through every view starts the next round at view 0. For example, with six views
    // and first = 4, the order is 4, 5, 0, 1, 2, 3; if time runs out before 0, m_nextView becomes
    // 0 and the next tick starts there.
    const int first = m_nextView;
    m_nextView = 0;
    for (int i = 0; i < VIEW_COUNT; ++i)
    {
        const int view = (first + i) % VIEW_COUNT;
        // The i > 0 test makes each tick draw at least one view, so a single slow view cannot
        // stall the round forever.
        if (i > 0 && std::chrono::steady_clock::now() - start >= period)
        {
            m_nextView = view;
            break;
        }
        // Each canvas draws only when it is on screen and asked for a frame.
        if (OSGwxCanvas* canvas = getViewCanvas(view)) canvas->redrawIfRequested();
    }
    m_frameLock.unlock();
    if (std::chrono::steady_clock::now() - start < period) return;
    // The toolkit paints and runs its idle work only while no event is due, and a tick that
    // outlasted its period is due again at once: the panels are painted now, and the next
    // tick is counted from here.
    for (wxWindow* window : wxTopLevelWindows)
        if (window->IsShown()) window->Update();
    // Restarting counts the next period from now. This is done only while the timer runs, so a
    // timer stopped during the tick stays stopped.
    if (m_timer.IsRunning()) m_timer.Start(REDRAW_PERIOD_MS, wxTIMER_CONTINUOUS);
}

void CMainFrame::OnActivate(wxActivateEvent& event)
{
    // Focus moves between windows in two steps (this one loses it, the next one gains
    // it), so whether the program as a whole lost it is known only afterwards.
    if (!event.GetActive()) CallAfter(&CMainFrame::resetModeIfInactive);
    event.Skip();
}

// Resets the mode only when no shown top-level window of the program is active and no modal dialog
// is showing.
void CMainFrame::resetModeIfInactive()
{
    // A dialog of the program (the volume of interest, say) keeps the mode it set.
    for (wxWindow* window : wxTopLevelWindows)
    {
        auto* top = dynamic_cast<wxTopLevelWindow*>(window);
        if (!top || !top->IsShown()) continue;
        if (top->IsActive()) return;
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (dialog && dialog->IsModal()) return;
    }
    scene::CAppMode::getInstance()->resetMode();
}

void CMainFrame::OnPanelNotebookPageClose(wxAuiNotebookEvent& event)
{
    // The page stays registered and alive; its command brings it back to its place.
    event.Veto();
    // The page being closed. The unsigned cast makes a negative index such as -1 huge, so it fails
    // the test just like an index that is too large.
    const int page = event.GetSelection();
    if (static_cast<unsigned>(page) < m_notebook->GetPageCount())
        m_notebook->hidePage(m_notebook->findPageKey(m_notebook->GetPage(page)));
    m_manager.Update();
}

// ---------------------------------------------------------------------------
// Page and pane toggles

void CMainFrame::togglePage(int key)
{
    // Hides a shown page or shows a hidden one by key, then applies the pane layout again.
    if (m_notebook->isPageShown(key))
        m_notebook->hidePage(key);
    else
        m_notebook->showPage(key);
    m_manager.Update();
}

void CMainFrame::updatePageToggle(wxUpdateUIEvent& event, int key)
{
    // The null test covers update events that come before the notebook is made.
    if (m_notebook) event.Check(m_notebook->isPageShown(key));
}

void CMainFrame::togglePane(const char* name)
{
    wxAuiPaneInfo& pane = m_manager.GetPane(name);
    // Flips the visibility of the pane with that name; Update then applies the change.
    pane.Show(!pane.IsShown());
    m_manager.Update();
}

void CMainFrame::updatePaneToggle(wxUpdateUIEvent& event, const char* name)
{
    event.Check(m_manager.GetPane(name).IsShown());
}

void CMainFrame::checkMode(wxUpdateUIEvent& event, int mode)
{
    // A mode item or tool is checked exactly when its mode is the current one.
    event.Check(scene::CAppMode::getInstance()->current == mode);
}

// Each page has a pair of handlers: the command toggles the page, and the update handler ticks the
// item while the page is shown.
void CMainFrame::OnShowDensityWindowPanel(wxCommandEvent&) { togglePage(PAGE_DENSITY_WINDOW); }
void CMainFrame::OnShowDensityWindowPanelUpdateUI(wxUpdateUIEvent& e)
{
    updatePageToggle(e, PAGE_DENSITY_WINDOW);
}
void CMainFrame::OnShowOrthoSlicesPanel(wxCommandEvent&) { togglePage(PAGE_ORTHO_SLICES); }
void CMainFrame::OnShowOrthoSlicesPanelUpdateUI(wxUpdateUIEvent& e)
{
    updatePageToggle(e, PAGE_ORTHO_SLICES);
}
void CMainFrame::OnShowDentalCurvePanel(wxCommandEvent&) { togglePage(PAGE_DENTAL_CURVE); }
void CMainFrame::OnShowDentalCurvePanelUpdateUI(wxUpdateUIEvent& e)
{
    updatePageToggle(e, PAGE_DENTAL_CURVE);
}
void CMainFrame::OnShowVolumeRenderingPanel(wxCommandEvent&) { togglePage(PAGE_VOLUME_RENDERING); }
void CMainFrame::OnShowVolumeRenderingPanelUpdateUI(wxUpdateUIEvent& e)
{
    updatePageToggle(e, PAGE_VOLUME_RENDERING);
}
void CMainFrame::OnShowSegmentationPanel(wxCommandEvent&) { togglePage(PAGE_SEGMENTATION); }
void CMainFrame::OnShowSegmentationPanelUpdateUI(wxUpdateUIEvent& e)
{
    updatePageToggle(e, PAGE_SEGMENTATION);
}
void CMainFrame::OnShowHelp(wxCommandEvent&) { togglePage(PAGE_HELP); }
void CMainFrame::OnShowHelpUpdateUI(wxUpdateUIEvent& e) { updatePageToggle(e, PAGE_HELP); }
void CMainFrame::OnShow3DView(wxCommandEvent&) { togglePage(PAGE_3D_VIEW); }
void CMainFrame::OnShow3DViewUpdateUI(wxUpdateUIEvent& e) { updatePageToggle(e, PAGE_3D_VIEW); }
void CMainFrame::OnShowAxialView(wxCommandEvent&) { togglePage(PAGE_AXIAL_VIEW); }
void CMainFrame::OnShowAxialViewUpdateUI(wxUpdateUIEvent& e)
{
    updatePageToggle(e, PAGE_AXIAL_VIEW);
}
void CMainFrame::OnShowCoronalView(wxCommandEvent&) { togglePage(PAGE_CORONAL_VIEW); }
void CMainFrame::OnShowCoronalViewUpdateUI(wxUpdateUIEvent& e)
{
    updatePageToggle(e, PAGE_CORONAL_VIEW);
}
void CMainFrame::OnShowSagittalView(wxCommandEvent&) { togglePage(PAGE_SAGITTAL_VIEW); }
void CMainFrame::OnShowSagittalViewUpdateUI(wxUpdateUIEvent& e)
{
    updatePageToggle(e, PAGE_SAGITTAL_VIEW);
}
void CMainFrame::OnShowPanoramicView(wxCommandEvent&) { togglePage(PAGE_PANORAMIC_VIEW); }
void CMainFrame::OnShowPanoramicViewUpdateUI(wxUpdateUIEvent& e)
{
    updatePageToggle(e, PAGE_PANORAMIC_VIEW);
}
void CMainFrame::OnShowNormalSliceView(wxCommandEvent&) { togglePage(PAGE_NORMAL_SLICE_VIEW); }
void CMainFrame::OnShowNormalSliceViewUpdateUI(wxUpdateUIEvent& e)
{
    updatePageToggle(e, PAGE_NORMAL_SLICE_VIEW);
}

// The toolbar toggles address the panes by their index in TOOLBAR_PANES.
void CMainFrame::OnShowMainToolbar(wxCommandEvent&) { togglePane(TOOLBAR_PANES[0]); }
void CMainFrame::OnShowMainToolbarUpdateUI(wxUpdateUIEvent& e)
{
    updatePaneToggle(e, TOOLBAR_PANES[0]);
}
void CMainFrame::OnShowPanelsToolbar(wxCommandEvent&) { togglePane(TOOLBAR_PANES[1]); }
void CMainFrame::OnShowPanelsToolbarUpdateUI(wxUpdateUIEvent& e)
{
    updatePaneToggle(e, TOOLBAR_PANES[1]);
}
void CMainFrame::OnShowViewsToolbar(wxCommandEvent&) { togglePane(TOOLBAR_PANES[2]); }
void CMainFrame::OnShowViewsToolbarUpdateUI(wxUpdateUIEvent& e)
{
    updatePaneToggle(e, TOOLBAR_PANES[2]);
}
void CMainFrame::OnShowMouseModeToolbar(wxCommandEvent&) { togglePane(TOOLBAR_PANES[3]); }
void CMainFrame::OnShowMouseModeToolbarUpdateUI(wxUpdateUIEvent& e)
{
    updatePaneToggle(e, TOOLBAR_PANES[3]);
}
void CMainFrame::OnShowImplantsToolbar(wxCommandEvent&) { togglePane(TOOLBAR_PANES[4]); }
void CMainFrame::OnShowImplantsToolbarUpdateUI(wxUpdateUIEvent& e)
{
    updatePaneToggle(e, TOOLBAR_PANES[4]);
}
void CMainFrame::OnShowVisibilityToolbar(wxCommandEvent&) { togglePane(TOOLBAR_PANES[5]); }
void CMainFrame::OnShowVisibilityToolbarUpdateUI(wxUpdateUIEvent& e)
{
    updatePaneToggle(e, TOOLBAR_PANES[5]);
}

// ---------------------------------------------------------------------------
// Enable and check rules of the commands

void CMainFrame::OnLoadDataUpdateUI(wxUpdateUIEvent& event)
{
    // Asked for its side effect: the stage moves on once an implant is placed.
    planningStage();
    event.Enable(true);
}

void CMainFrame::OnShowDataPropertiesUpdateUI(wxUpdateUIEvent& event)
{
    // For example, a loaded volume of 512 x 512 x 300 enables the item, while any volume that is
    // 64 in both X and Z disables it, whatever its Y size.
    data::CObjectPtr<data::CDensityData> volume(storage().getEntry(data::Storage::PatientData));
    // 64 x any x 64 voxels is the empty volume the entry holds before any load.
    event.Enable(!(volume->getXSize() == 64 && volume->getZSize() == 64));
}

void CMainFrame::OnSendDataUpdateUI(wxUpdateUIEvent& event)
{
    // Needs the sending plug-in loaded and at least one file name recorded by the image loader.
    bool enable = isPluginLoaded("Parcelio");
    if (enable)
    {
        data::CObjectPtr<data::CImageLoaderInfo> info(
            storage().getEntry(data::Storage::ImageLoaderInfo));
        enable = !info->getFileNames().empty();
    }
    event.Enable(enable);
}

void CMainFrame::OnUndoUpdateUI(wxUpdateUIEvent& event)
{
    data::CObjectPtr<data::CUndoManager> undo(storage().getEntry(data::Storage::UndoManager));
    // Enabled only while the undo stack holds at least one step; redo below follows the same rule
    // with its own stack.
    event.Enable(undo->getUndoSize() > 0);
}

void CMainFrame::OnRedoUpdateUI(wxUpdateUIEvent& event)
{
    data::CObjectPtr<data::CUndoManager> undo(storage().getEntry(data::Storage::UndoManager));
    event.Enable(undo->getRedoSize() > 0);
}

void CMainFrame::OnModeTrackballUpdateUI(wxUpdateUIEvent& e)
{
    checkMode(e, scene::CAppMode::MODE_TRACKBALL);
}
void CMainFrame::OnModeManipulationUpdateUI(wxUpdateUIEvent& e)
{
    checkMode(e, scene::CAppMode::MODE_OBJECT_MANIPULATION);
}
void CMainFrame::OnModeDensityWindowUpdateUI(wxUpdateUIEvent& e)
{
    checkMode(e, scene::CAppMode::MODE_DENSITY_WINDOW);
}
void CMainFrame::OnToolBestFitUpdateUI(wxUpdateUIEvent& e)
{
    checkMode(e, scene::CAppMode::COMMAND_BEST_FIT);
}
void CMainFrame::OnToolAddImplantUpdateUI(wxUpdateUIEvent& e)
{
    // Always enabled, in addition to its check state.
    e.Enable(true);
    checkMode(e, scene::CAppMode::MODE_IMPLANT_ADD);
}
void CMainFrame::OnToolRemoveImplantUpdateUI(wxUpdateUIEvent& e)
{
    checkMode(e, scene::CAppMode::MODE_IMPLANT_REMOVE);
}
void CMainFrame::OnToolReplaceImplantUpdateUI(wxUpdateUIEvent& e)
{
    checkMode(e, scene::CAppMode::MODE_IMPLANT_REPLACE);
}
void CMainFrame::OnToolImplantInfoUpdateUI(wxUpdateUIEvent& e)
{
    checkMode(e, scene::CAppMode::MODE_IMPLANT_INFO);
}

void CMainFrame::OnShowAxialSliceUpdateUI(wxUpdateUIEvent& e)
{
    // The visibility items take their check state from query signals, not from the item's own
    // state.
    e.Check(IsSliceXYShownSignal::getInstance()->invoke());
}
void CMainFrame::OnShowCoronalSliceUpdateUI(wxUpdateUIEvent& e)
{
    e.Check(IsSliceXZShownSignal::getInstance()->invoke());
}
void CMainFrame::OnShowSagittalSliceUpdateUI(wxUpdateUIEvent& e)
{
    e.Check(IsSliceYZShownSignal::getInstance()->invoke());
}
void CMainFrame::OnShowNormalSlice3DUpdateUI(wxUpdateUIEvent& e)
{
    e.Check(IsNormalSliceShownSignal::getInstance()->invoke());
}
void CMainFrame::OnEnableVolumeRenderingUpdateUI(wxUpdateUIEvent& e)
{
    // Ticked while the 3D view's renderer is on; there is no renderer without that view.
    const QsVR::QsVolumeRendering* renderer = volumeRenderer();
    e.Check(renderer && renderer->isEnabled());
}
void CMainFrame::OnShowInfoWidgetsUpdateUI(wxUpdateUIEvent& e)
{
    data::CObjectPtr<data::CSceneWidgetParameters> widgets(
        storage().getEntry(data::Storage::SceneWidgetParameters));
    e.Check(widgets->getShowWidgets());
}
void CMainFrame::OnShowImplantsUpdateUI(wxUpdateUIEvent& e)
{
    e.Check(AreImplantsShownSignal::getInstance()->invoke());
}
void CMainFrame::OnShowLabelsUpdateUI(wxUpdateUIEvent& e)
{
    // The item keeps the state the user gave it.
    e.Skip();
}
void CMainFrame::OnAddImplantUpdateUI(wxUpdateUIEvent& e) { e.Enable(true); }
// Verify needs planning stage 2 or later; saving the workspace and anisotropic filtering below
// need stage 1 or later.
void CMainFrame::OnVerifyPlanningUpdateUI(wxUpdateUIEvent& e) { e.Enable(planningStage() > 1); }
void CMainFrame::OnSaveWorkspaceUpdateUI(wxUpdateUIEvent& e) { e.Enable(planningStage() > 0); }
void CMainFrame::OnAnisotropicFilteringUpdateUI(wxUpdateUIEvent& e)
{
    e.Enable(planningStage() > 0);
}
void CMainFrame::OnAlwaysEnabledUpdateUI(wxUpdateUIEvent& e) { e.Enable(true); }
// Skip leaves the item's state to other handlers.
void CMainFrame::OnSkipUpdateUI(wxUpdateUIEvent& e) { e.Skip(); }
void CMainFrame::OnShowSurfaceModelUpdateUI(wxUpdateUIEvent& e)
{
    // Follows only the Model1 entry, the bone model that the user builds.
    e.Check(IsModelShownSignal::getInstance()->invoke(data::Storage::Model1));
}
void CMainFrame::OnToolShowDentalCurveUpdateUI(wxUpdateUIEvent& e)
{
    e.Check(IsDentalCurveShownSignal::getInstance()->invoke());
}

// ---------------------------------------------------------------------------
// Commands

void CMainFrame::OnExit(wxCommandEvent& /*event*/) { Close(false); }

void CMainFrame::OnEnableVolumeRendering(wxCommandEvent&)
{
    // Switching asks the 3D canvas to repaint.
    if (QsVR::QsVolumeRendering* renderer = volumeRenderer())
        renderer->enable(!renderer->isEnabled());
}
void CMainFrame::OnAbout(wxCommandEvent&)
{
    const app::CProductInfo& product = app::CProductInfo::getInstance();
    wxAboutDialogInfo info;
    info.SetName(wxGetTranslation(wxString::FromUTF8(product.name)));
    // The version reads major.minor: major 2 and minor 5 give "2.5".
    info.SetVersion(wxGetTranslation(wxString::Format("%d.%d", product.major, product.minor)));
    info.SetDescription(_("Navigation and implants planning software for dentistry."));
    info.SetCopyright(_("(C) 2026 The Ostrada developers"));
    info.SetWebSite(WEB_SITE);
    info.SetIcon(iconResource(FRAME_ICON));
    gui::aboutBox(info);
}

// ---------------------------------------------------------------------------
// Mouse modes and implant operations

namespace
{
scene::CAppMode* appMode() { return scene::CAppMode::getInstance(); }
}  // namespace

// The menu items keep the mode history (a temporary mode returns to them); the
// toolbar's mode tools overwrite the current mode only.
void CMainFrame::OnMenuModeTrackball(wxCommandEvent&)
{
    appMode()->setMode(scene::CAppMode::MODE_TRACKBALL);
}
void CMainFrame::OnMenuModeManipulation(wxCommandEvent&)
{
    appMode()->setMode(scene::CAppMode::MODE_OBJECT_MANIPULATION);
}
void CMainFrame::OnMenuModeDensityWindow(wxCommandEvent&)
{
    appMode()->setMode(scene::CAppMode::MODE_DENSITY_WINDOW);
}
void CMainFrame::OnToolTrackballMode(wxCommandEvent&)
{
    appMode()->replaceMode(scene::CAppMode::MODE_TRACKBALL);
}
void CMainFrame::OnToolManipulationMode(wxCommandEvent&)
{
    appMode()->replaceMode(scene::CAppMode::MODE_OBJECT_MANIPULATION);
}
void CMainFrame::OnToolDensityWindowMode(wxCommandEvent&)
{
    appMode()->replaceMode(scene::CAppMode::MODE_DENSITY_WINDOW);
}
// Best fit goes through setMode, as the menu items do, so it keeps the mode history.
void CMainFrame::OnToolBestFit(wxCommandEvent&)
{
    appMode()->setMode(scene::CAppMode::COMMAND_BEST_FIT);
}

// Shows the implant chooser. A dialog result of 0 means nothing was chosen: it returns false and
// leaves the manager's current type as it was. Otherwise the chosen type becomes the current type
// and it returns true.
bool CMainFrame::chooseImplantType()
{
    CImplantsDialog dialog(this, CImplantsDialog::ID_IMPLANTS_DIALOG,
                           _("Please, choose an implant... "), wxDefaultPosition, wxSize(520, 400),
                           wxCAPTION | wxTAB_TRAVERSAL | wxCLOSE_BOX | wxSYSTEM_MENU |
                               wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER);
    dialog.fillList();
    if (dialog.ShowModal() == 0) return false;
    // Copied under the manager's own lock.
    m_implantManager->setCurrentImplantType(dialog.getChosenImplant());
    return true;
}

// Add and replace first need a type, so cancelling the chooser leaves the mode unchanged. Remove
// and info need no type.
void CMainFrame::OnAddImplant(wxCommandEvent&)
{
    if (chooseImplantType()) appMode()->setMode(scene::CAppMode::MODE_IMPLANT_ADD);
}
void CMainFrame::OnReplaceImplant(wxCommandEvent&)
{
    if (chooseImplantType()) appMode()->setMode(scene::CAppMode::MODE_IMPLANT_REPLACE);
}
void CMainFrame::OnRemoveImplant(wxCommandEvent&)
{
    appMode()->setMode(scene::CAppMode::MODE_IMPLANT_REMOVE);
}
void CMainFrame::OnImplantInfo(wxCommandEvent&)
{
    appMode()->setMode(scene::CAppMode::MODE_IMPLANT_INFO);
}

void CMainFrame::OnPreferences(wxCommandEvent&)
{
    CPreferencesDialog dialog(this, CPreferencesDialog::ID_PREFERENCES_DIALOG, _("Preferences"),
                              wxDefaultPosition, wxSize(400, 300),
                              wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    // Modal: the call returns only when the dialog closes.
    dialog.ShowModal();
}
