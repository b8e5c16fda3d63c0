/*
 * Shows the measurement controls and the list of measured values, without acting on the controls
 * itself. onControl turns every toggle, radio button and button into a menu command with the same
 * id, so the panel, the menu and the toolbar reach the plug-in's GUI by one path, and update-UI
 * events then set the panel's states. onCreated connects to the app mode's density and distance
 * signals, and the destructor disconnects them. Values from other threads are re-sent with
 * CallAfter. While a ruler is dragged its row is rewritten, and onIdle closes that row once the
 * left button is up.
 */
#include "MeasurementPlugin.h"

#include "graph/scene/AppMode.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/tglbtn.h>
#include <wx/thread.h>
#include <wx/utils.h>

namespace measure
{
namespace
{
// Column indices in the order they are inserted into the list: 0, 1, 2.
enum EColumn
{
    COLUMN_NUMBER,
    COLUMN_KIND,
    COLUMN_VALUE,
};
}  // namespace

// m_first is the first id of the plug-in's block: each control gets m_first plus its offset, the
// same id as the matching menu and toolbar item.
CMeasurementPanel::CMeasurementPanel(wxWindow* parent, int firstCommandId)
    : plug::CPluginPanel(parent, wxID_ANY), m_first(firstCommandId)
{
    SetName("MeasurementPanel");
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);

    auto* modes = new wxStaticBoxSizer(wxHORIZONTAL, this, _("Measure"));
    top->Add(modes, 0, wxEXPAND | wxALL, 5);
    auto* density = new wxToggleButton(modes->GetStaticBox(), m_first + OFFSET_TOGGLE_DENSITY,
                                       _("Density [HU]"));
    density->SetToolTip(_("Click a point in a view to read its density."));
    modes->Add(density, 1, wxALL, 5);
    auto* distance = new wxToggleButton(modes->GetStaticBox(), m_first + OFFSET_TOGGLE_DISTANCE,
                                        _("Distance [mm]"));
    distance->SetToolTip(_("Drag in a view from one point to another to measure their distance."));
    modes->Add(distance, 1, wxALL, 5);

    auto* sampling = new wxStaticBoxSizer(wxVERTICAL, this, _("Density Sampling"));
    top->Add(sampling, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    const wxString kinds[] = {_("Density of a Single Voxel"), _("Weighted Average of 3x3x3 Voxels"),
                              _("Median of 3x3x3 Voxels")};
    // Depends on SAMPLE_VOXEL..SAMPLE_MEDIAN being 0..2 and on OFFSET_SAMPLE_* being consecutive:
    // kind 1 gets id m_first + 23 and the name kinds[1].
    for (int kind = SAMPLE_VOXEL; kind <= SAMPLE_MEDIAN; ++kind)
    {
        // wxRB_GROUP on the first button starts a group, so the three buttons exclude each other.
        auto* button = new wxRadioButton(
            sampling->GetStaticBox(), m_first + OFFSET_SAMPLE_VOXEL + kind, kinds[kind],
            wxDefaultPosition, wxDefaultSize, kind == SAMPLE_VOXEL ? wxRB_GROUP : 0);
        // Average is checked first to match the GUI's default m_sampling; later update-UI events
        // set the check from m_sampling.
        button->SetValue(kind == SAMPLE_AVERAGE);
        sampling->Add(button, 0, wxALL, 3);
    }

    // Proportion 1 below lets the list take the panel's extra height beyond its minimum of 200.
    m_list = new wxListCtrl(this, m_first + OFFSET_LIST, wxDefaultPosition, wxSize(-1, 200),
                            wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES);
    m_list->SetName("MeasurementList");
    m_list->InsertColumn(COLUMN_NUMBER, _("No."), wxLIST_FORMAT_RIGHT, 40);
    m_list->InsertColumn(COLUMN_KIND, _("Measurement"), wxLIST_FORMAT_LEFT, 110);
    m_list->InsertColumn(COLUMN_VALUE, _("Value"), wxLIST_FORMAT_RIGHT, 90);
    top->Add(m_list, 1, wxEXPAND | wxLEFT | wxRIGHT, 5);

    auto* clear = new wxButton(this, m_first + OFFSET_CLEAR, _("Clear the List"));
    clear->SetToolTip(_("Removes every value from the list."));
    top->Add(clear, 0, wxALIGN_RIGHT | wxALL, 5);

    // All three control kinds go to one handler, which forwards them by id.
    Bind(wxEVT_TOGGLEBUTTON, &CMeasurementPanel::onControl, this);
    Bind(wxEVT_RADIOBUTTON, &CMeasurementPanel::onControl, this);
    Bind(wxEVT_BUTTON, &CMeasurementPanel::onControl, this);
    Bind(wxEVT_IDLE, &CMeasurementPanel::onIdle, this);
}

CMeasurementPanel::~CMeasurementPanel()
{
    // m_mode is set only when onCreated connected, so nothing else needs disconnecting.
    if (!m_mode) return;
    m_mode->densityMeasuredSignal.disconnect(m_densityConnection);
    m_mode->distanceMeasuredSignal.disconnect(m_distanceConnection);
}

void CMeasurementPanel::onCreated()
{
    // Connects at most once; without services or an app mode, no value ever reaches the list.
    if (m_mode || !services || !services->appMode) return;
    m_mode = services->appMode;
    m_densityConnection =
        m_mode->densityMeasuredSignal.connect(this, &CMeasurementPanel::onDensityMeasured);
    m_distanceConnection =
        m_mode->distanceMeasuredSignal.connect(this, &CMeasurementPanel::onDistanceMeasured);
}

void CMeasurementPanel::clearList()
{
    m_list->DeleteAllItems();
    // With no open row, the next distance gets a row of its own.
    m_openDistanceRow = -1;
}

void CMeasurementPanel::addValue(const wxString& kind, const wxString& value)
{
    // Appends at the end; the number column is 1-based: with 3 rows, the new row has index 3 and
    // shows "4".
    const long row = m_list->GetItemCount();
    m_list->InsertItem(row, wxString::Format("%ld", row + 1));
    m_list->SetItem(row, COLUMN_KIND, kind);
    m_list->SetItem(row, COLUMN_VALUE, value);
    m_list->EnsureVisible(row);
}

void CMeasurementPanel::onDensityMeasured(int value)
{
    // The handlers measure in the viewer's event traversal, which is the GUI thread in
    // the program; a value from elsewhere waits for it.
    if (!wxThread::IsMain())
    {
        // Runs this handler again on the main thread with the same value.
        CallAfter([this, value] { onDensityMeasured(value); });
        return;
    }
    // A density ends any open ruler, so a later distance adds a new row rather than overwriting an
    // old one.
    m_openDistanceRow = -1;
    addValue(_("Density"), wxString::Format("%d HU", value));
}

void CMeasurementPanel::onDistanceMeasured(double length)
{
    if (!wxThread::IsMain())
    {
        // On the main thread no further check is needed, so the lambda calls showDistance
        // directly.
        CallAfter([this, length] { showDistance(length); });
        return;
    }
    showDistance(length);
}

void CMeasurementPanel::showDistance(double length)
{
    const wxString text = wxString::Format("%.1f mm", length);
    // Example: a drag sends 12.3 and then 15.0. The first call adds row "12.3 mm" and opens it,
    // and the second rewrites that row to "15.0 mm". The range check also rejects a row that no
    // longer exists.
    if (m_openDistanceRow >= 0 && m_openDistanceRow < m_list->GetItemCount())
    {
        m_list->SetItem(m_openDistanceRow, COLUMN_VALUE, text);
        return;
    }
    addValue(_("Distance"), text);
    // The row just appended is the last one.
    m_openDistanceRow = m_list->GetItemCount() - 1;
}

void CMeasurementPanel::onIdle(wxIdleEvent& event)
{
    // The drag that sent the open row's lengths has ended once the button is up.
    if (m_openDistanceRow >= 0 && !wxGetMouseState().LeftIsDown()) m_openDistanceRow = -1;
    // Lets other idle handlers run too.
    event.Skip();
}

void CMeasurementPanel::onControl(wxCommandEvent& event)
{
    // Buttons send the commands of the block, so that the panel, the menu and the toolbar
    // take one path through the host to the plug-in's GUI.
    wxCommandEvent command(wxEVT_MENU, event.GetId());
    command.SetEventObject(this);
    // Carries the toggle's or radio button's checked state with the command.
    command.SetInt(event.GetInt());
    // The panel binds no wxEVT_MENU handler of its own, so the command is passed on to its parent
    // windows.
    ProcessWindowEvent(command);
    // Pressing a toggle changed it already; the command's outcome decides its state.
    UpdateWindowUI(wxUPDATE_UI_RECURSE);
}

}  // namespace measure
