#pragma once

#include "module/Signal.h"

#include <wx/panel.h>

class wxSlider;

namespace data
{
class CStorageEntry;
}

//! The side panel that moves the three orthogonal slices (axial XY, coronal XZ, sagittal
//! YZ) one step or by a slider and chooses their imaging mode. It asks for changes on the
//! global signals 102 to 107 and follows the storage: the active data set (entry 11) gives
//! the sliders' ranges, entries 21 to 23 their positions.
class COrthoSlicesPanel : public wxPanel
{
    wxDECLARE_DYNAMIC_CLASS(COrthoSlicesPanel);
    wxDECLARE_EVENT_TABLE();

public:
    enum
    {
        ID_ORTHO_SLICES_PANEL = 10016,
        ID_XY_SLIDER = 10021,
        ID_XZ_SLIDER = 10027,
        ID_YZ_SLIDER = 10028,
        ID_XY_MODE = 10033,
        ID_XZ_MODE = 10110,
        ID_YZ_MODE = 10111,
        ID_XY_PREV = 10117,
        ID_XY_NEXT = 10118,
        ID_XZ_PREV = 10119,
        ID_XZ_NEXT = 10120,
        ID_YZ_PREV = 10121,
        ID_YZ_NEXT = 10122
    };

    //! The slices in the panel's order.
    enum ESlice
    {
        SLICE_XY = 0,
        SLICE_XZ = 1,
        SLICE_YZ = 2,
        SLICE_COUNT = 3
    };

    //! Slider value before any data arrives.
    static constexpr int START_POSITION = 32;

    COrthoSlicesPanel();
    COrthoSlicesPanel(wxWindow* parent, wxWindowID id = ID_ORTHO_SLICES_PANEL,
                      const wxPoint& position = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL);
    ~COrthoSlicesPanel() override;

    bool Create(wxWindow* parent, wxWindowID id = ID_ORTHO_SLICES_PANEL,
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxTAB_TRAVERSAL);
    void CreateControls();

    wxSlider* getSlider(int slice) const { return m_sliders[slice]; }
    //! The last position the panel sent or received for a slice (-1 after new data).
    int getLastPosition(int slice) const { return m_last[slice]; }

    // Storage change slots.
    void onActiveDataSetChanged(data::CStorageEntry* entry);
    void onSliceXYChanged(data::CStorageEntry* entry);
    void onSliceXZChanged(data::CStorageEntry* entry);
    void onSliceYZChanged(data::CStorageEntry* entry);

private:
    void Init();
    void sendPosition(int slice, int position);
    void sliceChanged(int slice, data::CStorageEntry* entry);
    void slider(int slice, int value);
    void step(int slice, int delta);
    void mode(int slice, int index);

    void OnSliceXYPrevClick(wxCommandEvent&) { step(SLICE_XY, -1); }
    void OnSliceXYNextClick(wxCommandEvent&) { step(SLICE_XY, +1); }
    void OnSliceXZPrevClick(wxCommandEvent&) { step(SLICE_XZ, -1); }
    void OnSliceXZNextClick(wxCommandEvent&) { step(SLICE_XZ, +1); }
    void OnSliceYZPrevClick(wxCommandEvent&) { step(SLICE_YZ, -1); }
    void OnSliceYZNextClick(wxCommandEvent&) { step(SLICE_YZ, +1); }
    void OnSliceXYUpdated(wxCommandEvent& event) { slider(SLICE_XY, event.GetInt()); }
    void OnSliceXZUpdated(wxCommandEvent& event) { slider(SLICE_XZ, event.GetInt()); }
    void OnSliceYZUpdated(wxCommandEvent& event) { slider(SLICE_YZ, event.GetInt()); }
    void OnSliceXYModeSelected(wxCommandEvent& event) { mode(SLICE_XY, event.GetSelection()); }
    void OnSliceXZModeSelected(wxCommandEvent& event) { mode(SLICE_XZ, event.GetSelection()); }
    void OnSliceYZModeSelected(wxCommandEvent& event) { mode(SLICE_YZ, event.GetSelection()); }

    struct SConnection
    {
        tvk::mod::CSignal<void, data::CStorageEntry*>* signal = nullptr;
        tvk::mod::CSignalConnection connection;
    };

    wxSlider* m_sliders[SLICE_COUNT] = {};
    int m_last[SLICE_COUNT] = {};
    SConnection m_connections[4];
};
