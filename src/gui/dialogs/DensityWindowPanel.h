#pragma once

#include "data/coloring/DensityWindowEntry.h"
#include "data/storage/EntryObserver.h"

#include <wx/panel.h>

class wxSpinCtrl;
class wxSpinEvent;

//! The side panel that sets the density window (centre and width in Hounsfield units).
//! It never changes the window itself: it asks for one on SetDensityWindowSignal and shows
//! whatever storage entry 10 then holds, so a window changed elsewhere (a drag in a view)
//! shows here too, and a window the examination clamps shows clamped. A field left empty or
//! with no number in it asks for nothing and shows the window again.
class CDensityWindowPanel : public wxPanel, public data::CObjectObserver<data::CDensityWindow>
{
    wxDECLARE_DYNAMIC_CLASS(CDensityWindowPanel);
    wxDECLARE_EVENT_TABLE();

public:
    enum
    {
        ID_DENSITY_WINDOW_PANEL = 10006,
        ID_DEFAULT = 10212,
        ID_SHOW_BONES = 10213,
        ID_WIDTH = 10214,
        ID_CENTER = 10217,
        ID_FIND_OPTIMAL = 10218
    };

    //! Ranges of the two controls: the densities a window may reach. The width goes one
    //! past the density span, as older settings may hold it.
    static constexpr int CENTER_MIN = -1500;
    static constexpr int CENTER_MAX = 7000;
    static constexpr int WIDTH_MIN = 0;
    static constexpr int WIDTH_MAX = 8501;

    CDensityWindowPanel();
    CDensityWindowPanel(wxWindow* parent, wxWindowID id = ID_DENSITY_WINDOW_PANEL,
                        const wxPoint& position = wxDefaultPosition,
                        const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL);

    bool Create(wxWindow* parent, wxWindowID id = ID_DENSITY_WINDOW_PANEL,
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxTAB_TRAVERSAL);
    void CreateControls();

    //! Shows the stored window; runs when entry 10 changes.
    void objectChanged(data::CDensityWindow* window) override;

    wxSpinCtrl* getCenterControl() const { return m_center; }
    wxSpinCtrl* getWidthControl() const { return m_width; }

private:
    void Init();
    void send(int centre, int width);

    void OnCenterUpdated(wxSpinEvent& event);
    void OnWidthUpdated(wxSpinEvent& event);
    void OnDefaultClick(wxCommandEvent& event);
    void OnFindOptimalClick(wxCommandEvent& event);
    void OnShowBonesClick(wxCommandEvent& event);

    wxSpinCtrl* m_center = nullptr;
    wxSpinCtrl* m_width = nullptr;
};
