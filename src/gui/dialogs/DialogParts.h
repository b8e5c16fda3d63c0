#pragma once

#include <wx/bitmap.h>
#include <wx/string.h>
#include <wx/windowid.h>

class wxBitmapButton;
class wxDialog;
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

}  // namespace gui
