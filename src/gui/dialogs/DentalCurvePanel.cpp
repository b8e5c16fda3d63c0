/*
 * Links the dental curve's side panel to the rest of the program only through global signals and
 * storage entries. Its slice slider and its check box send their positions out, and each send
 * blocks the panel's own connection so the message does not come back to it. The slice slider also
 * follows the curve's stored position and the slice-position signal. The offset slider is
 * spring-loaded: while the thumb is dragged it sends shifts measured from a saved copy of the
 * curve, and on release it snaps back to 0. copyCurve refreshes that copy after each finished
 * shift.
 */
#include "gui/dialogs/DentalCurvePanel.h"

#include "gui/dialogs/DialogParts.h"

#include "data/curve/DentalCurve.h"
#include "data/document/GlobalSignals.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"

#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>

#include <cmath>

wxIMPLEMENT_DYNAMIC_CLASS(CDentalCurvePanel, wxPanel);

// clang-format off
wxBEGIN_EVENT_TABLE(CDentalCurvePanel, wxPanel)
    EVT_SLIDER(ID_PERPENDICULAR_SLICE, CDentalCurvePanel::OnPerpendicularSliceUpdated)
    EVT_CHECKBOX(ID_SHOW_DENTAL_CURVE, CDentalCurvePanel::OnShowDentalCurveClick)
    EVT_UPDATE_UI(ID_SHOW_DENTAL_CURVE, CDentalCurvePanel::OnShowDentalCurveUpdate)
    EVT_SLIDER(ID_CURVE_POSITION, CDentalCurvePanel::OnCurvePositionUpdated)
    EVT_COMMAND_SCROLL_THUMBTRACK(ID_CURVE_POSITION, CDentalCurvePanel::OnCurvePositionThumbTrack)
    EVT_COMMAND_SCROLL_THUMBRELEASE(ID_CURVE_POSITION, CDentalCurvePanel::OnCurvePositionThumbRelease)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace
{
    // Invokes a signal with the panel's own connection to it blocked, so the panel never
    // hears its own message.
    template <class S, class C, class... A>
    void sendWithout(const C& own, A... args)
    {
        // Only a connection to this very signal instance is blocked. A cleared connection, with a
        // null signal, leaves the invoke unblocked.
        S* signal = S::getInstance();
        const bool block = own.signal == signal;
        if (block) signal->block(own.connection);
        signal->invoke(args...);
        // Unblocked right after the invoke, so later messages from other senders still reach the
        // panel.
        if (block) signal->unblock(own.connection);
    }
}  // namespace

CDentalCurvePanel::CDentalCurvePanel() { Init(); }

CDentalCurvePanel::CDentalCurvePanel(wxWindow* parent, wxWindowID id, const wxPoint& position,
                                     const wxSize& size, long style)
{
    Init();
    Create(parent, id, position, size, style);
}

CDentalCurvePanel::~CDentalCurvePanel()
{
    // All four connections are cut, so no signal calls into a destroyed panel. disconnect clears
    // the stored pointer, so a second call does nothing.
    m_curveConnection.disconnect();
    m_slicePositionConnection.disconnect();
    m_curvePositionConnection.disconnect();
    m_showConnection.disconnect();
}

void CDentalCurvePanel::Init()
{
    data::CStorageEntry* curve = data::CDataStorage::getInstance()
                                     ->getEntry(data::Storage::DentalCurve, data::ENTRY_CREATE)
                                     .entry;
    // The signal is kept next to the connection, both for disconnect and for sendWithout's
    // comparison.
    m_curveConnection.signal = &curve->getSignal();
    m_curveConnection.connection =
        curve->getSignal().connect(this, &CDentalCurvePanel::onDentalCurveChanged);

    // The curve-position and show slots do nothing, but their connections are recorded so that
    // sendWithout can block them.
    auto* slicePosition = SetNormalSlicePositionSignal::getInstance();
    m_slicePositionConnection.signal = slicePosition;
    m_slicePositionConnection.connection =
        slicePosition->connect(this, &CDentalCurvePanel::onNormalSlicePosition);
    auto* curvePosition = SetCurvePositionSignal::getInstance();
    m_curvePositionConnection.signal = curvePosition;
    m_curvePositionConnection.connection =
        curvePosition->connect(this, &CDentalCurvePanel::onCurvePosition);
    auto* show = ShowDentalCurveSignal::getInstance();
    m_showConnection.signal = show;
    m_showConnection.connection = show->connect(this, &CDentalCurvePanel::onShowDentalCurve);
}

bool CDentalCurvePanel::Create(wxWindow* parent, wxWindowID id, const wxPoint& position,
                               const wxSize& size, long style)
{
    return gui::createSidePanel(this, parent, id, position, size, style,
                                [this] { CreateControls(); });
}

void CDentalCurvePanel::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    const long sliderStyle = wxSL_HORIZONTAL | wxSL_LABELS | wxSL_MIN_MAX_LABELS | wxSL_VALUE_LABEL;

    auto* sliceBox = new wxStaticBoxSizer(wxVERTICAL, this, _("Perpendicular Slice"));
    top->Add(sliceBox, 0, wxEXPAND | wxALL, 5);
    auto* sliceRow = new wxBoxSizer(wxVERTICAL);
    sliceBox->Add(sliceRow, 0, wxEXPAND);
    m_slice = new wxSlider(sliceBox->GetStaticBox(), ID_PERPENDICULAR_SLICE, 0, 0, SLICE_MAX,
                           wxDefaultPosition, wxDefaultSize, sliderStyle);
    m_slice->SetToolTip(_("Current position of the perpendicular slice."));
    sliceRow->Add(m_slice, 0, wxEXPAND);

    auto* optionsBox = new wxStaticBoxSizer(wxVERTICAL, this, _("Options"));
    top->Add(optionsBox, 0, wxEXPAND | wxALL, 5);
    auto* optionsRow = new wxBoxSizer(wxHORIZONTAL);
    optionsBox->Add(optionsRow, 0, wxEXPAND);
    m_show =
        new wxCheckBox(optionsBox->GetStaticBox(), ID_SHOW_DENTAL_CURVE, _("Show Dental Curve"));
    // Starts checked. OnShowDentalCurveUpdate then sets the box from the program's state on each
    // UI update.
    m_show->SetValue(true);
    m_show->SetToolTip(_("Shows/Hides the dental curve in all scenes."));
    optionsRow->Add(m_show, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* offsetBox = new wxStaticBoxSizer(wxVERTICAL, this, _("Curve Position"));
    top->Add(offsetBox, 0, wxEXPAND | wxALL, 5);
    auto* offsetRow = new wxBoxSizer(wxVERTICAL);
    offsetBox->Add(offsetRow, 0, wxEXPAND);
    // The thumb starts at 0, the middle of -100 to 100, where every shift begins.
    m_offset = new wxSlider(offsetBox->GetStaticBox(), ID_CURVE_POSITION, 0, OFFSET_MIN, OFFSET_MAX,
                            wxDefaultPosition, wxDefaultSize, sliderStyle);
    offsetRow->Add(m_offset, 0, wxEXPAND);
}

void CDentalCurvePanel::onNormalSlicePosition(double position)
{
    // Messages may arrive before the controls exist.
    if (!m_slice) return;
    // Truncates the 0–1 position into slider steps: 0.257 gives 25.
    m_slice->SetValue(static_cast<int>(position * m_slice->GetMax()));
}

void CDentalCurvePanel::onDentalCurveChanged(data::CStorageEntry* entry)
{
    if (!m_slice || !entry) return;
    double position = 0.0;
    {
        // The braces end the curve object's hold on the entry before the slider changes.
        data::CObjectPtr<data::CDentalCurve> curve(data::SEntryRef{entry, data::ENTRY_CREATE});
        position = curve->getPosition();
    }
    // Rounds to the nearest step, unlike onNormalSlicePosition: 0.257 gives floor(25.7 + 0.5) =
    // 26.
    m_slice->SetValue(static_cast<int>(std::floor(m_slice->GetMax() * position + 0.5)));
}

void CDentalCurvePanel::OnPerpendicularSliceUpdated(wxCommandEvent& event)
{
    // Turns the step back into a 0–1 fraction: 50 out of 100 gives 0.5.
    const double position = double(event.GetInt()) / m_slice->GetMax();
    sendWithout<SetNormalSlicePositionSignal>(m_slicePositionConnection, position);
}

void CDentalCurvePanel::OnShowDentalCurveClick(wxCommandEvent& event)
{
    sendWithout<ShowDentalCurveSignal>(m_showConnection, event.IsChecked());
}

void CDentalCurvePanel::OnShowDentalCurveUpdate(wxUpdateUIEvent& event)
{
    // The box follows the curve's shown state even when another part of the program changed it.
    event.Check(IsDentalCurveShownSignal::getInstance()->invoke());
}

void CDentalCurvePanel::OnCurvePositionUpdated(wxCommandEvent&)
{
    // Twenty steps across the range: (100 − (−100)) / 20 = 10, so a thumb at 35 sends a shift of
    // 3.5.
    const double step = (m_offset->GetMax() - m_offset->GetMin()) / 20.0;
    if (m_dragging)
    {
        // Each drag event sends the thumb's offset from the same saved copy, so the shifts do not
        // add up.
        sendWithout<SetCurvePositionSignal>(m_curvePositionConnection, m_offset->GetValue() / step);
        return;
    }
    // A slider event that follows a release, with the value at 0, only refreshes the copy and
    // returns.
    copyCurve();
    const int value = m_offset->GetValue();
    if (value == 0) return;
    // A key or the wheel moved the thumb: the arch shifts as a drag to that value and a
    // release would shift it, and the thumb goes back to the middle, where shifts start.
    sendWithout<SetCurvePositionSignal>(m_curvePositionConnection, value / step);
    m_offset->SetValue(0);
    CurvePositionReleasedSignal::getInstance()->invoke(0);
    // The shifted curve becomes the start of the next shift.
    copyCurve();
}

void CDentalCurvePanel::OnCurvePositionThumbTrack(wxScrollEvent& event)
{
    // The shift starts from the curve as it stands now, whatever changed it since the
    // last edit (the whole-curve handle, a new data set's arch, a loaded workspace).
    if (!m_dragging) copyCurve();
    m_dragging = true;
    // Lets the scroll event go on to the toolkit's further handling.
    event.Skip();
}

void CDentalCurvePanel::OnCurvePositionThumbRelease(wxScrollEvent& event)
{
    m_offset->SetValue(0);
    // Cleared before the release signal, so a later slider event takes the path that does not
    // drag.
    m_dragging = false;
    CurvePositionReleasedSignal::getInstance()->invoke(0);
    // Some toolkits send no slider event after the release (the value set above raises
    // none): keep the shifted curve as the start of the next drag here.
    copyCurve();
    event.Skip();
}

void CDentalCurvePanel::copyCurve()
{
    data::CDataStorage* storage = data::CDataStorage::getInstance();
    // The dental curve and the scratch curve are both opened with the same access flag.
    data::CObjectPtr<data::CDentalCurve> curve(storage->getEntry(data::Storage::DentalCurve, 24));
    data::CObjectPtr<data::CCurve2D> scratch(storage->getEntry(data::Storage::Curve2D, 24));
    *scratch = static_cast<const data::CCurve2D&>(*curve);
}
