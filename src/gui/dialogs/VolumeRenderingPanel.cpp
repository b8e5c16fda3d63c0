// The renderer's header first: it brings GLEW, which must precede any GL header.
#include "graph/vr/VolumeRendering.h"

#include "graph/canvas/OSGCanvas.h"
#include "graph/vr/LookupTables.h"
#include "gui/dialogs/VolumeRenderingPanel.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>

// Registers the class with wxWidgets' runtime type system, which creates it through the default
// constructor; that constructor builds no controls, so they exist only once CreateControls has
// run.
wxIMPLEMENT_DYNAMIC_CLASS(CVolumeRenderingPanelv2, wxPanel);

// clang-format off
wxBEGIN_EVENT_TABLE(CVolumeRenderingPanelv2, wxPanel)
    EVT_CHECKBOX(ID_ENABLE, CVolumeRenderingPanelv2::OnEnableClick)
    EVT_UPDATE_UI(ID_ENABLE, CVolumeRenderingPanelv2::OnEnableUpdate)
    EVT_RADIOBUTTON(ID_MODE_MIP, CVolumeRenderingPanelv2::OnModeMipSelected)
    EVT_RADIOBUTTON(ID_MODE_SHADED, CVolumeRenderingPanelv2::OnModeShadedSelected)
    EVT_RADIOBUTTON(ID_MODE_XRAY, CVolumeRenderingPanelv2::OnModeXRaySelected)
    EVT_RADIOBUTTON(ID_MODE_SURFACE, CVolumeRenderingPanelv2::OnModeSurfaceSelected)
    EVT_CHOICE(ID_LOOKUP_TABLE, CVolumeRenderingPanelv2::OnLookupTableSelected)
    EVT_SLIDER(ID_QUALITY, CVolumeRenderingPanelv2::OnQualityUpdated)
    EVT_COMMAND_SCROLL_THUMBTRACK(ID_QUALITY, CVolumeRenderingPanelv2::OnQualityDragged)
    EVT_COMMAND_SCROLL_THUMBRELEASE(ID_QUALITY, CVolumeRenderingPanelv2::OnQualityReleased)
    EVT_UPDATE_UI(ID_QUALITY, CVolumeRenderingPanelv2::OnQualityUpdate)
    EVT_SLIDER(ID_WIND_SHIFT, CVolumeRenderingPanelv2::OnWindowAdjustmentUpdated)
    EVT_SLIDER(ID_WIND_WIDTH, CVolumeRenderingPanelv2::OnWindowAdjustmentUpdated)
    EVT_SLIDER(ID_BRIGHTNESS, CVolumeRenderingPanelv2::OnImageAdjustmentUpdated)
    EVT_SLIDER(ID_CONTRAST, CVolumeRenderingPanelv2::OnImageAdjustmentUpdated)
    EVT_SLIDER(ID_SURF_TOLERANCE, CVolumeRenderingPanelv2::OnSurfaceAdjustmentUpdated)
    EVT_SLIDER(ID_SURF_SHARPNESS, CVolumeRenderingPanelv2::OnSurfaceAdjustmentUpdated)
    EVT_SLIDER(ID_CUTTING_PLANE, CVolumeRenderingPanelv2::OnCuttingPlaneUpdated)
wxEND_EVENT_TABLE()
    // clang-format on

    //! A rendering mode with the two colour tables offered for it (by their numbers, whose
    //! names the renderer keeps) and the one selected at first.
    struct CVolumeRenderingPanelv2::SPreset
{
    // Passed to the renderer's setRenderingMode.
    unsigned mode;
    // The table numbers shown as choice items 0 and 1, in this order.
    unsigned tables[2];
    // Index into tables (0 or 1): the item selected and the table applied when the preset is
    // chosen.
    int selected;
    // Given to the renderer's host only when that host is an OSGwxCanvas.
    osg::Vec4 background;
};

namespace
{
using SPreset = CVolumeRenderingPanelv2::SPreset;

const osg::Vec4 BLACK(0.0f, 0.0f, 0.0f, 1.0f);
const osg::Vec4 BLUE_GREY(0.2f, 0.2f, 0.4f, 1.0f);

// MIP offers tables 0 and 1 and selects item 1, so table 1 is applied on a black background.
const SPreset MIP = {QsVR::VR_MODE_MIP, {0, 1}, 1, BLACK};
const SPreset SHADED = {QsVR::VR_MODE_SHADED, {5, 4}, 0, BLUE_GREY};
const SPreset XRAY = {QsVR::VR_MODE_XRAY, {2, 3}, 1, BLACK};
// CreateControls shows this preset's items and selection, and checks Surface, but does not pass
// the preset to the renderer.
const SPreset SURFACE = {QsVR::VR_MODE_SURFACE, {7, 6}, 0, BLUE_GREY};

//! The name a table is offered by, in the interface language.
wxString lookupTableTitle(unsigned table)
{
    // lookupTableOf compares the choice's text against this same translated name, so both sides
    // must be built by this function to match.
    return wxGetTranslation(QsVR::getLookupTableName(int(table)));
}

// The results are computed in extended precision from the single-precision sums and
// rounded once, so that each slider position gives one exact renderer value.
using tWide = long double;

// The only narrowing step: each long double result is rounded to float once.
float rounded(tWide value) { return static_cast<float>(value); }
// The sum is taken as int and converted to float before widening; for slider positions from -100
// to 100 plus 100 every value is exact.
tWide shifted(int value, int by) { return static_cast<tWide>(static_cast<float>(value + by)); }

}  // namespace

CVolumeRenderingPanelv2::CVolumeRenderingPanelv2() = default;

// The caption is ignored. After the controls are built, SetSizeHints fixes the panel's minimum
// size to what the sizer needs.
CVolumeRenderingPanelv2::CVolumeRenderingPanelv2(wxWindow* parent, wxWindowID id,
                                                 const wxString& /*caption*/,
                                                 const wxPoint& position, const wxSize& size,
                                                 long style)
    : wxPanel(parent, id, position, size, style)
{
    CreateControls();
    if (GetSizer()) GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
}

wxSlider* CVolumeRenderingPanelv2::addAdjustmentRow(wxWindow* box, wxSizer* sizer, wxWindowID id,
                                                    const wxString& label, int labelWidth)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(row, 0, wxEXPAND);
    // The width lines the sliders up; a longer text (a larger font, a translation)
    // widens its label rather than being cut off.
    auto* text = new wxStaticText(box, wxID_STATIC, label);
    text->SetMinSize(wxSize(std::max(labelWidth, text->GetBestSize().x), -1));
    row->Add(text, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Every adjustment slider runs from -100 to 100 and starts at 0; the conversion functions
    // below map 0 to, for example, a window width factor of 1 and a contrast factor of 1.
    auto* slider = new wxSlider(box, id, 0, -100, 100);
    row->Add(slider, 1, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    return slider;
}

// Builds the sizers top down with fixed starting values; no handler runs here, so the renderer is
// not told about any of them.
void CVolumeRenderingPanelv2::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);

    auto* enableRow = new wxBoxSizer(wxVERTICAL);
    top->Add(enableRow, 0, wxEXPAND | wxALL, 5);
    // Starts unchecked; OnEnableUpdate then makes it follow the renderer once one is set.
    m_enable = new wxCheckBox(this, ID_ENABLE, _("Enable Volume Rendering"));
    m_enable->SetValue(false);
    m_enable->SetToolTip(_("Enables/Disables volume rendering in the #D scene."));
    enableRow->Add(m_enable, 0, wxALL, 5);

    auto* modeSizer = new wxStaticBoxSizer(wxVERTICAL, this, _("Rendering Mode"));
    top->Add(modeSizer, 0, wxEXPAND | wxALL, 5);
    wxWindow* modeBox = modeSizer->GetStaticBox();
    auto* firstRow = new wxBoxSizer(wxHORIZONTAL);
    modeSizer->Add(firstRow, 0, wxEXPAND);
    // wxRB_GROUP starts the group, so the four mode buttons that follow are mutually exclusive.
    m_modeMip = new wxRadioButton(modeBox, ID_MODE_MIP, _("MIP"), wxDefaultPosition, wxDefaultSize,
                                  wxRB_GROUP);
    firstRow->Add(m_modeMip, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_modeShaded = new wxRadioButton(modeBox, ID_MODE_SHADED, _("Shaded"));
    firstRow->Add(m_modeShaded, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* secondRow = new wxBoxSizer(wxHORIZONTAL);
    modeSizer->Add(secondRow, 0, wxEXPAND);
    m_modeXRay = new wxRadioButton(modeBox, ID_MODE_XRAY, _("X-Ray"));
    secondRow->Add(m_modeXRay, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_modeSurface = new wxRadioButton(modeBox, ID_MODE_SURFACE, _("Surface"));
    secondRow->Add(m_modeSurface, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_modeSurface->SetValue(true);

    auto* lookupSizer = new wxStaticBoxSizer(wxVERTICAL, this, _("Coloring Lookup Tables"));
    top->Add(lookupSizer, 0, wxEXPAND | wxALL, 5);
    wxArrayString items;
    items.Add(lookupTableTitle(SURFACE.tables[0]));
    items.Add(lookupTableTitle(SURFACE.tables[1]));
    m_lookupTable = new wxChoice(lookupSizer->GetStaticBox(), ID_LOOKUP_TABLE, wxDefaultPosition,
                                 wxDefaultSize, items);
    m_lookupTable->SetSelection(SURFACE.selected);
    lookupSizer->Add(m_lookupTable, 1, wxEXPAND | wxALL, 5);

    auto* qualitySizer = new wxStaticBoxSizer(wxVERTICAL, this, _("Rendering Quality"));
    top->Add(qualitySizer, 0, wxEXPAND | wxALL, 5);
    // Quality positions 0 to 3, starting at 1; the position is passed to the renderer unchanged as
    // an unsigned value.
    m_quality = new wxSlider(qualitySizer->GetStaticBox(), ID_QUALITY, 1, 0, 3, wxDefaultPosition,
                             wxDefaultSize, wxSL_HORIZONTAL | wxSL_AUTOTICKS | wxSL_TOP);
    qualitySizer->Add(m_quality, 0, wxEXPAND);

    auto* outputSizer = new wxStaticBoxSizer(wxVERTICAL, this, _("Output Adjustment"));
    top->Add(outputSizer, 0, wxEXPAND | wxALL, 5);
    wxWindow* outputBox = outputSizer->GetStaticBox();
    m_windShift = addAdjustmentRow(outputBox, outputSizer, ID_WIND_SHIFT, _("Wind. Shift"), 60);
    m_windWidth = addAdjustmentRow(outputBox, outputSizer, ID_WIND_WIDTH, _("Wind. Width"), 60);
    m_brightness = addAdjustmentRow(outputBox, outputSizer, ID_BRIGHTNESS, _("Brightness"), 50);
    m_contrast = addAdjustmentRow(outputBox, outputSizer, ID_CONTRAST, _("Contrast"), 50);
    m_surfTolerance =
        addAdjustmentRow(outputBox, outputSizer, ID_SURF_TOLERANCE, _("Surf. Tolerance"), 80);
    m_surfSharpness =
        addAdjustmentRow(outputBox, outputSizer, ID_SURF_SHARPNESS, _("Surf. Sharpness"), 80);

    auto* planeSizer = new wxStaticBoxSizer(wxVERTICAL, this, _("Cutting Plane"));
    // Proportion 1 gives the cutting plane box the vertical space left over by the boxes above.
    top->Add(planeSizer, 1, wxEXPAND | wxALL, 5);
    // wxSL_INVERSE reverses the slider's direction; position 75, the start, gives a shift of 0.75.
    m_cuttingPlane =
        new wxSlider(planeSizer->GetStaticBox(), ID_CUTTING_PLANE, 75, -75, 75, wxDefaultPosition,
                     wxDefaultSize, wxSL_HORIZONTAL | wxSL_AUTOTICKS | wxSL_TOP | wxSL_INVERSE);
    planeSizer->Add(m_cuttingPlane, 1, wxEXPAND);
}

int CVolumeRenderingPanelv2::lookupTableOf(const wxString& name)
{
    // Scans every table in number order, so if two tables translate to the same text, the lower
    // number wins. An empty string, which GetStringSelection returns when nothing is selected,
    // matches none and gives -1.
    for (int table = 0; table < QsVR::LOOKUP_TABLE_COUNT; ++table)
        if (name == lookupTableTitle(unsigned(table))) return table;
    return -1;
}

CVolumeRenderingPanelv2::SPair CVolumeRenderingPanelv2::windowAdjustment(int width, int shift)
{
    // Width factor (width + 100) / 100 and shift / 500: width -100, 0 and 100 give 0, 1 and 2;
    // shift 50 gives 0.1, rounded to float.
    return {rounded(shifted(width, 100) / 100), rounded(tWide(shift) / 500)};
}

CVolumeRenderingPanelv2::SPair CVolumeRenderingPanelv2::imageAdjustment(int brightness,
                                                                        int contrast)
{
    // Contrast is cubed: contrast 0 gives 1, 100 gives 8 and -50 gives 0.125. Brightness 150 gives
    // 0.5.
    const tWide c = shifted(contrast, 100) / 100;
    return {rounded(tWide(brightness) / 300), rounded(c * c * c)};
}

CVolumeRenderingPanelv2::SPair CVolumeRenderingPanelv2::surfaceParameters(int tolerance,
                                                                          int sharpness)
{
    // Tolerance maps linearly onto 1 to 29 (position 0 gives 15) and sharpness onto 1 to 4
    // (position 0 gives 2.5).
    return {rounded(shifted(tolerance, 100) / 200 * 28 + 1),
            rounded(shifted(sharpness, 100) / 200 * 3 + 1)};
}

float CVolumeRenderingPanelv2::cuttingPlaneShift(int position)
{
    // The slider's range of -75 to 75 gives shifts from -0.75 to 0.75.
    return rounded(tWide(position) / 100);
}

// Relies on the choice having exactly the two items CreateControls gave it. Choosing a mode always
// resets the table to the preset's default, even if another table was picked before.
void CVolumeRenderingPanelv2::applyPreset(const SPreset& preset)
{
    // Changing the items raises no choice event: the table is set once, below.
    for (unsigned i = 0; i < 2; ++i)
        m_lookupTable->SetString(i, lookupTableTitle(preset.tables[i]));
    m_lookupTable->SetSelection(preset.selected);
    m_lookupTable->Enable();
    m_renderer->setRenderingMode(preset.mode);
    m_renderer->setLookupTable(preset.tables[preset.selected]);
    // With any other kind of host, the background stays as it was.
    if (auto* canvas = dynamic_cast<OSGwxCanvas*>(m_renderer->getHost()))
        canvas->setBackgroundColour(preset.background);
    m_renderer->redraw();
}

void CVolumeRenderingPanelv2::OnEnableClick(wxCommandEvent& event)
{
    if (!m_renderer) return;
    // Passes the check box's new state; the renderer's own state is shown back through
    // OnEnableUpdate.
    m_renderer->enable(event.IsChecked());
}

void CVolumeRenderingPanelv2::OnEnableUpdate(wxUpdateUIEvent& event)
{
    if (!m_renderer) return;
    // Update-UI events are polled while the application is idle, so a change to the renderer's
    // state made elsewhere shows here too.
    event.Check(m_renderer->isEnabled());
}

void CVolumeRenderingPanelv2::OnModeMipSelected(wxCommandEvent&)
{
    // Every mode handler applies its preset in full: mode, both table items, selection and
    // background.
    if (m_renderer) applyPreset(MIP);
}

void CVolumeRenderingPanelv2::OnModeShadedSelected(wxCommandEvent&)
{
    if (m_renderer) applyPreset(SHADED);
}

void CVolumeRenderingPanelv2::OnModeXRaySelected(wxCommandEvent&)
{
    if (m_renderer) applyPreset(XRAY);
}

void CVolumeRenderingPanelv2::OnModeSurfaceSelected(wxCommandEvent&)
{
    if (m_renderer) applyPreset(SURFACE);
}

void CVolumeRenderingPanelv2::OnLookupTableSelected(wxCommandEvent&)
{
    if (!m_renderer) return;
    // Looks the table up by its text rather than its index, so this works whichever preset filled
    // the items. When no table matches, the table stays unchanged but the view is still redrawn.
    const int table = lookupTableOf(m_lookupTable->GetStringSelection());
    if (table >= 0) m_renderer->setLookupTable(static_cast<unsigned>(table));
    m_renderer->redraw();
}

void CVolumeRenderingPanelv2::OnQualityUpdated(wxCommandEvent&)
{
    // A drag is one choice, made where the thumb is let go: each step of it would prepare
    // the volume anew, and each step the card refuses would be told in a box of its own.
    if (!m_renderer || m_qualityDragged) return;
    m_renderer->setQuality(static_cast<unsigned>(m_quality->GetValue()));
    m_renderer->redraw();
}

void CVolumeRenderingPanelv2::OnQualityDragged(wxScrollEvent& event)
{
    // Set by thumb-track events; Skip lets other handlers of the scroll event run as well.
    m_qualityDragged = true;
    event.Skip();
}

void CVolumeRenderingPanelv2::OnQualityReleased(wxScrollEvent& event)
{
    // The slider event that follows the release applies the quality.
    m_qualityDragged = false;
    event.Skip();
}

void CVolumeRenderingPanelv2::OnQualityUpdate(wxUpdateUIEvent&)
{
    // The thumb stays under the pointer while it is dragged.
    if (!m_renderer || m_qualityDragged) return;
    // The renderer lowers a quality whose texture the graphics card cannot hold.
    const int drawn = m_renderer->getParameters().quality;
    // For example, if quality 3 is chosen and the card can hold only 2, the parameters report 2
    // and the thumb moves back to 2. SetValue raises no slider event, so this does not loop.
    if (m_quality->GetValue() != drawn) m_quality->SetValue(drawn);
}

void CVolumeRenderingPanelv2::OnWindowAdjustmentUpdated(wxCommandEvent&)
{
    if (!m_renderer) return;
    // The shift and width sliders share this handler and both are read each time, so changing
    // either one sends the whole pair.
    const SPair p = windowAdjustment(m_windWidth->GetValue(), m_windShift->GetValue());
    m_renderer->setInputAdjustment(p.first, p.second);
    m_renderer->redraw();
}

void CVolumeRenderingPanelv2::OnImageAdjustmentUpdated(wxCommandEvent&)
{
    if (!m_renderer) return;
    // Brightness and contrast share this handler; the renderer gets both values even when only one
    // slider moved.
    const SPair p = imageAdjustment(m_brightness->GetValue(), m_contrast->GetValue());
    m_renderer->setImageAdjustment(p.first, p.second);
    m_renderer->redraw();
}

void CVolumeRenderingPanelv2::OnSurfaceAdjustmentUpdated(wxCommandEvent&)
{
    if (!m_renderer) return;
    // Tolerance and sharpness are sent together, as in the other paired handlers.
    const SPair p = surfaceParameters(m_surfTolerance->GetValue(), m_surfSharpness->GetValue());
    m_renderer->setSurfaceParameters(p.first, p.second);
    m_renderer->redraw();
}

void CVolumeRenderingPanelv2::OnCuttingPlaneUpdated(wxCommandEvent&)
{
    if (!m_renderer) return;
    // Each slider step sends the new shift and redraws at once, unlike quality, which waits for
    // the thumb to be released.
    m_renderer->setCuttingPlaneShift(cuttingPlaneShift(m_cuttingPlane->GetValue()));
    m_renderer->redraw();
}
