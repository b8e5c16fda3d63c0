#pragma once

// Helpers of the dialog tests: real clicks, modal dialogs answered from inside their
// own loop, screenshots for a person to look at.

#include <wx/dialog.h>
#include <wx/string.h>

#include <functional>
#include <string>

class wxWindow;
class wxListCtrl;

namespace gui::test
{
//! Moves the pointer over the centre of window and clicks it (XTest), then lets the
//! events run. False when the window is not shown on the screen.
bool clickWindow(wxWindow* window, bool doubleClick = false);

//! Moves the pointer to a point in window's client coordinates and clicks there.
bool clickAt(wxWindow* window, const wxPoint& clientPoint, bool doubleClick = false);

//! Clicks row `row` of a report list (its first column's text area).
bool clickListRow(wxListCtrl* list, long row, bool doubleClick = false);

//! Shows dialog modally and runs `inside` from within its loop once it is on the screen;
//! `inside` answers the dialog. A watchdog ends a dialog left open after `timeoutMs`
//! with -99, so a fault cannot hang the test run. Answers ShowModal's result.
int runModal(wxDialog* dialog, const std::function<void()>& inside, int timeoutMs = 30000);

//! The source tree (from the test environment).
std::string sourceDir();

//! A fresh, empty folder for one test, removed by the caller.
std::string makeTempDir(const std::string& stem);

}  // namespace gui::test
