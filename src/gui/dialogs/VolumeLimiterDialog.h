#pragma once

#include "base/SharedPtr.h"
#include "data/volume/DensityData.h"
#include "data/slices/OrthoSlice.h"
#include "system/CriticalSection.h"

#include <osg/ref_ptr>

#include <wx/dialog.h>
#include <wx/timer.h>

#include <array>
#include <functional>
#include <vector>

class OSGwxOrtho2DCanvas;
class wxChoice;
class wxTextCtrl;

namespace scene
{
class CLimiterSceneOSG;
class CLimiterXY;
class CLimiterXZ;
class CLimiterYZ;
}  // namespace scene

//! The import's choice of the volume of interest: three projections of the whole volume
//! (mean "RTG" or maximum "MIP" along the viewing axis), each with draggable limit lines,
//! and six read-only fields with the box in voxel indices. Apply ends with 1, Cancel and
//! the close box with 0; the limits stay readable either way.
class CVolumeLimiterDialog : public wxDialog
{
    wxDECLARE_DYNAMIC_CLASS(CVolumeLimiterDialog);
    wxDECLARE_EVENT_TABLE();

public:
    enum
    {
        ID_REDRAW_TIMER = 1,
        ID_LIMITER_DIALOG = 10500,
        ID_APPLY = 10502,
        ID_CANCEL = 10503,
        ID_CANVAS_XY = 10505,
        ID_CANVAS_XZ = 10506,
        ID_CANVAS_YZ = 10507,
        ID_IMAGING_MODE = 10508,
        ID_MIN_X = 10510,
        ID_MAX_X = 10511,
        ID_MIN_Y = 10512,
        ID_MAX_Y = 10513,
        ID_MIN_Z = 10514,
        ID_MAX_Z = 10515,
        ID_BEST_FIT = 10533
    };

    //! First and second X, Y and Z, voxel indices; each pair in the order it was set.
    using tLimits = std::array<int, 6>;

    static constexpr long DEFAULT_STYLE = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX |
                                          wxMAXIMIZE_BOX | wxRESIZE_BORDER | wxTAB_TRAVERSAL;

    CVolumeLimiterDialog();
    CVolumeLimiterDialog(wxWindow* parent, wxWindowID id = ID_LIMITER_DIALOG,
                         const wxString& title = wxEmptyString,
                         const wxPoint& position = wxDefaultPosition,
                         const wxSize& size = wxSize(600, 600), long style = DEFAULT_STYLE);
    //! Puts the mouse mode back to the trackball and removes the signal connections.
    ~CVolumeLimiterDialog() override;

    bool Create(wxWindow* parent, wxWindowID id = ID_LIMITER_DIALOG,
                const wxString& title = wxEmptyString, const wxPoint& position = wxDefaultPosition,
                const wxSize& size = wxSize(600, 600), long style = DEFAULT_STYLE);
    void CreateControls();

    //! Shows the volume's projections; with reset the limits become the whole volume.
    //! A null volume only lets the previous one go.
    void setVolume(data::CDensityData* volume, bool reset);
    //! Sets the six limits (each pair ascending) in the scenes and the fields.
    void setLimits(int minX, int maxX, int minY, int maxY, int minZ, int maxZ);
    tLimits getLimits() const { return m_limits; }

    OSGwxOrtho2DCanvas* getCanvas(int axis) const { return m_canvases[axis]; }
    //! The scene of the XY (0), XZ (1) or YZ (2) view.
    scene::CLimiterSceneOSG* getScene(int view) const;
    wxChoice* getImagingModeChoice() const { return m_mode; }
    wxTextCtrl* getField(int limit) const { return m_fields[limit]; }

    //! "icons/magnifier.png", "icons/tick.png" and "icons/delete.png".
    static wxBitmap GetBitmapResource(const wxString& name);

private:
    void Init();
    void project(bool maximum);
    void onLimit(int limit, int value);
    void showAxis(int axis);
    void closeWith(int result);
    void disconnectSignals();

    void OnCharHook(wxKeyEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnDestroy(wxWindowDestroyEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnImagingModeSelected(wxCommandEvent& event);
    void OnBestFit(wxCommandEvent& event);
    void OnApply(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);

    //! XY, XZ and YZ views; null after Apply or Cancel.
    OSGwxOrtho2DCanvas* m_canvases[3] = {nullptr, nullptr, nullptr};
    wxChoice* m_mode = nullptr;
    wxTextCtrl* m_fields[6] = {};
    tvk::base::CSharedPtr<data::CDensityData> m_volume;
    osg::ref_ptr<scene::CLimiterXY> m_sceneXY;
    osg::ref_ptr<scene::CLimiterXZ> m_sceneXZ;
    osg::ref_ptr<scene::CLimiterYZ> m_sceneYZ;
    tLimits m_limits{0, 0, 0, 0, 0, 0};
    tvk::base::CSharedPtr<data::COrthoSliceXY> m_sliceXY;
    tvk::base::CSharedPtr<data::COrthoSliceXZ> m_sliceXZ;
    tvk::base::CSharedPtr<data::COrthoSliceYZ> m_sliceYZ;
    std::vector<std::function<void()>> m_disconnects;
    wxTimer m_timer;
    tvk::sys::CCriticalSection m_lock;
};
