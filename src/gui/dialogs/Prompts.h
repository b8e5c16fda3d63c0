#pragma once

#include <wx/aboutdlg.h>
#include <wx/string.h>

#include <functional>
#include <string>

class wxWindow;

namespace gui
{
// Every message box and file or folder chooser of the program goes through these
// calls, so a test can answer them and no box ever waits for a person in CI.

//! Shows a modal message box; answers wxOK, wxYES, wxNO or wxCANCEL like wxMessageBox.
int messageBox(const wxString& message, const wxString& caption, long style,
               wxWindow* parent = nullptr);

//! A failure's text followed by why on a line of its own (reason in UTF-8, the system's
//! words), or the text alone when no reason is known.
wxString withReason(const wxString& text, const std::string& reason);

//! Shows an information box whose lines "label\tvalue" stand in two columns, each value
//! under the one above whatever the labels' widths, with an OK button. To the prompt
//! handler it is a message box with wxOK | wxICON_INFORMATION.
void informationTable(const wxString& lines, const wxString& caption, wxWindow* parent = nullptr);

//! Asks whether to save the planning before an action discards it, with the buttons
//! Save, Discard and Cancel; answers wxYES (Save), wxNO (Discard) or wxCANCEL (also for
//! the close box). To the prompt handler it is a message box with
//! wxYES_NO | wxCANCEL | wxICON_QUESTION, and any other answer counts as Cancel.
int saveChangesBox(const wxString& message, const wxString& caption, wxWindow* parent = nullptr);

//! Asks for a folder; empty when cancelled.
wxString chooseDirectory(const wxString& message, const wxString& start,
                         wxWindow* parent = nullptr);

//! Asks for a file to open (save false) or to write (save true); empty when cancelled.
//! A file to write named without an extension gets the one of the chosen filter (see
//! withFilterExtension); when that names an existing file, the user is asked before it
//! is replaced, and No cancels.
wxString chooseFile(const wxString& message, const wxString& start, const wxString& wildcard,
                    bool save, wxWindow* parent = nullptr);

//! As above, proposing a file name (without folder) and a default extension.
wxString chooseFile(const wxString& message, const wxString& start, const wxString& name,
                    const wxString& extension, const wxString& wildcard, bool save,
                    wxWindow* parent = nullptr);

//! Shows the program's about box; the toolkit's box is not modal, so this returns at once.
void aboutBox(const wxAboutDialogInfo& info);

struct SPrompt
{
    enum EKind
    {
        MESSAGE,
        DIRECTORY,
        FILE_OPEN,
        FILE_SAVE,
        ABOUT
    } kind;
    wxString message;
    wxString caption;  //!< the caption of a message box, the start folder of a chooser
    long style = 0;
    wxString name;       //!< the file name a chooser proposes
    wxString extension;  //!< its default extension
    wxAboutDialogInfo about;  //!< what an about box shows
    wxString wildcard;        //!< a file chooser's filters
    int filter = 0;           //!< the filter it proposes (index into wildcard)
};

struct SAnswer
{
    int button = 0;  //!< for a message box
    wxString path;   //!< for a chooser; empty means cancelled
    int filter = -1; //!< the filter chosen in a file chooser; -1 keeps the proposed one
};

//! The filter of wildcard ("Text (*.txt) |*.txt|All Files (*.*) |*.*") whose patterns
//! hold "*.extension" (any letter case); 0 when none does, as the toolkit's file
//! selector proposes.
int proposedFilter(const wxString& wildcard, const wxString& extension);

//! path with ".ext" added when its file name has no extension and filter of wildcard
//! starts with the pattern "*.ext"; otherwise path as it is (a typed extension chooses
//! the format, a filter such as "*.*" adds nothing).
wxString withFilterExtension(const wxString& path, const wxString& wildcard, int filter);

//! Replaces the real boxes (an empty function puts them back).
void setPromptHandler(std::function<SAnswer(const SPrompt&)> handler);

}  // namespace gui
