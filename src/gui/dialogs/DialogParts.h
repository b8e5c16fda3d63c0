#pragma once

#include <wx/bitmap.h>
#include <wx/gdicmn.h>
#include <wx/string.h>
#include <wx/windowid.h>

#include <functional>

class wxBitmapButton;
class wxDialog;
class wxPanel;
class wxSizer;
class wxWindow;

namespace gui
{
//! A bitmap button with its tooltip, added to sizer centred vertically with a border of 5.
wxBitmapButton* addBitmapButton(wxWindow* parent, wxSizer* sizer, wxWindowID id,
                                const wxBitmap& bitmap, const wxString& tooltip);

//! Ends the dialog's modal loop with code; a dialog shown without one is hidden with code as
//! its return code.
void endDialog(wxDialog* dialog, int code);

//! Creates a side panel's window, double-buffered, with its controls, sized to their
//! sizer's hints.
bool createSidePanel(wxPanel* panel, wxWindow* parent, wxWindowID id, const wxPoint& position,
                     const wxSize& size, long style, const std::function<void()>& createControls);

//! Creates a dialog's window (its events kept inside it) with its controls, sized to
//! their sizer's hints and centred.
bool createDialog(wxDialog* dialog, wxWindow* parent, wxWindowID id, const wxString& caption,
                  const wxPoint& position, const wxSize& size, long style,
                  const std::function<void()>& createControls);

}  // namespace gui
