/*
 * Drives dialogs in tests with real pointer input through wxUIActionSimulator. clickWindow and
 * clickListRow choose a point and pass it to clickAt, which does the actual move and click.
 * runModal queues the test body so that it runs inside the dialog's own modal loop, behind a
 * one-shot timer.
 */
#include "DialogTest.h"

#include "GuiTest.h"

#include <wx/app.h>
#include <wx/listctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <cstdlib>

#include <filesystem>

namespace gui::test
{
bool clickAt(wxWindow* window, const wxPoint& clientPoint, bool doubleClick)
{
    if (!window || !window->IsShownOnScreen()) return false;
    // Raising the parent, or the window itself when it has none, brings it to the front so that
    // the screen point is hit on this window and not on one covering it.
    window->GetParent() ? window->GetParent()->Raise() : window->Raise();
    const wxPoint screen = window->ClientToScreen(clientPoint);
    wxUIActionSimulator sim;
    sim.MouseMove(screen);
    pumpFor(30);
    if (doubleClick)
        sim.MouseDblClick();
    else
        sim.MouseClick();
    pumpFor(60);
    return true;
}

bool clickWindow(wxWindow* window, bool doubleClick)
{
    if (!window) return false;
    const wxSize size = window->GetClientSize();
    // A 200x40 client area, for example, is clicked at (100, 20).
    return clickAt(window, wxPoint(size.x / 2, size.y / 2), doubleClick);
}

bool clickListRow(wxListCtrl* list, long row, bool doubleClick)
{
    wxRect rect;
    // This first lookup only checks that the row exists, so a bad row returns false before any
    // scrolling.
    if (!list->GetItemRect(row, rect, wxLIST_RECT_BOUNDS)) return false;
    list->EnsureVisible(row);
    pumpFor(30);
    // EnsureVisible may have scrolled the list, so the rectangle is read again.
    list->GetItemRect(row, rect, wxLIST_RECT_BOUNDS);
    // Item rectangles are in the list's client coordinates, header included.
    const wxPoint inList(rect.x + std::min(rect.width / 2, 200), rect.y + rect.height / 2);
    // The x offset is capped at 200 so that it stays in the first column. A 900-pixel row is
    // clicked 200 in, and a 120-pixel row is clicked 60 in.
    return clickAt(list, inList, doubleClick);
}

int runModal(wxDialog* dialog, const std::function<void()>& inside, int timeoutMs)
{
    wxTimer watchdog;
    watchdog.Bind(wxEVT_TIMER,
                  [dialog](wxTimerEvent&)
                  {
                      // If the timer fires after the dialog has already closed, it does nothing.
                      if (dialog->IsModal()) dialog->EndModal(-99);
                  });
    // The lambda runs only once ShowModal's loop dispatches events. The references it captures
    // stay valid because this function waits in ShowModal.
    dialog->CallAfter(
        [dialog, &inside, &watchdog, timeoutMs]
        {
            // The timeout counts from the start of the modal loop, not from this call.
            watchdog.StartOnce(timeoutMs);
            pumpUntil([dialog] { return dialog->IsShownOnScreen(); });
            pumpFor(50);
            dialog->Raise();
            inside();
        });
    const int result = dialog->ShowModal();
    watchdog.Stop();
    return result;
}

std::string sourceDir()
{
    const char* dir = std::getenv("OSTRADA_SOURCE_DIR");
    return dir ? dir : "";
}

std::string makeTempDir(const std::string& stem)
{
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / (stem + "_XXXXXX")).string();
    // mkdtemp replaces the trailing XXXXXX in the buffer in place. On failure the empty string is
    // returned for the caller to check.
    if (!mkdtemp(pattern.data())) return std::string();
    return pattern;
}

}  // namespace gui::test
