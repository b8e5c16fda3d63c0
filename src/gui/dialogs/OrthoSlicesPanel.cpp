/*
 * Builds three boxed rows, one per orthogonal slice, each with a back button, a position slider, a
 * forward button and an imaging-mode choice, and turns their events into requests on the global
 * slice position and mode signals. In the other direction it listens to four storage entries: a
 * new active data set resets the slider ranges, and a changed slice moves its slider to the
 * position the slice actually took. m_last holds, per slice, the position last sent or received,
 * and slider() compares against it so that a value is not sent twice. The storage slots do nothing
 * until CreateControls has made the sliders.
 */
#include "gui/dialogs/OrthoSlicesPanel.h"

#include "gui/dialogs/DialogParts.h"

#include "data/volume/DensityData.h"
#include "data/document/GlobalSignals.h"
#include "data/storage/ObjectPtr.h"
#include "data/slices/OrthoSlice.h"
#include "data/document/SmallObjects.h"
#include "data/storage/Storage.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>

#include <algorithm>
#include <utility>

wxIMPLEMENT_DYNAMIC_CLASS(COrthoSlicesPanel, wxPanel);

// clang-format off
wxBEGIN_EVENT_TABLE(COrthoSlicesPanel, wxPanel)
    EVT_BUTTON(ID_XY_PREV, COrthoSlicesPanel::OnSliceXYPrevClick)
    EVT_SLIDER(ID_XY_SLIDER, COrthoSlicesPanel::OnSliceXYUpdated)
    EVT_BUTTON(ID_XY_NEXT, COrthoSlicesPanel::OnSliceXYNextClick)
    EVT_CHOICE(ID_XY_MODE, COrthoSlicesPanel::OnSliceXYModeSelected)
    EVT_BUTTON(ID_XZ_PREV, COrthoSlicesPanel::OnSliceXZPrevClick)
    EVT_SLIDER(ID_XZ_SLIDER, COrthoSlicesPanel::OnSliceXZUpdated)
    EVT_BUTTON(ID_XZ_NEXT, COrthoSlicesPanel::OnSliceXZNextClick)
    EVT_CHOICE(ID_XZ_MODE, COrthoSlicesPanel::OnSliceXZModeSelected)
    EVT_BUTTON(ID_YZ_PREV, COrthoSlicesPanel::OnSliceYZPrevClick)
    EVT_SLIDER(ID_YZ_SLIDER, COrthoSlicesPanel::OnSliceYZUpdated)
    EVT_BUTTON(ID_YZ_NEXT, COrthoSlicesPanel::OnSliceYZNextClick)
    EVT_CHOICE(ID_YZ_MODE, COrthoSlicesPanel::OnSliceYZModeSelected)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace
{
    // What differs between the three slice boxes: caption, caption colour, the four control ids
    // and the slider's tooltip.
    struct SSliceControls
    {
        const char* label;
        wxColour colour;
        int prev, slider, next, mode;
        const char* tip;
    };

    // Indexed by ESlice with no bounds check, so slice must be 0 to 2; the texts are only marked
    // for translation here and are translated where they are used.
    const SSliceControls& controls(int slice)
    {
        static const SSliceControls table[COrthoSlicesPanel::SLICE_COUNT] = {
            {wxTRANSLATE("XY Slice"), wxColour(0, 0, 232), COrthoSlicesPanel::ID_XY_PREV,
             COrthoSlicesPanel::ID_XY_SLIDER, COrthoSlicesPanel::ID_XY_NEXT,
             COrthoSlicesPanel::ID_XY_MODE,
             wxTRANSLATE("Current position (Z-coordinate) of the XY slice.")},
            {wxTRANSLATE("XZ Slice"), wxColour(0, 191, 0), COrthoSlicesPanel::ID_XZ_PREV,
             COrthoSlicesPanel::ID_XZ_SLIDER, COrthoSlicesPanel::ID_XZ_NEXT,
             COrthoSlicesPanel::ID_XZ_MODE,
             wxTRANSLATE("Current position (Y-coordinate) of the XZ slice.")},
            {wxTRANSLATE("YZ Slice"), wxColour(232, 0, 0), COrthoSlicesPanel::ID_YZ_PREV,
             COrthoSlicesPanel::ID_YZ_SLIDER, COrthoSlicesPanel::ID_YZ_NEXT,
             COrthoSlicesPanel::ID_YZ_MODE,
             wxTRANSLATE("Current position (X-coordinate) of the YZ slice.")},
        };
        return table[slice];
    }
    // A narrow one-step button: 25 pixels where the theme allows, wider where its padding
    // would hide the label.
    wxButton* stepButton(wxWindow * parent, int id, const wxString& label)
    {
        auto* button =
            new wxButton(parent, id, label, wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
        // A height of -1 keeps the default height; only the width is raised to the 25-pixel
        // minimum.
        button->SetMinSize(wxSize(std::max(25, button->GetBestSize().x), -1));
        return button;
    }
}  // namespace

COrthoSlicesPanel::COrthoSlicesPanel() { Init(); }

COrthoSlicesPanel::COrthoSlicesPanel(wxWindow* parent, wxWindowID id, const wxPoint& position,
                                     const wxSize& size, long style)
{
    Init();
    Create(parent, id, position, size, style);
}

// Every slot connected in Init is disconnected here, so no storage signal can call into a
// destroyed panel; entries whose signal pointer was never set are skipped.
COrthoSlicesPanel::~COrthoSlicesPanel()
{
    for (SConnection& c : m_connections)
        if (c.signal) c.signal->disconnect(c.connection);
}

void COrthoSlicesPanel::Init()
{
    // The slots below test the sliders for null, so a storage change that arrives before
    // CreateControls is ignored.
    for (wxSlider*& s : m_sliders) s = nullptr;
    data::CDataStorage* storage = data::CDataStorage::getInstance();
    using tSlot = void (COrthoSlicesPanel::*)(data::CStorageEntry*);
    const std::pair<int, tSlot> slots[4] = {
        {data::Storage::ActiveDataSet, &COrthoSlicesPanel::onActiveDataSetChanged},
        {data::Storage::SliceXY, &COrthoSlicesPanel::onSliceXYChanged},
        {data::Storage::SliceXZ, &COrthoSlicesPanel::onSliceXZChanged},
        {data::Storage::SliceYZ, &COrthoSlicesPanel::onSliceYZChanged},
    };
    for (int i = 0; i < 4; ++i)
    {
        // ENTRY_CREATE asks for the entry even when nothing has stored it yet, so that all four
        // connections can be made at construction; the signal pointer is kept for the destructor's
        // disconnect.
        data::CStorageEntry* entry = storage->getEntry(slots[i].first, data::ENTRY_CREATE).entry;
        m_connections[i].signal = &entry->getSignal();
        m_connections[i].connection = entry->getSignal().connect(this, slots[i].second);
    }
    for (int& last : m_last) last = 0;
}

bool COrthoSlicesPanel::Create(wxWindow* parent, wxWindowID id, const wxPoint& position,
                               const wxSize& size, long style)
{
    // CreateControls is handed over as a callback rather than called here, so the controls are
    // built in whatever order createSidePanel needs.
    return gui::createSidePanel(this, parent, id, position, size, style,
                                [this] { CreateControls(); });
}

void COrthoSlicesPanel::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    for (int slice = 0; slice < SLICE_COUNT; ++slice)
    {
        const SSliceControls& c = controls(slice);
        auto* box = new wxStaticBox(this, wxID_ANY, wxGetTranslation(c.label));
        box->SetForegroundColour(c.colour);
        auto* boxSizer = new wxStaticBoxSizer(box, wxVERTICAL);
        top->Add(boxSizer, 0, wxEXPAND | wxALL, 5);

        auto* row = new wxBoxSizer(wxHORIZONTAL);
        boxSizer->Add(row, 0, wxEXPAND);
        row->Add(stepButton(box, c.prev, "<"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        // The range 0 to 100 lasts only until the first active data set arrives, which sets the
        // real range from the volume size.
        m_sliders[slice] =
            new wxSlider(box, c.slider, START_POSITION, 0, 100, wxDefaultPosition, wxDefaultSize,
                         wxSL_HORIZONTAL | wxSL_LABELS | wxSL_MIN_MAX_LABELS | wxSL_VALUE_LABEL);
        m_sliders[slice]->SetToolTip(wxGetTranslation(c.tip));
        row->Add(m_sliders[slice], 1, wxEXPAND);
        row->Add(stepButton(box, c.next, ">"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

        // The choice index (0 Default, 1 MIP, 2 RTG) is what mode() forwards unchanged.
        const wxString modes[] = {_("Default"), _("MIP"), _("RTG")};
        auto* choice = new wxChoice(box, c.mode, wxDefaultPosition, wxDefaultSize, 3, modes);
        choice->SetSelection(0);
        boxSizer->Add(choice, 0, wxEXPAND | wxALL, 5);
    }
    for (int slice = 0; slice < SLICE_COUNT; ++slice)
    {
        // Storing the start value in m_last means a slider event that still reports 32 is not sent
        // as a position request.
        m_last[slice] = START_POSITION;
        m_sliders[slice]->SetValue(START_POSITION);
    }
}

void COrthoSlicesPanel::sendPosition(int slice, int position)
{
    switch (slice)
    {
        case SLICE_XY:
            SetSliceXYPositionSignal::getInstance()->invoke(position);
            break;
        case SLICE_XZ:
            SetSliceXZPositionSignal::getInstance()->invoke(position);
            break;
        // The default branch serves SLICE_YZ and any out-of-range slice number alike.
        default:
            SetSliceYZPositionSignal::getInstance()->invoke(position);
            break;
    }
}

void COrthoSlicesPanel::slider(int slice, int value)
{
    // Drags can report the same value repeatedly, and a position just taken from storage is
    // already in m_last, so neither goes out again as a request.
    if (value == m_last[slice]) return;
    m_last[slice] = value;
    sendPosition(slice, value);
}

void COrthoSlicesPanel::step(int slice, int delta)
{
    wxSlider* s = m_sliders[slice];
    if (!s) return;
    const int value = s->GetValue();
    // Moving back needs a value of at least 1 and moving forward a value below the maximum; with a
    // range of 0 to 119, "<" at 0 and ">" at 119 do nothing.
    if (delta < 0 ? value < 1 : value >= s->GetMax()) return;
    // m_last is updated alongside the slider so a later slider event with this value is not sent a
    // second time.
    m_last[slice] = value + delta;
    s->SetValue(value + delta);
    sendPosition(slice, value + delta);
}

void COrthoSlicesPanel::mode(int slice, int index)
{
    switch (slice)
    {
        case SLICE_XY:
            SetSliceXYModeSignal::getInstance()->invoke(index);
            break;
        case SLICE_XZ:
            SetSliceXZModeSignal::getInstance()->invoke(index);
            break;
        default:
            SetSliceYZModeSignal::getInstance()->invoke(index);
            break;
    }
}

// Called when the active data set entry changes; the slider ranges follow the new volume's sizes.
void COrthoSlicesPanel::onActiveDataSetChanged(data::CStorageEntry*)
{
    if (!m_sliders[SLICE_XY]) return;
    data::CDataStorage* storage = data::CDataStorage::getInstance();
    int id = 0;
    {
        // The inner block ends the active-data-set pointer's life before the volume's entry is
        // opened.
        data::CObjectPtr<data::CActiveDataSet> active(
            storage->getEntry(data::Storage::ActiveDataSet));
        id = active->getId();
    }
    data::CObjectPtr<data::CDensityData> volume(storage->getEntry(id));
    // An empty volume still leaves the sliders a valid range.
    m_sliders[SLICE_XY]->SetRange(0, std::max(volume->getZSize() - 1, 0));
    m_sliders[SLICE_XZ]->SetRange(0, std::max(volume->getYSize() - 1, 0));
    m_sliders[SLICE_YZ]->SetRange(0, std::max(volume->getXSize() - 1, 0));
    // -1 matches no slider value, so the next slider move for each slice is sent even if it equals
    // the position before the data changed.
    for (int& last : m_last) last = -1;
}

void COrthoSlicesPanel::sliceChanged(int slice, data::CStorageEntry* entry)
{
    if (!m_sliders[slice] || !entry) return;
    int position = 0;
    // Read brought up to date: the slice keeps a requested position inside the volume,
    // and the slider shows the position the slice took.
    const data::SEntryRef ref{entry, data::ENTRY_READ};
    switch (slice)
    {
        case SLICE_XY:
            position = data::CObjectPtr<data::COrthoSliceXY>(ref)->getPosition();
            break;
        case SLICE_XZ:
            position = data::CObjectPtr<data::COrthoSliceXZ>(ref)->getPosition();
            break;
        default:
            position = data::CObjectPtr<data::COrthoSliceYZ>(ref)->getPosition();
            break;
    }
    // Setting m_last to what the slider now shows keeps slider() from sending the storage's own
    // position back as a request.
    m_sliders[slice]->SetValue(position);
    m_last[slice] = position;
}

// The three slots differ only in the slice they pass on.
void COrthoSlicesPanel::onSliceXYChanged(data::CStorageEntry* entry)
{
    sliceChanged(SLICE_XY, entry);
}
void COrthoSlicesPanel::onSliceXZChanged(data::CStorageEntry* entry)
{
    sliceChanged(SLICE_XZ, entry);
}
void COrthoSlicesPanel::onSliceYZChanged(data::CStorageEntry* entry)
{
    sliceChanged(SLICE_YZ, entry);
}
