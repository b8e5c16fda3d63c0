#pragma once

#include <wx/panel.h>

class wxCheckBox;
class wxChoice;
class wxRadioButton;
class wxScrollEvent;
class wxSlider;

namespace QsVR
{
class QsVolumeRendering;
}

//! The side panel that drives the 3D view's volume renderer: on and off, rendering
//! mode with its colour tables, quality, window, image and surface adjustments and
//! the cutting plane. It calls the renderer's setters directly and keeps no state of
//! its own: the controls show what the user last chose (only the check box and the
//! quality, which the renderer may lower to fit the graphics card, follow the renderer). Every
//! handler does nothing until the renderer is set.
class CVolumeRenderingPanelv2 : public wxPanel
{
    wxDECLARE_DYNAMIC_CLASS(CVolumeRenderingPanelv2);
    wxDECLARE_EVENT_TABLE();

public:
    enum
    {
        ID_VOLUME_RENDERING_PANEL = 10149,
        ID_ENABLE = 10036,
        ID_MODE_MIP = 10160,
        ID_MODE_SHADED = 10161,
        ID_MODE_XRAY = 10162,
        ID_MODE_SURFACE = 10163,
        ID_LOOKUP_TABLE = 10164,
        ID_QUALITY = 10165,
        ID_WIND_SHIFT = 10166,
        ID_BRIGHTNESS = 10168,
        ID_CONTRAST = 10169,
        ID_SURF_TOLERANCE = 10170,
        ID_SURF_SHARPNESS = 10171,
        ID_WIND_WIDTH = 10172,
        ID_CUTTING_PLANE = 10173
    };

    CVolumeRenderingPanelv2();
    CVolumeRenderingPanelv2(wxWindow* parent, wxWindowID id = ID_VOLUME_RENDERING_PANEL,
                            const wxString& caption = wxEmptyString,
                            const wxPoint& position = wxDefaultPosition,
                            const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL);

    void CreateControls();

    //! The renderer of the 3D view's canvas, which outlives the panel's use of it; null
    //! makes the panel inert.
    void setRenderer(QsVR::QsVolumeRendering* renderer) { m_renderer = renderer; }
    QsVR::QsVolumeRendering* getRenderer() const { return m_renderer; }

    //! The colour table of a preset name as the choice shows it (translated); -1 for
    //! any other text.
    static int lookupTableOf(const wxString& name);

    // The renderer's values of the slider positions.
    struct SPair
    {
        float first;
        float second;
    };
    static SPair windowAdjustment(int width, int shift);
    static SPair imageAdjustment(int brightness, int contrast);
    static SPair surfaceParameters(int tolerance, int sharpness);
    static float cuttingPlaneShift(int position);

    //! A rendering mode with its two colour tables and background.
    struct SPreset;

protected:
    void OnEnableClick(wxCommandEvent& event);
    void OnEnableUpdate(wxUpdateUIEvent& event);
    void OnModeMipSelected(wxCommandEvent& event);
    void OnModeShadedSelected(wxCommandEvent& event);
    void OnModeXRaySelected(wxCommandEvent& event);
    void OnModeSurfaceSelected(wxCommandEvent& event);
    void OnLookupTableSelected(wxCommandEvent& event);
    void OnQualityUpdated(wxCommandEvent& event);
    void OnQualityDragged(wxScrollEvent& event);
    void OnQualityReleased(wxScrollEvent& event);
    void OnQualityUpdate(wxUpdateUIEvent& event);
    void OnWindowAdjustmentUpdated(wxCommandEvent& event);
    void OnImageAdjustmentUpdated(wxCommandEvent& event);
    void OnSurfaceAdjustmentUpdated(wxCommandEvent& event);
    void OnCuttingPlaneUpdated(wxCommandEvent& event);

private:
    void applyPreset(const SPreset& preset);
    wxSlider* addAdjustmentRow(wxWindow* box, wxSizer* sizer, wxWindowID id, const wxString& label,
                               int labelWidth);

    wxCheckBox* m_enable = nullptr;
    wxRadioButton* m_modeMip = nullptr;
    wxRadioButton* m_modeShaded = nullptr;
    wxRadioButton* m_modeXRay = nullptr;
    wxRadioButton* m_modeSurface = nullptr;
    wxChoice* m_lookupTable = nullptr;
    wxSlider* m_quality = nullptr;
    wxSlider* m_windShift = nullptr;
    wxSlider* m_windWidth = nullptr;
    wxSlider* m_brightness = nullptr;
    wxSlider* m_contrast = nullptr;
    wxSlider* m_surfTolerance = nullptr;
    wxSlider* m_surfSharpness = nullptr;
    wxSlider* m_cuttingPlane = nullptr;
    QsVR::QsVolumeRendering* m_renderer = nullptr;
    //! The quality slider's thumb is being dragged (between its track and release events).
    bool m_qualityDragged = false;
};
