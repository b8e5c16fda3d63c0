#pragma once

#include "module/Signal.h"

#include <wx/panel.h>

class wxCheckBox;
class wxScrollEvent;
class wxSlider;
class wxUpdateUIEvent;

namespace data
{
class CStorageEntry;
}

//! The side panel of the dental curve: a slider that moves the normal slice along the
//! curve, a check box that shows or hides the curve in every view and a spring-loaded
//! "Curve Position" slider that shifts the panoramic curve while its thumb is dragged.
//! It talks to the curve's visualizer only through the global signals 1001 to 1005 and
//! follows the curve's stored position (entry 1002).
class CDentalCurvePanel : public wxPanel
{
    wxDECLARE_DYNAMIC_CLASS(CDentalCurvePanel);
    wxDECLARE_EVENT_TABLE();

public:
    enum
    {
        ID_DENTAL_CURVE_PANEL = 10157,
        ID_SHOW_DENTAL_CURVE = 10101,
        ID_CURVE_POSITION = 10112,
        ID_PERPENDICULAR_SLICE = 10113
    };

    static constexpr int SLICE_MAX = 100;
    static constexpr int OFFSET_MIN = -100;
    static constexpr int OFFSET_MAX = 100;

    CDentalCurvePanel();
    CDentalCurvePanel(wxWindow* parent, wxWindowID id = ID_DENTAL_CURVE_PANEL,
                      const wxPoint& position = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL);
    ~CDentalCurvePanel() override;

    bool Create(wxWindow* parent, wxWindowID id = ID_DENTAL_CURVE_PANEL,
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxTAB_TRAVERSAL);
    void CreateControls();

    wxSlider* getSliceSlider() const { return m_slice; }
    wxCheckBox* getShowCurveBox() const { return m_show; }
    wxSlider* getOffsetSlider() const { return m_offset; }
    bool isDragging() const { return m_dragging; }

    // Slots of the global signals and of entry 1002's change signal.
    void onNormalSlicePosition(double position);
    void onShowDentalCurve(bool) {}
    void onCurvePosition(double) {}
    void onDentalCurveChanged(data::CStorageEntry* entry);

private:
    void Init();

    void OnPerpendicularSliceUpdated(wxCommandEvent& event);
    void OnShowDentalCurveClick(wxCommandEvent& event);
    void OnShowDentalCurveUpdate(wxUpdateUIEvent& event);
    void OnCurvePositionUpdated(wxCommandEvent& event);
    void OnCurvePositionThumbTrack(wxScrollEvent& event);
    void OnCurvePositionThumbRelease(wxScrollEvent& event);

    //! Keeps the curve as it stands in the visualizer's scratch entry (1313), where the
    //! next offset drag starts from.
    void copyCurve();

    template <class S>
    struct SConnection
    {
        S* signal = nullptr;
        tvk::mod::CSignalConnection connection;
        void disconnect()
        {
            if (signal) signal->disconnect(connection);
            signal = nullptr;
        }
    };

    wxSlider* m_slice = nullptr;
    wxCheckBox* m_show = nullptr;
    wxSlider* m_offset = nullptr;
    bool m_dragging = false;

    SConnection<tvk::mod::CSignal<void, data::CStorageEntry*>> m_curveConnection;
    SConnection<tvk::mod::CSignal<void, double>> m_slicePositionConnection;
    SConnection<tvk::mod::CSignal<void, double>> m_curvePositionConnection;
    SConnection<tvk::mod::CSignal<void, bool>> m_showConnection;
};
