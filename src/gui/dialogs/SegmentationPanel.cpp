/*
 * A side panel that thresholds the active density volume. Two sliders, T1 and T2, are stepped by
 * buttons or set by picking a voxel in the slices. While "Apply Thresholds" is checked, their band
 * is sent as a constant colouring through SetColoringSignal; unchecking sends a no-colouring. A
 * toggle button enters and leaves the stroke segmentation mode of the shared CAppMode, whose
 * mode-changed signal keeps the toggle in step and is disconnected in the destructor. Picking
 * connects a slot to the mode's slice-point signal and switches to the pick command.
 */
#include "gui/dialogs/SegmentationPanel.h"

#include "gui/dialogs/DialogParts.h"

#include "base/SharedPtr.h"
#include "data/coloring/ColoringFunc.h"
#include "data/document/GlobalSignals.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/volume/DensityData.h"
#include "graph/scene/AppMode.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clrpicker.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>

#include <algorithm>

// The dynamic class uses the default constructor, which creates no window, so Create must follow
// it before any control exists.
wxIMPLEMENT_DYNAMIC_CLASS(CSegmentationPanel, wxPanel);

// clang-format off
wxBEGIN_EVENT_TABLE(CSegmentationPanel, wxPanel)
    EVT_BUTTON(ID_T1_PREV, CSegmentationPanel::OnT1Prev)
    EVT_SLIDER(ID_T1_SLIDER, CSegmentationPanel::OnThresholdChanged)
    EVT_BUTTON(ID_T1_NEXT, CSegmentationPanel::OnT1Next)
    EVT_BUTTON(ID_T2_PREV, CSegmentationPanel::OnT2Prev)
    EVT_SLIDER(ID_T2_SLIDER, CSegmentationPanel::OnThresholdChanged)
    EVT_BUTTON(ID_T2_NEXT, CSegmentationPanel::OnT2Next)
    EVT_CHECKBOX(ID_APPLY_THRESHOLDS, CSegmentationPanel::OnApplyThresholds)
    EVT_BUTTON(ID_PICK_T1, CSegmentationPanel::OnPickT1)
    EVT_BUTTON(ID_PICK_T2, CSegmentationPanel::OnPickT2)
    EVT_BUTTON(ID_FIND_BONES, CSegmentationPanel::OnSkip)
    EVT_BUTTON(ID_FIND_SOFT_TISSUES, CSegmentationPanel::OnSkip)
    EVT_TOGGLEBUTTON(ID_DRAW_STROKES, CSegmentationPanel::OnDrawStrokes)
    EVT_COLOURPICKER_CHANGED(ID_COLOUR, CSegmentationPanel::OnColourChanged)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace
{
    // wxBU_EXACTFIT shrinks a button to its label, and the 25-pixel minimum width keeps the
    // one-character "<" and ">" buttons wide enough to hit. A height of -1 leaves the height to
    // the button.
    wxButton* narrowButton(wxWindow * parent, int id, const wxString& label)
    {
        auto* button =
            new wxButton(parent, id, label, wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
        button->SetMinSize(wxSize(std::max(25, button->GetBestSize().x), -1));
        return button;
    }
}  // namespace

CSegmentationPanel::CSegmentationPanel() { SetDoubleBuffered(true); }

CSegmentationPanel::~CSegmentationPanel()
{
    // CreateControls connected onModeChanged to the shared CAppMode. Without this disconnect, a
    // later mode change would call into a destroyed panel.
    scene::CAppMode::getInstance()->modeChangedSignal.disconnect(m_modeConnection);
}

CSegmentationPanel::CSegmentationPanel(wxWindow* parent, wxWindowID id, const wxPoint& position,
                                       const wxSize& size, long style)
{
    // Forwards to Create and drops its success flag.
    Create(parent, id, position, size, style);
}

bool CSegmentationPanel::Create(wxWindow* parent, wxWindowID id, const wxPoint& position,
                                const wxSize& size, long style)
{
    // CreateControls is passed to createSidePanel as a callback and is not called directly here.
    return gui::createSidePanel(this, parent, id, position, size, style,
                                [this] { CreateControls(); });
}

void CSegmentationPanel::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    auto* box = new wxStaticBox(this, wxID_ANY, _("Thresholding"));
    auto* boxSizer = new wxStaticBoxSizer(box, wxVERTICAL);
    top->Add(boxSizer, 0, wxEXPAND | wxALL, 5);

    // Besides the current value, each slider shows its range ends THRESHOLD_MIN and THRESHOLD_MAX.
    const long sliderStyle = wxSL_HORIZONTAL | wxSL_LABELS | wxSL_MIN_MAX_LABELS | wxSL_VALUE_LABEL;
    // Builds one row, "label < slider >", inside the static box and returns the slider. prev and
    // next are the ids of the buttons that step it by one.
    const auto thresholdRow =
        [&](const wxString& label, int prev, int sliderId, int next, int value)
    {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        boxSizer->Add(row, 0, wxEXPAND);
        row->Add(new wxStaticText(box, wxID_STATIC, label), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        row->Add(narrowButton(box, prev, "<"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        auto* slider = new wxSlider(box, sliderId, value, THRESHOLD_MIN, THRESHOLD_MAX,
                                    wxDefaultPosition, wxDefaultSize, sliderStyle);
        row->Add(slider, 1, wxEXPAND | wxALL, 5);
        row->Add(narrowButton(box, next, ">"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        return slider;
    };
    m_t1 = thresholdRow(_("T1"), ID_T1_PREV, ID_T1_SLIDER, ID_T1_NEXT, START_T1);
    m_t2 = thresholdRow(_("T2"), ID_T2_PREV, ID_T2_SLIDER, ID_T2_NEXT, START_T2);

    // The row is kept in a member because the colour picker is appended to it further down, beside
    // the checkbox.
    m_applyRow = new wxBoxSizer(wxHORIZONTAL);
    boxSizer->Add(m_applyRow, 0, wxALIGN_CENTER_HORIZONTAL);
    m_apply = new wxCheckBox(box, ID_APPLY_THRESHOLDS, _("Apply Thresholds"));
    // Starts unchecked; the last statement of CreateControls sets the checkbox from the active
    // colouring.
    m_apply->SetValue(false);
    m_apply->SetToolTip(_("Shows/Hides result of the segmentation."));
    m_applyRow->Add(m_apply, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* pickRow = new wxBoxSizer(wxHORIZONTAL);
    boxSizer->Add(pickRow, 0, wxEXPAND);
    const wxString pickTip = _("Press the button and click any point in the data.");
    auto* pickT1 = new wxButton(box, ID_PICK_T1, _("Pick T1"));
    pickT1->SetToolTip(pickTip);
    pickRow->Add(pickT1, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* pickT2 = new wxButton(box, ID_PICK_T2, _("Pick T2"));
    pickT2->SetToolTip(pickTip);
    pickRow->Add(pickT2, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* findRow = new wxBoxSizer(wxHORIZONTAL);
    boxSizer->Add(findRow, 0, wxEXPAND);
    auto* bones = new wxButton(box, ID_FIND_BONES, _("Find Bones"));
    // Both find buttons are disabled, and their ids are bound to OnSkip, which passes the click
    // on.
    bones->Disable();
    findRow->Add(bones, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* soft = new wxButton(box, ID_FIND_SOFT_TISSUES, _("Find Soft Tissues"));
    soft->Disable();
    findRow->Add(soft, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // Strokes with the left button mark bone, with the right button other tissue; each
    // stroke runs the segmentation.
    auto* strokeRow = new wxBoxSizer(wxHORIZONTAL);
    boxSizer->Add(strokeRow, 0, wxEXPAND);
    m_strokes = new wxToggleButton(box, ID_DRAW_STROKES, _("Segment by Strokes"));
    m_strokes->SetToolTip(
        _("Draw on the slices: left button on bone, right button on other tissue."));
    strokeRow->Add(m_strokes, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Connecting first and then calling onModeChanged with the current mode makes the toggle start
    // pressed when stroke mode is already on.
    m_modeConnection = scene::CAppMode::getInstance()->modeChangedSignal.connect(
        this, &CSegmentationPanel::onModeChanged);
    onModeChanged(scene::CAppMode::getInstance()->current);

    // Only the red, green and blue of the picked colour are used; applyThresholds replaces the
    // alpha with BAND_ALPHA.
    m_colour = new wxColourPickerCtrl(box, ID_COLOUR, wxColour(255, 0, 0, 128), wxDefaultPosition,
                                      wxDefaultSize, wxCLRP_DEFAULT_STYLE | wxBORDER_NONE);
    m_applyRow->Add(m_colour, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // Checked when the active colouring type is CONST_COLORING; setting the value this way sends
    // no event, so no colouring is sent.
    m_apply->SetValue(GetColoringTypeSignal::getInstance()->invoke() ==
                      data::CColoringFunc<unsigned char>::CONST_COLORING);
}

void CSegmentationPanel::applyThresholds()
{
    // Does nothing until all three controls exist.
    if (!m_t1 || !m_t2 || !m_colour) return;
    const wxColour c = m_colour->GetColour();
    // Slider values lie within -1500..7000 and so fit a density.
    tvk::base::CSharedPtr<data::CColoringFunc<unsigned char>> band(
        new data::CConstColoring(short(m_t1->GetValue()), short(m_t2->GetValue()),
                                 data::CColor4ub(c.Red(), c.Green(), c.Blue(), BAND_ALPHA)));
    // The band runs from T1 to T2 as the sliders stand; this code does not reorder the two values.
    SetColoringSignal::getInstance()->invoke(band.get());
}

void CSegmentationPanel::thresholdChanged()
{
    // Slider moves, steps, picks and colour changes recolour the data only while Apply Thresholds
    // is checked. Otherwise they only move the sliders.
    if (m_apply && m_apply->GetValue()) applyThresholds();
}

void CSegmentationPanel::step(wxSlider* slider, int delta)
{
    if (!slider) return;
    // wxSlider::SetValue sends no slider event, so thresholdChanged is called explicitly. The
    // clamp keeps the value at an end: ">" on a slider at THRESHOLD_MAX leaves it there.
    slider->SetValue(std::clamp(slider->GetValue() + delta, THRESHOLD_MIN, THRESHOLD_MAX));
    thresholdChanged();
}

void CSegmentationPanel::OnT1Prev(wxCommandEvent&) { step(m_t1, -1); }
void CSegmentationPanel::OnT1Next(wxCommandEvent&) { step(m_t1, 1); }
void CSegmentationPanel::OnT2Prev(wxCommandEvent&) { step(m_t2, -1); }
void CSegmentationPanel::OnT2Next(wxCommandEvent&) { step(m_t2, 1); }
void CSegmentationPanel::OnThresholdChanged(wxCommandEvent&) { thresholdChanged(); }
void CSegmentationPanel::OnColourChanged(wxColourPickerEvent&) { thresholdChanged(); }

void CSegmentationPanel::OnApplyThresholds(wxCommandEvent&)
{
    // Checking sends the band at once, and unchecking sends a CNoColoring that removes it.
    if (m_apply->GetValue())
    {
        applyThresholds();
        return;
    }
    tvk::base::CSharedPtr<data::CColoringFunc<unsigned char>> none(new data::CNoColoring);
    SetColoringSignal::getInstance()->invoke(none.get());
}

void CSegmentationPanel::OnPickT1(wxCommandEvent&) { startPick(&CSegmentationPanel::onPickedT1); }
void CSegmentationPanel::OnPickT2(wxCommandEvent&) { startPick(&CSegmentationPanel::onPickedT2); }
// Skip lets the command event go on to handlers of parent windows.
void CSegmentationPanel::OnSkip(wxCommandEvent& event) { event.Skip(); }

void CSegmentationPanel::startPick(void (CSegmentationPanel::*slot)(float, float, float, int))
{
    scene::CAppMode* mode = scene::CAppMode::getInstance();
    // The slot is connected on every press. When pick mode is already current, setMode is not
    // called again.
    mode->slicePointSignal.connect(this, slot);
    if (mode->current == scene::CAppMode::COMMAND_PICK_SLICE_POINT) return;
    mode->setMode(scene::CAppMode::COMMAND_PICK_SLICE_POINT);
}

void CSegmentationPanel::onPickedT1(float x, float y, float z, int) { picked(m_t1, x, y, z); }
void CSegmentationPanel::onPickedT2(float x, float y, float z, int) { picked(m_t2, x, y, z); }

void CSegmentationPanel::picked(wxSlider* slider, float x, float y, float z)
{
    if (!slider) return;
    const int id = GetActiveDataSetSignal::getInstance()->invoke();
    int density = 0;
    {
        // The braces end the volume's object pointer before the slider is moved and the
        // recolouring runs.
        data::CObjectPtr<data::CDensityData> volume(
            data::CDataStorage::getInstance()->getEntry(id));
        // The point is rounded to the nearest voxel: x = 3.6 gives 4 and x = 3.4 gives 3.
        const int ix = int(x + 0.5f), iy = int(y + 0.5f), iz = int(z + 0.5f);
        // A point off the volume (a click on the slice's rim) leaves the threshold alone.
        if (ix < 0 || iy < 0 || iz < 0 || ix >= volume->getXSize() || iy >= volume->getYSize() ||
            iz >= volume->getZSize())
            return;
        density = volume->at(ix, iy, iz);
    }
    // A density outside the slider's range is clamped to its nearer end, so a density above
    // THRESHOLD_MAX sets THRESHOLD_MAX.
    slider->SetValue(std::clamp(density, THRESHOLD_MIN, THRESHOLD_MAX));
    thresholdChanged();
}

void CSegmentationPanel::OnDrawStrokes(wxCommandEvent&)
{
    scene::CAppMode* mode = scene::CAppMode::getInstance();
    // Pressing enters stroke mode. Releasing restores the previous mode only while stroke mode is
    // still current, so a mode chosen meanwhile is kept.
    if (m_strokes->GetValue())
        mode->setMode(scene::CAppMode::MODE_SEGMENTATION_STROKE);
    else if (mode->current == scene::CAppMode::MODE_SEGMENTATION_STROKE)
        mode->restorePreviousMode();
}

void CSegmentationPanel::onModeChanged(int mode)
{
    // Runs for every mode change and keeps the toggle pressed exactly while stroke mode is
    // current, also when another tool ends it.
    if (m_strokes) m_strokes->SetValue(mode == scene::CAppMode::MODE_SEGMENTATION_STROKE);
}
