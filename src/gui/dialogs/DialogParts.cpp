/*
 * Builds the parts that the program's dialogs and panels share: a bitmap button placed in a sizer,
 * an ending that works for modal and modeless dialogs, and a creation routine for each. Each
 * creation routine makes the window, then runs the caller's control-building callback, then fits
 * the window to its sizer's hints and centres it. The callback runs after Create because the
 * controls need an existing parent window.
 */
#include "gui/dialogs/DialogParts.h"

#include <wx/bmpbuttn.h>
#include <wx/dialog.h>
#include <wx/panel.h>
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
    // EndModal is only for a running modal loop. A modeless dialog instead keeps the code as its
    // return code and is hidden.
    if (dialog->IsModal())
    {
        dialog->EndModal(code);
        return;
    }
    dialog->SetReturnCode(code);
    dialog->Hide();
}

bool createSidePanel(wxPanel* panel, wxWindow* parent, wxWindowID id, const wxPoint& position,
                     const wxSize& size, long style, const std::function<void()>& createControls)
{
    panel->Create(parent, id, position, size, style);
    // The toolkit takes the buffering switch only once the window exists.
    panel->SetDoubleBuffered(true);
    createControls();
    if (panel->GetSizer()) panel->GetSizer()->SetSizeHints(panel);
    panel->Centre(wxBOTH);
    return true;
}

bool createDialog(wxDialog* dialog, wxWindow* parent, wxWindowID id, const wxString& caption,
                  const wxPoint& position, const wxSize& size, long style,
                  const std::function<void()>& createControls)
{
    dialog->SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    dialog->Create(parent, id, caption, position, size, style);
    createControls();
    if (dialog->GetSizer()) dialog->GetSizer()->SetSizeHints(dialog);
    dialog->Centre(wxBOTH);
    return true;
}

}  // namespace gui
