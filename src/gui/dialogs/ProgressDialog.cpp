#include "gui/dialogs/ProgressDialog.h"

#include <wx/app.h>
#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/utils.h>

#include <algorithm>

namespace
{
// The dialog is brought up to date (labels, repaint, pending events) at most this often,
// one frame of the views' redraw tick: a worker that reports per file or per plane would
// otherwise spend more time in repaints than in its work.
constexpr std::chrono::milliseconds REFRESH_PERIOD(40);

CProgress::TReportHook& reportHook()
{
    static CProgress::TReportHook hook;
    return hook;
}
}  // namespace

void CProgress::setReportHook(TReportHook hook) { reportHook() = std::move(hook); }

CProgress::CProgress(const wxString& message, int maximum)
    : wxProgressDialog(_("Progress"), message, maximum + 1, nullptr,
                       wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_ELAPSED_TIME),
      m_maximum(maximum)
{
    SetCursor(*wxHOURGLASS_CURSOR);
    for (wxWindow* child : GetChildren())
        if (auto* gauge = dynamic_cast<wxGauge*>(child)) m_gauge = gauge;
}

CProgress::~CProgress()
{
    SetCursor(wxNullCursor);
    m_disabler.reset();
}

bool CProgress::Show(bool show)
{
    if (show && !m_disabler)
        m_disabler = std::make_unique<wxWindowDisabler>(this);
    else if (!show)
        m_disabler.reset();
    const bool result = wxProgressDialog::Show(show);
    if (result && !show) repaintOtherWindows();
    // No yield when nothing changed, nor for a dialog already scheduled for deletion:
    // Destroy() hides it, and pending events processed then would delete it (and its
    // event loop) under this very call.
    if (result && (!wxTheApp || !wxTheApp->IsScheduledForDestruction(this))) processPendingEvents();
    return result;
}

bool CProgress::progress(int done, int total)
{
    if (reportHook()) reportHook()(*this, done, total);
    const bool pulse = total <= 0 || done >= total;
    // 64 bits: done * maximum overflows int for large totals.
    const int value =
        pulse ? 0 : static_cast<int>(static_cast<long long>(std::max(done, 0)) * m_maximum / total);
    if (Clock::now() < m_nextRefresh)
    {
        // Between refreshes only the bar's value follows; it is drawn with the next one.
        if (!pulse && m_gauge && m_gauge->GetValue() != value) m_gauge->SetValue(value);
        return !WasCancelled();
    }
    const bool goOn = pulse ? Pulse(wxEmptyString) : Update(value, wxEmptyString);
    processPendingEvents();
    repaintNow();
    // Counted from the end of this refresh: a slow repaint leaves the worker its turn.
    m_nextRefresh = Clock::now() + REFRESH_PERIOD;
    return goOn && !WasCancelled();
}

void CProgress::restart(const wxString& message)
{
    processPendingEvents();
    Update(0, message);
    repaintNow();
    m_nextRefresh = Clock::now() + REFRESH_PERIOD;
}

tvk::mod::CProgress::TProgressFunc CProgress::getProgressFunc()
{
    return tvk::mod::CProgress::TProgressFunc(this, &CProgress::progress);
}

void CProgress::processPendingEvents()
{
    // Nested in the worker's call: only when no other yield runs already.
    if (wxTheApp) wxTheApp->Yield(true);
}

void CProgress::repaintNow()
{
    Refresh(true);
    Update();
}

void CProgress::repaintOtherWindows()
{
    // The toolkit paints only when no event is due, and the views' first frames after a
    // large load keep their redraw tick due: the area the dialog covered and the panels
    // enabled again would stay as they were until those frames end.
    for (wxWindow* window : wxTopLevelWindows)
    {
        if (window == this || !window->IsShown()) continue;
        window->Refresh(false);
        window->Update();
    }
}

void CProgressHolder::close()
{
    if (!m_dialog) return;
    CProgress* dialog = m_dialog;
    m_dialog = nullptr;
    dialog->Hide();
    dialog->Destroy();
}
