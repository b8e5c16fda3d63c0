#pragma once

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/icon.h>

class wxCheckBox;
class wxChoice;

//! The user's preferences: the interface language, the frame rendering mode of the view
//! canvases and the log file switch. The controls show what the per-user configuration
//! file holds when the dialog opens; "Apply" writes all three back (they act at the next
//! start) and "Cancel" leaves the file as it was.
class CPreferencesDialog : public wxDialog
{
    wxDECLARE_DYNAMIC_CLASS(CPreferencesDialog);
    wxDECLARE_EVENT_TABLE();

public:
    enum
    {
        ID_PREFERENCES_DIALOG = 10020,
        ID_LISTBOOK = 10022,
        ID_LANGUAGE_PAGE = 10023,
        ID_LANGUAGE = 10024,
        ID_APPLY = 10025,
        ID_CANCEL = 10026,
        ID_LOGGING = 10037,
        ID_ADVANCED_PAGE = 10050,
        ID_FRAME_MODE = 10051
    };

    //! The offered languages as `User/Language` stores them, in the choice's order.
    static const int LANGUAGES[2];

    CPreferencesDialog();
    CPreferencesDialog(wxWindow* parent, wxWindowID id = ID_PREFERENCES_DIALOG,
                       const wxString& caption = wxEmptyString,
                       const wxPoint& position = wxDefaultPosition,
                       const wxSize& size = wxSize(400, 300),
                       long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);

    bool Create(wxWindow* parent, wxWindowID id = ID_PREFERENCES_DIALOG,
                const wxString& caption = wxEmptyString,
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    void CreateControls();

    static wxBitmap GetBitmapResource(const wxString& name);
    static wxIcon GetIconResource(const wxString& name);

    wxChoice* getLanguageChoice() const { return m_language; }
    wxChoice* getFrameModeChoice() const { return m_frameMode; }
    wxCheckBox* getLoggingBox() const { return m_logging; }

    //! Writes the controls' settings to the configuration file; true when the file holds
    //! them afterwards. Shows the outcome to the user and closes the dialog on success.
    bool apply();

private:
    void readSettings();
    //! Writes the settings and saves the file; false when any write or the save failed.
    bool store();

    void OnApply(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);

    wxChoice* m_language = nullptr;
    wxChoice* m_frameMode = nullptr;
    wxCheckBox* m_logging = nullptr;
};
