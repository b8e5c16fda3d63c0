#pragma once

#include "base/Progress.h"

#include <wx/progdlg.h>

#include <chrono>
#include <functional>
#include <memory>

class wxGauge;
class wxWindowDisabler;

//! The modal progress dialog of a task: a toolkit or data-model worker reports through
//! progress(), which moves the bar, lets pending events run (timers and repaints go on)
//! and hands the user's Cancel back to the worker. However often the worker reports, the
//! dialog is repainted and events run at most every 40 ms; the bar's value always
//! follows the last report.
class CProgress : public wxProgressDialog
{
public:
    //! Shows the dialog "Progress" with message; the bar's range is maximum + 1, so the
    //! values progress() sets never complete the dialog.
    CProgress(const wxString& message, int maximum);
    ~CProgress() override;

    //! Showing disables every other top-level window until the dialog is hidden.
    bool Show(bool show = true) override;

    //! The worker's callback: true goes on, false once the user pressed Cancel. A total of
    //! 0 or less, or done at or above it, makes the bar pulse.
    bool progress(int done, int total);

    //! Starts a new phase of one operation: the bar back to 0 with the new message.
    void restart(const wxString& message);

    //! A toolkit progress callback bound to progress() of this dialog.
    tvk::mod::CProgress::TProgressFunc getProgressFunc();

    int getMaximum() const { return m_maximum; }

    //! Called with every report of every progress dialog before the report is handled, so
    //! that a test can press Cancel at a point of a task's progress instead of at a time.
    using TReportHook = std::function<void(CProgress& dialog, int done, int total)>;
    static void setReportHook(TReportHook hook);

private:
    using Clock = std::chrono::steady_clock;

    void processPendingEvents();
    void repaintNow();
    //! Paints the other windows at once, before any pending event runs.
    void repaintOtherWindows();

    int m_maximum;
    wxGauge* m_gauge = nullptr;
    //! No refresh before this time; the first report refreshes at once.
    Clock::time_point m_nextRefresh = Clock::time_point::min();
    std::unique_ptr<wxWindowDisabler> m_disabler;
};

//! Holds the progress dialog of one task and closes it on every way out, an exception
//! included: hidden at once (other windows enabled again, so a message box that follows
//! is usable) and destroyed with the GUI library's delayed Destroy.
class CProgressHolder
{
public:
    CProgressHolder(const wxString& message, int maximum = 100)
        : m_dialog(new CProgress(message, maximum))
    {
    }
    ~CProgressHolder() { close(); }
    CProgressHolder(const CProgressHolder&) = delete;
    CProgressHolder& operator=(const CProgressHolder&) = delete;

    CProgress* get() const { return m_dialog; }
    CProgress* operator->() const { return m_dialog; }
    CProgress& operator*() const { return *m_dialog; }

    //! Closes the dialog now; later calls do nothing.
    void close();

private:
    CProgress* m_dialog;
};
