/*
 * Lets the user narrow a density volume to a box of interest in three orthogonal views (XY, XZ,
 * YZ). Each view shows an average projection (RTG) or a maximum projection (MIP) of the volume.
 * The user drags the limit lines; the limit signals update six values in m_limits and the
 * read-only fields. Init switches the program to object manipulation, setVolume feeds the scenes,
 * and a 40 ms timer redraws the canvases that ask for it. closeWith tears the canvases down and
 * ends with 1 (Apply) or 0; the destructor disconnects the signals and resets the mode.
 */
#include "gui/dialogs/VolumeLimiterDialog.h"

#include "data/document/GlobalSignals.h"
#include "graph/canvas/Ortho2DCanvas.h"
#include "graph/scene/AppMode.h"
#include "graph/scene/LimiterScenes.h"
#include "gui/dialogs/Resources.h"

#include <wx/bmpbuttn.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

wxIMPLEMENT_DYNAMIC_CLASS(CVolumeLimiterDialog, wxDialog);

// clang-format off
wxBEGIN_EVENT_TABLE(CVolumeLimiterDialog, wxDialog)
    EVT_CHAR_HOOK(CVolumeLimiterDialog::OnCharHook)
    EVT_CLOSE(CVolumeLimiterDialog::OnClose)
    EVT_WINDOW_DESTROY(CVolumeLimiterDialog::OnDestroy)
    EVT_IDLE(CVolumeLimiterDialog::OnIdle)
    EVT_CHOICE(ID_IMAGING_MODE, CVolumeLimiterDialog::OnImagingModeSelected)
    EVT_BUTTON(ID_BEST_FIT, CVolumeLimiterDialog::OnBestFit)
    EVT_BUTTON(ID_APPLY, CVolumeLimiterDialog::OnApply)
    EVT_BUTTON(ID_CANCEL, CVolumeLimiterDialog::OnCancel)
    EVT_TIMER(ID_REDRAW_TIMER, CVolumeLimiterDialog::OnTimer)
wxEND_EVENT_TABLE();
// clang-format on

CVolumeLimiterDialog::CVolumeLimiterDialog() { Init(); }

CVolumeLimiterDialog::CVolumeLimiterDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                           const wxPoint& position, const wxSize& size, long style)
{
    Init();
    Create(parent, id, title, position, size, style);
}

CVolumeLimiterDialog::~CVolumeLimiterDialog()
{
    // Under wxWidgets 3.2 the base destructor sends the destroy event after this one
    // has run, to a handler of a half-destroyed dialog: send it while the dialog is whole.
    SendDestroyEvent();
    disconnectSignals();
    // Stopping the timer first ensures no redraw tick reaches the dialog while it is being
    // destroyed.
    m_timer.Stop();
    // Undoes the mode change made in Init.
    scene::CAppMode::getInstance()->resetMode();
}

void CVolumeLimiterDialog::Init()
{
    // The projection slices and an empty volume exist from the start; setVolume replaces the
    // volume.
    m_sliceXY = new data::COrthoSliceXY;
    m_sliceXZ = new data::COrthoSliceXZ;
    m_sliceYZ = new data::COrthoSliceYZ;
    m_volume = new data::CDensityData;
    // The limit lines are dragged in the object-manipulation mode; it is also the mode
    // the temporary modes of the modifier keys return to while the dialog is open.
    scene::CAppMode* mode = scene::CAppMode::getInstance();
    // previous is set before replaceMode so that temporary modes return to manipulation, not to
    // whatever mode was active before the dialog.
    mode->previous = scene::CAppMode::MODE_OBJECT_MANIPULATION;
    mode->replaceMode(scene::CAppMode::MODE_OBJECT_MANIPULATION);
}

bool CVolumeLimiterDialog::Create(wxWindow* parent, wxWindowID id, const wxString& title,
                                  const wxPoint& position, const wxSize& size, long style)
{
    // Block-events stops command events from rising to the parent window. It is an extra style, so
    // it is set before the window is created.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, id, title, position, size, style);
    CreateControls();
    if (GetSizer()) GetSizer()->SetSizeHints(this);
    wxSize fitted = GetSize();
    // The fitted size grows, per dimension, to at least the requested size. Fitted 450x480 with a
    // requested 400x300 stays 450x480.
    fitted.IncTo(size);
    SetSize(fitted);
    Centre(wxBOTH);
    return true;
}

void CVolumeLimiterDialog::CreateControls()
{
    const int ids[3] = {ID_CANVAS_XY, ID_CANVAS_XZ, ID_CANVAS_YZ};
    for (int i = 0; i < 3; ++i)
    {
        // The canvases come first because each limiter scene is built on its canvas.
        m_canvases[i] = new OSGwxOrtho2DCanvas(this, ids[i], wxDefaultPosition, wxSize(200, 200),
                                               wxBORDER_SUNKEN, "OSGwxOrtho2DCanvas");
        m_canvases[i]->SetMinSize(wxSize(200, 200));
    }
    m_sceneXY = new scene::CLimiterXY(m_canvases[0]);
    m_sceneXZ = new scene::CLimiterXZ(m_canvases[1]);
    m_sceneYZ = new scene::CLimiterYZ(m_canvases[2]);
    for (int i = 0; i < 3; ++i)
    {
        m_canvases[i]->setScene(getScene(i), true);
        m_canvases[i]->homeView();
    }

    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    auto* grid = new wxGridSizer(2, 2, 0, 0);
    top->Add(grid, 1, wxEXPAND | wxALL, 0);

    const wxString labels[3] = {_("XY View"), _("XZ View"), _("YZ View")};
    const wxColour colours[3] = {wxColour(0, 0, 232), wxColour(0, 191, 0), wxColour(232, 0, 0)};
    for (int i = 0; i < 3; ++i)
    {
        auto* box = new wxStaticBox(this, wxID_STATIC, labels[i]);
        box->SetForegroundColour(colours[i]);
        auto* boxSizer = new wxStaticBoxSizer(box, wxVERTICAL);
        grid->Add(boxSizer, 1, wxEXPAND | wxALL, 5);
        boxSizer->Add(m_canvases[i], 1, wxEXPAND | wxALL, 0);
    }

    auto* cell = new wxBoxSizer(wxVERTICAL);
    grid->Add(cell, 1, wxEXPAND | wxALL, 5);

    auto* options = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, _("Options")), wxVERTICAL);
    cell->Add(options, 0, wxEXPAND | wxALL, 0);
    auto* modeRow = new wxBoxSizer(wxHORIZONTAL);
    options->Add(modeRow, 1, wxALIGN_CENTER_HORIZONTAL | wxALL, 0);
    modeRow->Add(new wxStaticText(this, wxID_STATIC, _("Imaging Mode")), 0,
                 wxALIGN_CENTER_VERTICAL | wxALL, 5);
    wxArrayString modes;
    modes.Add(_("RTG"));
    modes.Add(_("MIP"));
    m_mode = new wxChoice(this, ID_IMAGING_MODE, wxDefaultPosition, wxSize(100, -1), modes);
    m_mode->SetSelection(0);
    modeRow->Add(m_mode, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* voiBox = new wxStaticBox(this, wxID_ANY, _("Volume of Interest"));
    auto* voi = new wxStaticBoxSizer(voiBox, wxVERTICAL);
    cell->Add(voi, 0, wxEXPAND | wxTOP, 5);
    const wxString names[6] = {_("MinX"), _("MaxX"), _("MinY"), _("MaxY"), _("MinZ"), _("MaxZ")};
    for (int axis = 0; axis < 3; ++axis)
    {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        voi->Add(row, 1, wxALIGN_CENTER_HORIZONTAL | wxALL, 0);
        for (int k = 0; k < 2; ++k)
        {
            const int limit = 2 * axis + k;
            row->Add(new wxStaticText(this, wxID_STATIC, names[limit]), 0,
                     wxALIGN_CENTER_VERTICAL | wxALL, 5);
            // The field ids run from ID_MIN_X in the order MinX, MaxX, MinY, MaxY, MinZ, MaxZ.
            // Index 2*axis+k gives 3 for axis 1, k 1, which is MaxY.
            m_fields[limit] = new wxTextCtrl(this, ID_MIN_X + limit, wxEmptyString,
                                             wxDefaultPosition, wxSize(60, -1));
            // The fields only display values; showAxis fills them with ChangeValue, which sends no
            // text event.
            m_fields[limit]->Disable();
            row->Add(m_fields[limit], 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        }
    }

    cell->Add(5, 5, 1, wxEXPAND | wxALL, 0);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    cell->Add(buttons, 1, wxEXPAND | wxALL, 0);
    auto addButton = [&](int id, const char* icon, const wxArtID& fallback, const wxString& tip)
    {
        auto* b = new wxBitmapButton(this, id, GetBitmapResource(icon), wxDefaultPosition,
                                     wxDefaultSize, wxBU_AUTODRAW);
        // This dialog's resource lookup has no stock fallback, so the button swaps in the art
        // bitmap when the file is missing.
        if (!GetBitmapResource(icon).IsOk())
            b->SetBitmap(wxArtProvider::GetBitmap(fallback, wxART_BUTTON));
        b->SetToolTip(tip);
        buttons->Add(b, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    };
    addButton(ID_BEST_FIT, "icons/magnifier.png", wxART_FIND,
              _("Scales all the scenes automatically."));
    buttons->Add(5, 5, 1, wxEXPAND | wxALL, 0);
    addButton(ID_APPLY, "icons/tick.png", wxART_TICK_MARK, _("Apply"));
    addButton(ID_CANCEL, "icons/delete.png", wxART_CROSS_MARK, _("Cancel"));

    // After the scenes' own connections, so the scenes move their lines first.
    const auto slot = [this](int limit) { return [this, limit](int v) { onLimit(limit, v); }; };
    m_disconnects.push_back(scene::connectLimitSignal<SetVoiXMinSignal>(slot(0)));
    m_disconnects.push_back(scene::connectLimitSignal<SetVoiXMaxSignal>(slot(1)));
    m_disconnects.push_back(scene::connectLimitSignal<SetVoiYMinSignal>(slot(2)));
    m_disconnects.push_back(scene::connectLimitSignal<SetVoiYMaxSignal>(slot(3)));
    m_disconnects.push_back(scene::connectLimitSignal<SetVoiZMinSignal>(slot(4)));
    m_disconnects.push_back(scene::connectLimitSignal<SetVoiZMaxSignal>(slot(5)));

    m_timer.SetOwner(this, ID_REDRAW_TIMER);
    // 40 ms gives about 25 checks a second; only canvases that asked for a redraw are drawn.
    m_timer.Start(40);
}

scene::CLimiterSceneOSG* CVolumeLimiterDialog::getScene(int view) const
{
    if (view == 0) return m_sceneXY.get();
    if (view == 1) return m_sceneXZ.get();
    // Any view other than 0 or 1 gets the YZ scene.
    return m_sceneYZ.get();
}

wxBitmap CVolumeLimiterDialog::GetBitmapResource(const wxString& name)
{
    if (name == "icons/magnifier.png" || name == "icons/tick.png" || name == "icons/delete.png")
        return gui::loadBitmapResource(name);
    return wxNullBitmap;
}

void CVolumeLimiterDialog::setVolume(data::CDensityData* volume, bool reset)
{
    m_volume = volume;
    // A null volume is stored, so project does nothing until a new volume is set.
    if (!volume) return;
    for (int view = 0; view < 3; ++view)
        getScene(view)->setVolume(*volume, reset);
    project(false);
    // The projection just made is the average one, so the choice goes back to RTG to match.
    m_mode->SetSelection(0);
    // With reset, the box becomes the whole volume: 512x512x200 gives 0..511, 0..511 and 0..199.
    // Without reset, the old limits remain.
    if (reset)
        setLimits(0, volume->getXSize() - 1, 0, volume->getYSize() - 1, 0, volume->getZSize() - 1);
}

void CVolumeLimiterDialog::project(bool maximum)
{
    if (!m_volume) return;
    data::COrthoSlice* slices[3] = {m_sliceXY.get(), m_sliceXZ.get(), m_sliceYZ.get()};
    for (int view = 0; view < 3; ++view)
    {
        data::COrthoSlice* slice = slices[view];
        if (maximum)
            slice->projectMaximum(*m_volume);
        else
            slice->projectAverage(*m_volume);
        // Each scene gets its slice's new texture and the texture's S and T scales.
        getScene(view)
            ->setTexture(slice->getTexture(), 0, slice->getTextureScaleS(), 0,
                         slice->getTextureScaleT());
    }
}

void CVolumeLimiterDialog::setLimits(int minX, int maxX, int minY, int maxY, int minZ, int maxZ)
{
    // The order is minX, maxX, minY, maxY, minZ, maxZ; each scene receives a pointer to these six
    // ints.
    m_limits = {minX, maxX, minY, maxY, minZ, maxZ};
    for (int view = 0; view < 3; ++view)
        getScene(view)->setLimits(m_limits.data());
    for (int axis = 0; axis < 3; ++axis) showAxis(axis);
}

void CVolumeLimiterDialog::onLimit(int limit, int value)
{
    // The raw value is stored even when it crosses its partner. Limit 5 (MaxZ) maps to axis 2.
    m_limits[limit] = value;
    showAxis(limit / 2);
}

void CVolumeLimiterDialog::showAxis(int axis)
{
    // A pair may cross while dragged: the fields always show the lower bound as Min.
    const int a = m_limits[2 * axis], b = m_limits[2 * axis + 1];
    // For example, MinX dragged to 300 past a MaxX of 200 shows Min 200 and Max 300, while
    // m_limits keeps 300 and 200.
    if (m_fields[2 * axis]) m_fields[2 * axis]->ChangeValue(wxString::Format("%d", std::min(a, b)));
    if (m_fields[2 * axis + 1])
        m_fields[2 * axis + 1]->ChangeValue(wxString::Format("%d", std::max(a, b)));
}

void CVolumeLimiterDialog::disconnectSignals()
{
    for (auto& disconnect : m_disconnects) disconnect();
    // Clearing makes a second call do nothing, which matters because both OnDestroy and the
    // destructor call this.
    m_disconnects.clear();
}

void CVolumeLimiterDialog::closeWith(int result)
{
    m_timer.Stop();
    // Scenes are detached before their canvases are destroyed. The nulled pointers make OnBestFit
    // and OnTimer skip the canvases afterwards.
    for (int view = 0; view < 3; ++view)
        getScene(view)->detachCanvas();
    for (OSGwxOrtho2DCanvas*& canvas : m_canvases)
    {
        if (canvas) canvas->Destroy();
        canvas = nullptr;
    }
    // Outside a modal loop only the return code is set, and the dialog stays open.
    if (IsModal())
        EndModal(result);
    else
        SetReturnCode(result);
}

void CVolumeLimiterDialog::OnCharHook(wxKeyEvent& event)
{
    // Esc in a view would leave the manipulation mode, and the dialog has no other.
    if (event.GetKeyCode() == WXK_ESCAPE) return;
    event.Skip();
}

// Closing the window counts as Cancel.
void CVolumeLimiterDialog::OnClose(wxCloseEvent&) { closeWith(0); }

void CVolumeLimiterDialog::OnDestroy(wxWindowDestroyEvent& event)
{
    // Children's destroy events pass here too: only the dialog's own one counts.
    if (event.GetEventObject() == this) disconnectSignals();
}

void CVolumeLimiterDialog::OnIdle(wxIdleEvent&) {}

void CVolumeLimiterDialog::OnImagingModeSelected(wxCommandEvent& event)
{
    project(event.GetSelection() == 1);
}

void CVolumeLimiterDialog::OnBestFit(wxCommandEvent&)
{
    for (OSGwxOrtho2DCanvas* canvas : m_canvases)
        if (canvas) canvas->homeView();
}

void CVolumeLimiterDialog::OnApply(wxCommandEvent&) { closeWith(1); }

void CVolumeLimiterDialog::OnCancel(wxCommandEvent&) { closeWith(0); }

void CVolumeLimiterDialog::OnTimer(wxTimerEvent&)
{
    // A null first canvas means closeWith has already run.
    if (!m_canvases[0]) return;
    // If the lock is held elsewhere, this tick is skipped rather than waiting.
    if (!m_lock.tryLock()) return;
    for (OSGwxOrtho2DCanvas* canvas : m_canvases)
        if (canvas) canvas->redrawIfRequested();
    m_lock.unlock();
}
