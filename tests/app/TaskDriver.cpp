/*
 * CTaskDriver answers windows that appear while a task runs. It installs itself as a global event
 * filter for its lifetime and keeps a queue of test/action pairs filled through when. On any event
 * it checks the open top-level windows against the front pair only. The matching action is posted
 * through CallAfter, so pairs run strictly in order and at most one is pending at a time.
 * importThroughTheMenu queues the series and limiter dialog presses, then runs the import command
 * and reports any message shown.
 */
#include "TaskDriver.h"

#include "GuiTest.h"

#include "app/MainFrame.h"
#include "gui/dialogs/ProgressDialog.h"
#include "gui/dialogs/SeriesSelectionDialog.h"
#include "gui/dialogs/VolumeLimiterDialog.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/toplevel.h>

#include <memory>
#include <vector>

namespace app::test
{
// The driver sees events only between construction and destruction, so it has to live across the
// whole command it drives.
CTaskDriver::CTaskDriver() { wxEvtHandler::AddFilter(this); }

CTaskDriver::~CTaskDriver() { wxEvtHandler::RemoveFilter(this); }

void CTaskDriver::when(tTest test, tAction action)
{
    m_actions.push_back({std::move(test), std::move(action)});
}

void CTaskDriver::cancelProgress()
{
    // Matches a progress dialog only once it is shown, and answers it with the Cancel id.
    when([](wxTopLevelWindow* w) { return dynamic_cast<CProgress*>(w) && w->IsShown(); },
         [](wxTopLevelWindow* w) { press(w, wxID_CANCEL); });
}

void CTaskDriver::press(wxWindow* window, int id)
{
    // Finds the button among the window's children; with none, the click goes to the window
    // itself. Either way it is handled at once, not queued.
    wxWindow* button = wxWindow::FindWindowById(id, window);
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button ? button : window);
    (button ? button : window)->GetEventHandler()->ProcessEvent(click);
}

int CTaskDriver::FilterEvent(wxEvent&)
{
    // Every event of a task's loops passes here; the answer itself runs later, from the
    // loop, never inside another window's handler.
    if (m_actions.empty() || m_posted || !wxTheApp) return Event_Skip;
    for (wxWindow* w : wxTopLevelWindows)
    {
        auto* top = dynamic_cast<wxTopLevelWindow*>(w);
        // Only the front pair is tried, so a later answer never runs before an earlier one.
        if (!top || top->IsBeingDeleted() || !m_actions.front().test(top)) continue;
        m_posted = true;
        wxTheApp->CallAfter(
            [this, top]
            {
                m_posted = false;
                if (m_actions.empty()) return;
                // The window may have gone meanwhile: look it up again.
                for (wxWindow* again : wxTopLevelWindows)
                    if (again == top && m_actions.front().test(top))
                    {
                        // The pair is taken off the queue before its action runs. If the action
                        // opens a modal loop, the filter can already match the next pair inside
                        // that loop.
                        SAction a = std::move(m_actions.front());
                        m_actions.pop_front();
                        a.action(top);
                        return;
                    }
            });
        break;
    }
    return Event_Skip;
}

std::string importThroughTheMenu(CMainFrame* frame, const std::string& folder,
                                 gui::test::CPromptAnswers* answers)
{
    std::unique_ptr<gui::test::CPromptAnswers> own;
    if (!answers)
    {
        own = std::make_unique<gui::test::CPromptAnswers>();
        answers = own.get();
    }
    // Only prompts added from here on are looked at, so a caller's earlier answers are not
    // misread.
    const size_t start = answers->prompts().size();
    answers->pushPath(wxString::FromUTF8(folder.c_str()));
    CTaskDriver driver;
    driver.pressInModal<CSeriesSelectionDialog>(CSeriesSelectionDialog::ID_LOAD);
    driver.pressInModal<CVolumeLimiterDialog>(CVolumeLimiterDialog::ID_APPLY);
    wxCommandEvent event(wxEVT_MENU, CMainFrame::ID_IMPORT_DICOM);
    event.SetEventObject(frame);
    frame->ProcessWindowEvent(event);
    bool asked = false;
    for (size_t i = start; i < answers->prompts().size(); ++i)
    {
        const gui::SPrompt& p = answers->prompts()[i];
        if (p.kind != gui::SPrompt::MESSAGE) continue;
        // The question whether to save unsaved changes first is the caller's to answer.
        if ((p.style & wxYES_NO) && (p.style & wxCANCEL))
            asked = true;
        else
            return p.message.utf8_string();
    }
    // Presses still waiting mean the dialogs were never reached; an empty string means the import
    // went through.
    if (driver.pending() != 0)
        return asked ? "the save question stopped the import"
                     : "the import did not open its dialogs";
    return {};
}

}  // namespace app::test
