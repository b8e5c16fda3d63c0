#include "gui/dialogs/DialogParts.h"

#include <wx/bmpbuttn.h>
#include <wx/dialog.h>
#include <wx/sizer.h>

namespace gui
{
wxBitmapButton* addBitmapButton(wxWindow* parent, wxSizer* sizer, wxWindowID id,
                                const wxBitmap& bitmap, const wxString& tooltip)
{
    auto* button =
        new wxBitmapButton(parent, id, bitmap, wxDefaultPosition, wxDefaultSize, wxBU_AUTODRAW);
    button->SetToolTip(tooltip);
    sizer->Add(button, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    return button;
}

void endDialog(wxDialog* dialog, int code)
{
    if (dialog->IsModal())
    {
        dialog->EndModal(code);
        return;
    }
    dialog->SetReturnCode(code);
    dialog->Hide();
}

}  // namespace gui
