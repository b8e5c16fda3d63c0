#include "gui/dialogs/ProgressDialog.h"

#include <wx/app.h>
#include <wx/intl.h>
#include <wx/utils.h>

#include <algorithm>

CProgress::CProgress(const wxString& message, int maximum)
    : wxProgressDialog(_("Progress"), message, maximum + 1, nullptr,
                       wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_ELAPSED_TIME),
      m_maximum(maximum)
{
    SetCursor(*wxHOURGLASS_CURSOR);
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
    // No yield when nothing changed, nor for a dialog already scheduled for deletion:
    // Destroy() hides it, and pending events processed then would delete it (and its
    // event loop) under this very call.
    if (result && (!wxTheApp || !wxTheApp->IsScheduledForDestruction(this))) processPendingEvents();
    return result;
}

bool CProgress::progress(int done, int total)
{
    bool goOn;
    if (total > 0 && done < total)
    {
        // 64 bits: done * maximum overflows int for large totals.
        const long long value = static_cast<long long>(std::max(done, 0)) * m_maximum / total;
        goOn = Update(static_cast<int>(value), wxEmptyString);
    }
    else
    {
        goOn = Pulse(wxEmptyString);
    }
    processPendingEvents();
    repaintNow();
    return goOn && !WasCancelled();
}

void CProgress::restart(const wxString& message)
{
    processPendingEvents();
    Update(0, message);
    repaintNow();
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

void CProgressHolder::close()
{
    if (!m_dialog) return;
    CProgress* dialog = m_dialog;
    m_dialog = nullptr;
    dialog->Hide();
    dialog->Destroy();
}
