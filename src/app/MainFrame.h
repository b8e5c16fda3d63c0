#pragma once

#include "base/SharedPtr.h"
#include "module/Signal.h"
#include "seg/Sampler.h"
#include "system/CriticalSection.h"

#include <osg/Node>
#include <osg/ref_ptr>

#include <memory>
#include <set>

#include <wx/aui/aui.h>
#include <wx/frame.h>
#include <wx/timer.h>

class CAuiNotebookExt;
class CVolumeRendererWindow;
class OSGwxCanvas;
class OSGwxOrtho2DCanvas;
class wxAuiToolBar;

namespace scene
{
class CScene3D;
class CSceneOSG;
class CSceneXY;
class CSceneXZ;
class CSceneYZ;
}  // namespace scene

namespace app
{
class CMeasurementViews;
}  // namespace app

namespace data
{
class CExtendedExamination;
class CModelManager;
class CImplantManager;
}  // namespace data

namespace QsVR
{
class QsVolumeRendering;
}

namespace plug
{
class CPluginGUI;
class CPluginPanel;
}  // namespace plug

//! The application's main window: menus, status bar, six toolbars and the panel
//! notebook that holds the side panels and the six views, laid out by a pane manager;
//! owns the documents of the open case, the 40 ms redraw timer and the frame lock.
class CMainFrame : public wxFrame
{
public:
    enum
    {
        ID_REDRAW_TIMER = 1,
        ID_MAIN_FRAME = 10000,
        ID_LOAD_VLM = 10001,
        ID_MENU_3D_SCENE = 10002,
        ID_ABOUT = 10003,
        ID_EXIT = 10004,
        ID_SHOW_DENSITY_WINDOW_PANEL = 10005,
        ID_SHOW_3D_VIEW = 10007,
        ID_IMPORT_DICOM = 10008,
        ID_SAVE_USER_PERSPECTIVE = 10009,
        ID_LOAD_DEFAULT_PERSPECTIVE = 10010,
        ID_LOAD_USER_PERSPECTIVE = 10011,
        ID_SAVE_STL_MODEL = 10013,
        ID_LOAD_STL_MODEL = 10014,
        ID_SHOW_AXIAL_VIEW = 10015,
        ID_SHOW_LABELS = 10017,
        ID_PREFERENCES = 10018,
        ID_SHOW_ORTHO_SLICES_PANEL = 10019,
        ID_SEND_DATA = 10029,
        ID_SHOW_INFO_WIDGETS = 10030,
        ID_MOUSE_MODE_TOOLBAR = 10032,
        ID_SHOW_VOLUME_RENDERING_PANEL = 10034,
        ID_VERIFY_PLANNING = 10035,
        ID_SHOW_DENTAL_CURVE_PANEL = 10038,
        ID_SHOW_PANELS_TOOLBAR = 10039,
        ID_PANELS_TOOLBAR = 10040,
        ID_SHOW_CORONAL_VIEW = 10041,
        ID_SHOW_SAGITTAL_VIEW = 10042,
        ID_TOOL_DENSITY_WINDOW_MODE = 10043,
        ID_TOOL_TRACKBALL_MODE = 10044,
        ID_TOOL_MANIPULATION_MODE = 10045,
        ID_SHOW_MOUSE_MODE_TOOLBAR = 10046,
        ID_ENABLE_VOLUME_RENDERING = 10047,
        ID_SHOW_HELP = 10049,
        ID_TOOL_ADD_IMPLANT = 10056,
        ID_ADD_IMPLANT = 10058,
        ID_SAVE_VLM = 10062,
        ID_ANISOTROPIC_FILTERING = 10063,
        ID_TOOL_REMOVE_IMPLANT = 10065,
        ID_TOOL_REPLACE_IMPLANT = 10066,
        ID_TOOL_IMPLANT_INFO = 10067,
        ID_IMPLANTS_TOOLBAR = 10068,
        ID_SHOW_IMPLANTS_TOOLBAR = 10069,
        ID_REMOVE_IMPLANT = 10070,
        ID_REPLACE_IMPLANT = 10071,
        ID_IMPLANT_INFO = 10072,
        ID_MENU_CONTROL_PANELS = 10073,
        ID_MENU_VIEWS = 10074,
        ID_MENU_TOOLBARS = 10075,
        ID_CREATE_SURFACE_MODEL = 10076,
        ID_TOOL_SHOW_DENTAL_CURVE = 10078,
        ID_SHOW_IMPLANTS = 10079,
        ID_SHOW_SAGITTAL_SLICE = 10082,
        ID_SHOW_CORONAL_SLICE = 10083,
        ID_UNDO = 10084,
        ID_SHOW_AXIAL_SLICE = 10085,
        ID_REDO = 10086,
        ID_MENU_MODE_TRACKBALL = 10087,
        ID_MENU_MODE_MANIPULATION = 10088,
        ID_MENU_MODE_DENSITY_WINDOW = 10089,
        ID_MENU_SWITCH_MOUSE_MODE = 10090,
        ID_SHOW_SEGMENTATION_PANEL = 10092,
        ID_VIEWS_TOOLBAR = 10093,
        ID_SHOW_VIEWS_TOOLBAR = 10094,
        ID_MEASURE_DENSITY = 10096,
        ID_MEASURE_DISTANCE = 10097,
        ID_CLEAR_MEASUREMENTS = 10098,
        ID_TOOL_BEST_FIT = 10102,
        ID_SHOW_NORMAL_SLICE_3D = 10105,
        ID_SAVE_WORKSPACE = 10108,
        ID_LOAD_WORKSPACE = 10109,
        ID_IMPLANT_LISTING = 10114,
        ID_STATUS_BAR = 10116,
        ID_SHOW_DATA_PROPERTIES = 10123,
        ID_MAIN_TOOLBAR = 10147,
        ID_PANEL_NOTEBOOK = 10167,
        ID_SHOW_MAIN_TOOLBAR = 10238,
        ID_SHOW_PANORAMIC_VIEW = 10241,
        ID_SHOW_NORMAL_SLICE_VIEW = 10242,
        ID_SHOW_SURFACE_MODEL = 10278,
        ID_MAKE_SCREENSHOT = 10329,
        ID_VISIBILITY_TOOLBAR = 10903,
        ID_SHOW_VISIBILITY_TOOLBAR = 10904,
        ID_PLUGIN_COMMANDS = 24000,
        ID_PLUGIN_COMMANDS_LAST = 25000,
    };

    //! Page keys of the panel notebook.
    enum
    {
        PAGE_DENSITY_WINDOW = 1,
        PAGE_ORTHO_SLICES = 2,
        PAGE_VOLUME_RENDERING = 3,
        PAGE_DENTAL_CURVE = 4,
        PAGE_HELP = 5,
        PAGE_SEGMENTATION = 7,
        PAGE_3D_VIEW = 101,
        PAGE_AXIAL_VIEW = 102,
        PAGE_CORONAL_VIEW = 103,
        PAGE_SAGITTAL_VIEW = 104,
        PAGE_PANORAMIC_VIEW = 106,
        PAGE_NORMAL_SLICE_VIEW = 107,
    };

    //! Builds the whole frame; the documents are made first, so an exception of theirs
    //! leaves no window behind.
    CMainFrame(wxWindow* parent, wxWindowID id, const wxString& caption,
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(640, 300),
               long style = wxDEFAULT_FRAME_STYLE);
    ~CMainFrame() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                const wxSize& size, long style);

    bool ProcessEvent(wxEvent& event) override;

    //! The bitmap of one of the program's known menu and tool pictures under "icons/";
    //! any other name gives the null bitmap without touching the disk.
    static wxBitmap bitmapResource(const wxString& name);
    //! The frame icon "icons/quellon.png"; any other name gives the null icon.
    static wxIcon iconResource(const wxString& name);

    wxAuiManager& getPaneManager() { return m_manager; }
    CAuiNotebookExt* getNotebook() const { return m_notebook; }
    wxTimer& getRedrawTimer() { return m_timer; }
    tvk::sys::CCriticalSection& getFrameLock() { return m_frameLock; }
    data::CImplantManager* getImplantManager() const { return m_implantManager.get(); }

    //! The six view canvases in member order: 3D, axial, coronal, sagittal, panoramic,
    //! normal slice.
    static constexpr int VIEW_COUNT = 6;
    OSGwxCanvas* getViewCanvas(int view) const;
    CVolumeRendererWindow* get3DCanvas() const { return m_canvas3D; }
    //! The scenes of the 3D, axial, coronal and sagittal views, in that order.
    scene::CSceneOSG* getScene(int view) const;
    //! The measurement handlers of the views (null before the views are made).
    app::CMeasurementViews* getMeasurementViews() const { return m_measurementViews.get(); }

    //! After a successful load: the 2D views (not the 3D one) return to their home
    //! view and are drawn again.
    void refreshCanvases();
    //! Re-home the panoramic or the normal-slice view and draw it again (global signals).
    void updatePanoramicView();
    void updateNormalSliceView();

    //! Names of the six toolbar panes, in member order.
    static const char* const TOOLBAR_PANES[6];

private:
    void initMembers();
    void CreateControls();

    // Stages of CreateControls.
    void createMenuBar();
    void createStatusBar();
    void createToolBars();
    void createNotebookAndPanels();
    void createViews();
    //! Strokes on the slices: drawn and handed on in the stroke drawing mode, training
    //! the tissue segmentation in the segmentation stroke mode.
    void attachStrokeHandlers();
    void createPluginParts();
    //! Registers a plug-in's panel as a hidden notebook page; false, with a log line,
    //! when its window id is another page's.
    bool placePluginPanel(plug::CPluginPanel* panel, const wxString& plugin);
    //! The plug-in's panel once it is a registered page: a panel made only after
    //! start-up is placed on first sight. Null when there is none or it was left out.
    plug::CPluginPanel* pluginPanel(plug::CPluginGUI* gui, const wxString& plugin);
    //! The 3D view canvas's renderer; null while that view is not a renderer window.
    QsVR::QsVolumeRendering* volumeRenderer() const;
    //! Gives the volume rendering panel the 3D view's renderer.
    void connectVolumeRenderer();
    void restoreLayout();
    void finishLayout();

    wxAuiToolBar* createToolBar(int toolbar);
    void togglePage(int key);
    void updatePageToggle(wxUpdateUIEvent& event, int key);
    void togglePane(const char* name);
    void updatePaneToggle(wxUpdateUIEvent& event, const char* name);
    //! Whether a plug-in of that name is loaded.
    bool isPluginLoaded(const wxString& name) const;
    //! The mouse-mode check rule shared by menu items and tools.
    static void checkMode(wxUpdateUIEvent& event, int mode);

    // Window events.
    void OnClose(wxCloseEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnActivate(wxActivateEvent& event);
    void resetModeIfInactive();
    void OnPanelNotebookPageClose(wxAuiNotebookEvent& event);

    //! Asks every view for a redraw after the tasks changed the data.
    void refreshViews();
    //! Before an action that would discard a planning with unsaved changes: asks the
    //! question (Save, Discard, Cancel). True when the action may go on: nothing unsaved,
    //! Discard, or a Save that wrote the file.
    bool mayDiscardPlanning(const wxString& question);
    //! Save Workspace; on success the title names the file and the planning counts as saved.
    bool saveWorkspace();

    // Archive.
    void OnImportDicom(wxCommandEvent& event);
    void OnLoadVlm(wxCommandEvent& event);
    void OnLoadDataUpdateUI(wxUpdateUIEvent& event);
    void OnSaveVlm(wxCommandEvent& event);
    void OnShowDataProperties(wxCommandEvent& event);
    void OnShowDataPropertiesUpdateUI(wxUpdateUIEvent& event);
    void OnSendData(wxCommandEvent& event);
    void OnSendDataUpdateUI(wxUpdateUIEvent& event);
    void OnExit(wxCommandEvent& event);

    // Edit.
    void OnUndo(wxCommandEvent& event);
    void OnUndoUpdateUI(wxUpdateUIEvent& event);
    void OnRedo(wxCommandEvent& event);
    void OnRedoUpdateUI(wxUpdateUIEvent& event);
    void OnMenuModeTrackball(wxCommandEvent& event);
    void OnMenuModeManipulation(wxCommandEvent& event);
    void OnMenuModeDensityWindow(wxCommandEvent& event);
    void OnModeTrackballUpdateUI(wxUpdateUIEvent& event);
    void OnModeManipulationUpdateUI(wxUpdateUIEvent& event);
    void OnModeDensityWindowUpdateUI(wxUpdateUIEvent& event);

    // View: panels, views and toolbars.
    void OnShowDensityWindowPanel(wxCommandEvent& event);
    void OnShowDensityWindowPanelUpdateUI(wxUpdateUIEvent& event);
    void OnShowOrthoSlicesPanel(wxCommandEvent& event);
    void OnShowOrthoSlicesPanelUpdateUI(wxUpdateUIEvent& event);
    void OnShowDentalCurvePanel(wxCommandEvent& event);
    void OnShowDentalCurvePanelUpdateUI(wxUpdateUIEvent& event);
    void OnShowVolumeRenderingPanel(wxCommandEvent& event);
    void OnShowVolumeRenderingPanelUpdateUI(wxUpdateUIEvent& event);
    void OnShowSegmentationPanel(wxCommandEvent& event);
    void OnShowSegmentationPanelUpdateUI(wxUpdateUIEvent& event);
    void OnShow3DView(wxCommandEvent& event);
    void OnShow3DViewUpdateUI(wxUpdateUIEvent& event);
    void OnShowAxialView(wxCommandEvent& event);
    void OnShowAxialViewUpdateUI(wxUpdateUIEvent& event);
    void OnShowCoronalView(wxCommandEvent& event);
    void OnShowCoronalViewUpdateUI(wxUpdateUIEvent& event);
    void OnShowSagittalView(wxCommandEvent& event);
    void OnShowSagittalViewUpdateUI(wxUpdateUIEvent& event);
    void OnShowPanoramicView(wxCommandEvent& event);
    void OnShowPanoramicViewUpdateUI(wxUpdateUIEvent& event);
    void OnShowNormalSliceView(wxCommandEvent& event);
    void OnShowNormalSliceViewUpdateUI(wxUpdateUIEvent& event);
    void OnShowMainToolbar(wxCommandEvent& event);
    void OnShowMainToolbarUpdateUI(wxUpdateUIEvent& event);
    void OnShowPanelsToolbar(wxCommandEvent& event);
    void OnShowPanelsToolbarUpdateUI(wxUpdateUIEvent& event);
    void OnShowViewsToolbar(wxCommandEvent& event);
    void OnShowViewsToolbarUpdateUI(wxUpdateUIEvent& event);
    void OnShowMouseModeToolbar(wxCommandEvent& event);
    void OnShowMouseModeToolbarUpdateUI(wxUpdateUIEvent& event);
    void OnShowImplantsToolbar(wxCommandEvent& event);
    void OnShowImplantsToolbarUpdateUI(wxUpdateUIEvent& event);
    void OnShowVisibilityToolbar(wxCommandEvent& event);
    void OnShowVisibilityToolbarUpdateUI(wxUpdateUIEvent& event);

    // View: 3D scene, widgets and layouts.
    void OnShowAxialSlice(wxCommandEvent& event);
    void OnShowAxialSliceUpdateUI(wxUpdateUIEvent& event);
    void OnShowCoronalSlice(wxCommandEvent& event);
    void OnShowCoronalSliceUpdateUI(wxUpdateUIEvent& event);
    void OnShowSagittalSlice(wxCommandEvent& event);
    void OnShowSagittalSliceUpdateUI(wxUpdateUIEvent& event);
    void OnShowNormalSlice3D(wxCommandEvent& event);
    void OnShowNormalSlice3DUpdateUI(wxUpdateUIEvent& event);
    void OnEnableVolumeRendering(wxCommandEvent& event);
    void OnEnableVolumeRenderingUpdateUI(wxUpdateUIEvent& event);
    void OnShowInfoWidgets(wxCommandEvent& event);
    void OnShowInfoWidgetsUpdateUI(wxUpdateUIEvent& event);
    void OnLoadUserPerspective(wxCommandEvent& event);
    void OnSaveUserPerspective(wxCommandEvent& event);
    void OnLoadDefaultPerspective(wxCommandEvent& event);

    // Implants.
    void OnImplantListing(wxCommandEvent& event);
    void OnAddImplant(wxCommandEvent& event);
    void OnAddImplantUpdateUI(wxUpdateUIEvent& event);
    void OnRemoveImplant(wxCommandEvent& event);
    void OnReplaceImplant(wxCommandEvent& event);
    void OnImplantInfo(wxCommandEvent& event);
    void OnShowImplants(wxCommandEvent& event);
    void OnShowImplantsUpdateUI(wxUpdateUIEvent& event);
    void OnShowLabels(wxCommandEvent& event);
    void OnShowLabelsUpdateUI(wxUpdateUIEvent& event);

    // Measurements.
    void OnMeasureDensity(wxCommandEvent& event);
    void OnMeasureDistance(wxCommandEvent& event);
    void OnClearMeasurements(wxCommandEvent& event);
    void OnMeasurementsUpdateUI(wxUpdateUIEvent& event);
    void OnClearMeasurementsUpdateUI(wxUpdateUIEvent& event);

    // Planning.
    void OnVerifyPlanning(wxCommandEvent& event);
    void OnVerifyPlanningUpdateUI(wxUpdateUIEvent& event);
    void OnSaveWorkspace(wxCommandEvent& event);
    void OnSaveWorkspaceUpdateUI(wxUpdateUIEvent& event);
    void OnLoadWorkspace(wxCommandEvent& event);
    void OnAlwaysEnabledUpdateUI(wxUpdateUIEvent& event);
    void OnMakeScreenshot(wxCommandEvent& event);
    void OnSkipUpdateUI(wxUpdateUIEvent& event);

    // Models.
    void OnCreateSurfaceModel(wxCommandEvent& event);
    void OnSaveStlModel(wxCommandEvent& event);
    void OnLoadStlModel(wxCommandEvent& event);
    void OnShowSurfaceModel(wxCommandEvent& event);
    void OnShowSurfaceModelUpdateUI(wxUpdateUIEvent& event);

    // Tools and Help.
    void OnAnisotropicFiltering(wxCommandEvent& event);
    void OnAnisotropicFilteringUpdateUI(wxUpdateUIEvent& event);
    void OnPreferences(wxCommandEvent& event);
    void OnShowHelp(wxCommandEvent& event);
    void OnShowHelpUpdateUI(wxUpdateUIEvent& event);
    void OnAbout(wxCommandEvent& event);

    // Toolbar-only commands.
    void OnToolDensityWindowMode(wxCommandEvent& event);
    void OnToolTrackballMode(wxCommandEvent& event);
    void OnToolManipulationMode(wxCommandEvent& event);
    void OnToolBestFit(wxCommandEvent& event);
    void OnToolBestFitUpdateUI(wxUpdateUIEvent& event);
    void OnToolAddImplantUpdateUI(wxUpdateUIEvent& event);
    void OnToolRemoveImplantUpdateUI(wxUpdateUIEvent& event);
    void OnToolReplaceImplantUpdateUI(wxUpdateUIEvent& event);
    void OnToolImplantInfoUpdateUI(wxUpdateUIEvent& event);
    void OnToolShowDentalCurve(wxCommandEvent& event);
    void OnToolShowDentalCurveUpdateUI(wxUpdateUIEvent& event);
    //! The implant catalogue dialog; true when a type was chosen and stored.
    bool chooseImplantType();

    // Plug-in command range.
    void OnPluginCommand(wxCommandEvent& event);
    void OnPluginUpdateUI(wxUpdateUIEvent& event);

    wxAuiManager m_manager;
    wxAuiToolBar* m_mainToolBar;
    wxAuiToolBar* m_panelsToolBar;
    wxAuiToolBar* m_viewsToolBar;
    wxAuiToolBar* m_mouseModeToolBar;
    wxAuiToolBar* m_implantsToolBar;
    wxAuiToolBar* m_visibilityToolBar;
    CAuiNotebookExt* m_notebook;
    // Side panels; each page holds a placeholder until its panel class exists.
    wxWindow* m_densityWindowPanel;
    wxWindow* m_orthoSlicesPanel;
    wxWindow* m_volumeRenderingPanel;
    wxWindow* m_dentalCurvePanel;
    wxWindow* m_segmentationPanel;
    wxWindow* m_helpPanel;
    // View pages: the 3D, axial, coronal, sagittal, panoramic and normal-slice canvases;
    // the notebook owns the windows.
    // Hiding the curve takes it out of its parent: the frame keeps it alive.
    osg::ref_ptr<osg::Node> m_dentalCurve;
    CVolumeRendererWindow* m_canvas3D;
    OSGwxOrtho2DCanvas* m_canvasXY;
    OSGwxOrtho2DCanvas* m_canvasXZ;
    OSGwxOrtho2DCanvas* m_canvasYZ;
    OSGwxOrtho2DCanvas* m_canvasPanoramic;
    OSGwxOrtho2DCanvas* m_canvasNormal;
    osg::ref_ptr<scene::CScene3D> m_scene3D;
    osg::ref_ptr<scene::CSceneXY> m_sceneXY;
    osg::ref_ptr<scene::CSceneXZ> m_sceneXZ;
    osg::ref_ptr<scene::CSceneYZ> m_sceneYZ;
    tvk::base::CSharedPtr<data::CExtendedExamination> m_examination;
    tvk::base::CSharedPtr<data::CModelManager> m_modelManager;
    tvk::base::CSharedPtr<data::CImplantManager> m_implantManager;
    wxTimer m_timer;
    tvk::sys::CCriticalSection m_frameLock;
    //! The view the next redraw tick starts with: one that ran out of time leaves the views
    //! after its last frame to the next.
    int m_nextView = 0;
    // Global-signal connections of the panoramic and normal-slice views, undone with
    // the frame (test processes build several frames).
    tvk::mod::CSignalConnection m_panoramicConnection;
    tvk::mod::CSignalConnection m_normalConnection;
    // The training sets of the two tissue classes, shared by the segmentation stroke
    // handlers of the views and kept for as long as the frame.
    tvk::base::CSharedPtr<seg::CVoxelNeighbourhoodSampler> m_samplerA;
    tvk::base::CSharedPtr<seg::CVoxelNeighbourhoodSampler> m_samplerB;
    // Distances and densities measured in the views.
    std::unique_ptr<app::CMeasurementViews> m_measurementViews;
    // Plug-in panels that could not become pages; asked for at every idle, told once.
    std::set<const wxWindow*> m_unplacedPanels;

    wxDECLARE_CLASS(CMainFrame);
    wxDECLARE_EVENT_TABLE();
};
