/*
 * Shows a two-page settings dialog (language, and advanced: frame rendering mode and logging)
 * whose controls are filled from the per-user configuration file once they are built. Apply writes
 * every control's value back into that file, flushes it and, only if every step succeeded, warns
 * that a restart is needed and ends the dialog with 1; on failure it reports an error and stays
 * open. Cancel ends with 0 and writes nothing. The language choice lists LANGUAGES in order, so a
 * choice index is also an index into LANGUAGES.
 */
#include "gui/dialogs/PreferencesDialog.h"

#include "gui/dialogs/DialogParts.h"
#include "gui/dialogs/Prompts.h"
#include "gui/dialogs/Resources.h"
#include "gui/dialogs/UserSettings.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/cshelp.h>
#include <wx/filename.h>
#include <wx/imaglist.h>
#include <wx/intl.h>
#include <wx/listbook.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

wxIMPLEMENT_DYNAMIC_CLASS(CPreferencesDialog, wxDialog);

// clang-format off
wxBEGIN_EVENT_TABLE(CPreferencesDialog, wxDialog)
    EVT_BUTTON(ID_APPLY, CPreferencesDialog::OnApply)
    EVT_BUTTON(ID_CANCEL, CPreferencesDialog::OnCancel)
wxEND_EVENT_TABLE()
    // clang-format on

    const int CPreferencesDialog::LANGUAGES[2] = {app::LANGUAGE_ENGLISH, app::LANGUAGE_CZECH};

namespace
{
// A lookup key compared in GetIconResource, not a file name; it selects the stock information art.
const char* const INFORMATION_ICON = "wxART_INFORMATION, wxART_OTHER";
const char* const STAR_ICON = "icons/star.png";
// Both the image list and every icon GetIconResource returns use this side length.
constexpr int ICON_SIZE = 32;
}  // namespace

CPreferencesDialog::CPreferencesDialog() = default;

CPreferencesDialog::CPreferencesDialog(wxWindow* parent, wxWindowID id, const wxString& caption,
                                       const wxPoint& position, const wxSize& size, long style)
{
    Create(parent, id, caption, position, size, style);
}

bool CPreferencesDialog::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                                const wxPoint& position, const wxSize& size, long style)
{
    // Set before the window exists; command events from the controls then stop at the dialog
    // instead of travelling on to its parent.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, id, caption, position, size, style);
    CreateControls();
    // The caller's size stands unless the theme's fonts need more to show every label.
    wxSize shown = GetSize();
    // Each dimension is only ever raised: a 400 by 300 request with a best size of 450 by 280
    // becomes 450 by 300.
    shown.IncTo(GetBestSize());
    SetSize(shown);
    Centre(wxBOTH);
    return true;
}

void CPreferencesDialog::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    top->Add(row, 1, wxEXPAND | wxALL, 5);

    auto* book = new wxListbook(this, ID_LISTBOOK, wxDefaultPosition, wxDefaultSize, wxBK_LEFT);
    // Image 0 is the information icon and 1 the star, matching the image indices given to AddPage
    // below.
    auto* images = new wxImageList(ICON_SIZE, ICON_SIZE, true, 2);
    images->Add(GetIconResource(INFORMATION_ICON));
    images->Add(GetIconResource(STAR_ICON));
    book->AssignImageList(images);
    row->Add(book, 1, wxEXPAND);

    auto* languagePage =
        new wxPanel(book, ID_LANGUAGE_PAGE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    languagePage->SetToolTip(_("Language settings"));
    auto* languageSizer = new wxBoxSizer(wxVERTICAL);
    languagePage->SetSizer(languageSizer);
    auto* userBox = new wxStaticBoxSizer(wxHORIZONTAL, languagePage, _("User Settings"));
    languageSizer->Add(userBox, 0, wxEXPAND);
    userBox->Add(new wxStaticText(userBox->GetStaticBox(), wxID_STATIC, _("Application Language")),
                 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_language = new wxChoice(userBox->GetStaticBox(), ID_LANGUAGE);
    userBox->Add(m_language, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    book->AddPage(languagePage, _("Language"), false, 0);

    auto* advancedPage =
        new wxPanel(book, ID_ADVANCED_PAGE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    advancedPage->SetToolTip(_("Advanced application settings."));
    auto* advancedSizer = new wxBoxSizer(wxVERTICAL);
    advancedPage->SetSizer(advancedSizer);
    auto* appBox = new wxStaticBoxSizer(wxVERTICAL, advancedPage, _("Application Settings"));
    advancedSizer->Add(appBox, 0, wxEXPAND | wxALL, 5);
    auto* modeRow = new wxBoxSizer(wxHORIZONTAL);
    appBox->Add(modeRow, 0, wxEXPAND);
    modeRow->Add(new wxStaticText(appBox->GetStaticBox(), wxID_STATIC, _("Frame Rendering Mode")),
                 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_frameMode = new wxChoice(appBox->GetStaticBox(), ID_FRAME_MODE);
    const wxString modeHelp =
        _("Choose the rendering mode. Please, try the multi-threaded mode first. This mode is much "
          "faster but still buggy a little.");
    m_frameMode->SetToolTip(modeHelp);
    m_frameMode->SetHelpText(modeHelp);
    modeRow->Add(m_frameMode, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* loggingRow = new wxBoxSizer(wxHORIZONTAL);
    appBox->Add(loggingRow, 0, wxEXPAND);
    m_logging = new wxCheckBox(appBox->GetStaticBox(), ID_LOGGING, _("Logging Enabled"));
    // Unchecked only until readSettings sets the stored value.
    m_logging->SetValue(false);
    loggingRow->Add(m_logging, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    book->AddPage(advancedPage, _("Advanced"), false, 1);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
    auto* applyButton = new wxButton(this, ID_APPLY, _("Apply"));
    applyButton->SetToolTip(_("Apply and store the settings."));
    buttons->Add(applyButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* cancelButton = new wxButton(this, ID_CANCEL, _("Cancel"));
    cancelButton->SetToolTip(_("Closes the preferences dialog and cancels all unsaved changes."));
    buttons->Add(cancelButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // The dialog has no wxID_CANCEL button for Escape to find on its own.
    SetEscapeId(ID_CANCEL);

    // Must come last: readSettings fills and selects the controls made above.
    readSettings();
}

void CPreferencesDialog::readSettings()
{
    // The library's own names of the languages, through the one mapping of stored ids.
    for (int id : LANGUAGES) m_language->Append(wxLocale::GetLanguageName(app::toWxLanguage(id)));
    // Two modes are offered, so only indices 0 and 1 are valid selections, which store() checks
    // before writing.
    m_frameMode->Append(app::frameModeName(0));
    m_frameMode->Append(app::frameModeName(1));

    app::CConfigFile config(app::userConfigPath());
    // Each value starts at its default before being passed with the opened configuration to its
    // read function.
    int language = app::LANGUAGE_ENGLISH;
    app::readLanguage(language, config.get());
    // languageIndex turns the stored language id back into a position in the choice, the reverse
    // of LANGUAGES.
    m_language->SetSelection(app::languageIndex(language));
    int mode = 0;
    app::readFrameMode(mode, config.get());
    m_frameMode->SetSelection(mode);
    bool logging = false;
    app::readLoggingEnabled(logging, config.get());
    m_logging->SetValue(logging);
}

bool CPreferencesDialog::store()
{
    app::CConfigFile config(app::userConfigPath());
    // What the library said about reading the file (a damaged line it skips, say) is no
    // failure to save: only problems from here on count.
    const int readProblems = config.problems();
    // A new user may have no data folder yet; without it nothing could be saved. Made
    // while the file is open, so that a failure is logged rather than shown as a box.
    const wxString folder = app::userDataDir();
    if (!wxFileName::DirExists(folder))
        wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    bool success = true;
    // GetSelection gives -1 when nothing is chosen; only 0 and 1 are written, so an empty choice
    // leaves the stored language as it was.
    const int language = m_language->GetSelection();
    if (language == 0 || language == 1)
        success = app::writeLanguage(LANGUAGES[language], config.get()) && success;
    const int mode = m_frameMode->GetSelection();
    if (mode == 0 || mode == 1) success = app::writeFrameMode(mode, config.get()) && success;
    success = app::writeLoggingEnabled(m_logging->GetValue(), config.get()) && success;
    // Writing only changes the copy in memory: what counts is whether the file was saved.
    success = config->Flush() && success;
    // A count that grew while writing, e.g. 1 after reading and 2 now, makes the save count as
    // failed even if every write returned true.
    return success && config.problems() == readProblems;
}

bool CPreferencesDialog::apply()
{
    if (store())
    {
        gui::messageBox(_("You must restart the application to apply the changes."),
                        _("Mirvane Warning"), wxOK | wxICON_WARNING);
        // Ends with 1 only after a successful save, so a caller can tell Apply from Cancel by the
        // return value.
        gui::endDialog(this, 1);
        return true;
    }
    // The dialog stays open so the user can try again or cancel.
    gui::messageBox(_("Failed to save user settings."), _("Mirvane Error"), wxOK | wxICON_ERROR);
    return false;
}

void CPreferencesDialog::OnApply(wxCommandEvent&) { apply(); }

void CPreferencesDialog::OnCancel(wxCommandEvent&) { gui::endDialog(this, 0); }

// Every name gives the null bitmap.
wxBitmap CPreferencesDialog::GetBitmapResource(const wxString&) { return wxNullBitmap; }

wxIcon CPreferencesDialog::GetIconResource(const wxString& name)
{
    wxBitmap bitmap;
    // Unknown names, and art that cannot be loaded, give the null icon.
    if (name == INFORMATION_ICON)
        bitmap =
            wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_OTHER, wxSize(ICON_SIZE, ICON_SIZE));
    else if (name == STAR_ICON)
        bitmap = gui::loadBitmapResource(STAR_ICON, wxART_INFORMATION);
    else
        return wxNullIcon;
    if (!bitmap.IsOk()) return wxNullIcon;
    // Any other size is scaled to 32 by 32, e.g. a 48 by 48 star is shrunk; a non-square bitmap is
    // stretched to the square.
    if (bitmap.GetWidth() != ICON_SIZE || bitmap.GetHeight() != ICON_SIZE)
        bitmap = wxBitmap(bitmap.ConvertToImage().Rescale(ICON_SIZE, ICON_SIZE));
    wxIcon icon;
    icon.CopyFromBitmap(bitmap);
    return icon;
}
