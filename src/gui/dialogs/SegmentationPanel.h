#pragma once

#include "module/Signal.h"

#include <wx/panel.h>

class wxSlider;
class wxCheckBox;
class wxColourPickerCtrl;
class wxColourPickerEvent;
class wxBoxSizer;
class wxToggleButton;

//! The side panel of the density band: two thresholds T1 (low) and T2 (high) and a
//! colour. With "Apply Thresholds" checked it sends a band colouring on the global
//! colouring signal and the slices show the band; unchecked it sends no colouring. The
//! bone-model command reads the same two sliders by their window ids. A threshold can be
//! picked from the data: the density under the next click on a slice.
class CSegmentationPanel : public wxPanel
{
    wxDECLARE_DYNAMIC_CLASS(CSegmentationPanel);
    wxDECLARE_EVENT_TABLE();

public:
    enum
    {
        ID_SEGMENTATION_PANEL = 10900,
        ID_T1_SLIDER = 10783,
        ID_T2_SLIDER = 10784,
        ID_APPLY_THRESHOLDS = 10785,
        ID_T1_PREV = 10786,
        ID_T1_NEXT = 10787,
        ID_T2_PREV = 10788,
        ID_T2_NEXT = 10789,
        ID_FIND_BONES = 10790,
        ID_FIND_SOFT_TISSUES = 10791,
        ID_PICK_T1 = 10792,
        ID_PICK_T2 = 10793,
        ID_COLOUR = 9050,
        ID_DRAW_STROKES = 10794,
    };
    static constexpr int THRESHOLD_MIN = -1500;
    static constexpr int THRESHOLD_MAX = 7000;
    static constexpr int START_T1 = 500;
    static constexpr int START_T2 = 2000;
    //! The band is always drawn half transparent, whatever alpha the picker holds.
    static constexpr unsigned char BAND_ALPHA = 128;

    CSegmentationPanel();
    ~CSegmentationPanel() override;
    CSegmentationPanel(wxWindow* parent, wxWindowID id = ID_SEGMENTATION_PANEL,
                       const wxPoint& position = wxDefaultPosition,
                       const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL);

    bool Create(wxWindow* parent, wxWindowID id = ID_SEGMENTATION_PANEL,
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxTAB_TRAVERSAL);
    void CreateControls();

    //! Sends the band T1..T2 in the picker's colour.
    void applyThresholds();

    //! The density at the picked voxel becomes the threshold.
    void onPickedT1(float x, float y, float z, int phase);
    void onPickedT2(float x, float y, float z, int phase);

    //! Keeps the stroke button down exactly while the program is in the stroke mode.
    void onModeChanged(int mode);

    wxSlider* getT1Slider() const { return m_t1; }
    wxSlider* getT2Slider() const { return m_t2; }

private:
    void OnT1Prev(wxCommandEvent& event);
    void OnT1Next(wxCommandEvent& event);
    void OnT2Prev(wxCommandEvent& event);
    void OnT2Next(wxCommandEvent& event);
    void OnThresholdChanged(wxCommandEvent& event);
    void OnColourChanged(wxColourPickerEvent& event);
    void OnApplyThresholds(wxCommandEvent& event);
    void OnPickT1(wxCommandEvent& event);
    void OnPickT2(wxCommandEvent& event);
    void OnSkip(wxCommandEvent& event);
    void OnDrawStrokes(wxCommandEvent& event);

    void step(wxSlider* slider, int delta);
    void startPick(void (CSegmentationPanel::*slot)(float, float, float, int));
    void picked(wxSlider* slider, float x, float y, float z);
    void thresholdChanged();

    wxSlider* m_t1 = nullptr;
    wxSlider* m_t2 = nullptr;
    wxBoxSizer* m_applyRow = nullptr;
    wxCheckBox* m_apply = nullptr;
    wxColourPickerCtrl* m_colour = nullptr;
    wxToggleButton* m_strokes = nullptr;
    tvk::mod::CSignalConnection m_modeConnection;
};
