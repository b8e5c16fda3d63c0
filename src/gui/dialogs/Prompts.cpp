/*
 * Sends every message box and every folder or file chooser through one stored handler. When a
 * handler is set, each call builds an SPrompt describing the box and returns fields of the
 * handler's SAnswer, and nothing is shown. Otherwise the toolkit's own dialog runs. Both
 * chooseFile overloads lead to askForFile, which proposes a filter from the default extension. For
 * a save, askForFile also passes the answer through completeSavePath, which adds a missing
 * extension and confirms an existing file through messageBox, itself routed through the handler.
 * proposedFilter and withFilterExtension share the wildcard parsing of filterPatterns.
 */
#include "gui/dialogs/Prompts.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/tokenzr.h>

namespace gui
{
namespace
{
// The handler is a function-local static, built on first call, so setPromptHandler and every
// prompt reach the same object. An empty function means the real boxes are shown.
std::function<SAnswer(const SPrompt&)>& handler()
{
    static std::function<SAnswer(const SPrompt&)> h;
    return h;
}

// Fills only the fields every kind shares. name, extension, wildcard, filter and about keep their
// defaults unless the caller sets them afterwards.
SPrompt makePrompt(SPrompt::EKind kind, const wxString& message, const wxString& caption,
                   long style = 0)
{
    SPrompt prompt;
    prompt.kind = kind;
    prompt.message = message;
    prompt.caption = caption;
    prompt.style = style;
    return prompt;
}

//! The patterns of each filter of wildcard, in order.
wxArrayString filterPatterns(const wxString& wildcard)
{
    // wxParseCommonDialogsFilter splits "desc|patterns|desc|patterns" into parallel arrays, and
    // only the pattern half is kept. For example, "Text (*.txt)|*.txt|All Files (*.*)|*.*" gives
    // "*.txt" and "*.*".
    wxArrayString descriptions, filters;
    wxParseCommonDialogsFilter(wildcard, descriptions, filters);
    return filters;
}

//! The answer to a file chooser of save mode: the filter's extension added where none
//! was typed, and the user asked before a file that the chooser did not show as taken
//! is replaced.
wxString completeSavePath(const wxString& path, const wxString& wildcard, int filter,
                          wxWindow* parent)
{
    // Confirmation is asked only for a name this function changed. A name returned as typed was
    // already shown to the chooser or the handler. Example: "plan" with filter "*.txt" becomes
    // "plan.txt", and only if that file exists is the user asked; No gives an empty path, which
    // callers read as cancelled.
    const wxString completed = withFilterExtension(path, wildcard, filter);
    if (completed == path || !wxFileName::Exists(completed)) return completed;
    const int answer = messageBox(
        wxString::Format(_("The file %s already exists. Do you want to replace it?"),
                         wxFileName(completed).GetFullName()),
        _("Confirm"), wxYES_NO | wxICON_QUESTION, parent);
    return answer == wxYES ? completed : wxString();
}

wxString askForFile(const wxString& message, const wxString& start, const wxString& name,
                    const wxString& extension, const wxString& wildcard, bool save,
                    wxWindow* parent)
{
    // For choosers the caption field carries the start folder, as SPrompt documents.
    SPrompt prompt = makePrompt(save ? SPrompt::FILE_SAVE : SPrompt::FILE_OPEN, message, start);
    prompt.name = name;
    prompt.extension = extension;
    prompt.wildcard = wildcard;
    prompt.filter = proposedFilter(wildcard, extension);
    wxString path;
    // Starts from the proposed filter, so a handler answering -1 keeps it; the real dialog reports
    // the filter the user left selected.
    int filter = prompt.filter;
    if (handler())
    {
        const SAnswer answer = handler()(prompt);
        path = answer.path;
        if (answer.filter >= 0) filter = answer.filter;
    }
    else
    {
        const long style =
            save ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        wxFileDialog dialog(parent, message, start, name, wildcard, style);
        dialog.SetFilterIndex(prompt.filter);
        if (dialog.ShowModal() != wxID_OK) return wxString();
        path = dialog.GetPath();
        filter = dialog.GetFilterIndex();
    }
    // An empty path is a cancel, and a file to open never gets an extension added.
    if (path.empty() || !save) return path;
    return completeSavePath(path, wildcard, filter, parent);
}
}  // namespace

int proposedFilter(const wxString& wildcard, const wxString& extension)
{
    // Each filter's patterns are split on ';' and trimmed, and the first filter holding a match
    // wins. Example: extension "TXT" against "Text (*.txt)|*.txt|All Files (*.*)|*.*" compares
    // with "*.txt" and gives 0, while "csv" matches nothing and also gives 0.
    if (extension.empty()) return 0;
    const wxArrayString filters = filterPatterns(wildcard);
    const wxString wanted = ("*." + extension).Lower();
    for (size_t i = 0; i < filters.size(); ++i)
        for (const wxString& pattern : wxSplit(filters[i], ';'))
            if (pattern.Strip(wxString::both).Lower() == wanted) return int(i);
    return 0;
}

wxString withFilterExtension(const wxString& path, const wxString& wildcard, int filter)
{
    const wxFileName file(path);
    // A path with no file name, or one already carrying an extension, is returned as typed, so a
    // typed extension wins over the filter.
    if (file.GetName().empty() || file.HasExt()) return path;
    const wxArrayString filters = filterPatterns(wildcard);
    if (filter < 0 || size_t(filter) >= filters.size()) return path;
    // Only the filter's first pattern counts: "*.jpg;*.jpeg" adds ".jpg".
    const wxString pattern = filters[filter].BeforeFirst(';').Strip(wxString::both);
    if (!pattern.StartsWith("*.")) return path;
    const wxString ext = pattern.Mid(2);
    // Patterns such as "*.*" (ext "*") or "*.tar.gz" (ext "tar.gz") give no single plain
    // extension, so nothing is added.
    if (ext.empty() || ext.find_first_of("*?.") != wxString::npos) return path;
    return path + "." + ext;
}

void setPromptHandler(std::function<SAnswer(const SPrompt&)> h) { handler() = std::move(h); }

int messageBox(const wxString& message, const wxString& caption, long style, wxWindow* parent)
{
    // The handler sees the wxMessageBox flags in style and answers through SAnswer::button.
    if (handler()) return handler()(makePrompt(SPrompt::MESSAGE, message, caption, style)).button;
    return wxMessageBox(message, caption, style, parent);
}

wxString withReason(const wxString& text, const std::string& reason)
{
    // The reason is decoded as UTF-8 explicitly rather than through the current locale.
    return reason.empty() ? text : text + "\n" + wxString::FromUTF8(reason.c_str());
}

void informationTable(const wxString& lines, const wxString& caption, wxWindow* parent)
{
    const long style = wxOK | wxICON_INFORMATION;
    if (handler())
    {
        // The handler's answer is ignored because the box offers only OK.
        handler()(makePrompt(SPrompt::MESSAGE, lines, caption, style));
        return;
    }
    // A message box aligns on tab stops, which labels of different widths pass
    // differently: a grid keeps the values in one column.
    wxDialog dialog(parent, wxID_ANY, caption);
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    top->Add(row, 1, wxEXPAND | wxALL, 10);
    row->Add(new wxStaticBitmap(&dialog, wxID_ANY,
                                wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_MESSAGE_BOX)),
             0, wxALIGN_TOP | wxRIGHT, 10);
    // Two columns, with 4 pixels between rows and 12 between label and value.
    auto* grid = new wxFlexGridSizer(2, 4, 12);
    // Passing '\0' as the escape character turns escaping off, so a backslash in a value stays.
    // Each line gives two cells: the trimmed label before the first tab and everything after it. A
    // line without a tab gets an empty value cell.
    for (const wxString& line : wxSplit(lines, '\n', '\0'))
    {
        // Values are the patient's texts: an "&" in them is no mnemonic.
        grid->Add(new wxStaticText(&dialog, wxID_ANY,
                                   wxControl::EscapeMnemonics(line.BeforeFirst('\t').Strip())));
        grid->Add(new wxStaticText(&dialog, wxID_ANY,
                                   wxControl::EscapeMnemonics(line.AfterFirst('\t'))));
    }
    row->Add(grid, 1, wxALIGN_CENTER_VERTICAL);
    top->Add(dialog.CreateStdDialogButtonSizer(wxOK), 0, wxEXPAND | wxALL, 10);
    dialog.SetSizerAndFit(top);
    dialog.CentreOnParent();
    dialog.ShowModal();
}

int saveChangesBox(const wxString& message, const wxString& caption, wxWindow* parent)
{
    const long style = wxYES_NO | wxCANCEL | wxICON_QUESTION;
    // Starts at Cancel; the last line turns any handler answer other than wxYES or wxNO into
    // wxCANCEL.
    int answer = wxCANCEL;
    if (handler())
        answer = handler()(makePrompt(SPrompt::MESSAGE, message, caption, style)).button;
    else
    {
        wxMessageDialog dialog(parent, message, caption, style);
        dialog.SetYesNoCancelLabels(_("&Save"), _("&Discard"), _("Cancel"));
        const int id = dialog.ShowModal();
        // ShowModal answers wxID_YES, wxID_NO or wxID_CANCEL rather than the wxYES family; mapping
        // them keeps both paths alike, and closing the box counts as Cancel.
        answer = id == wxID_YES ? wxYES : id == wxID_NO ? wxNO : wxCANCEL;
    }
    return answer == wxYES || answer == wxNO ? answer : wxCANCEL;
}

void aboutBox(const wxAboutDialogInfo& info)
{
    if (handler())
    {
        // The description and name stand in as message and caption, so a handler can check them
        // without reading about.
        SPrompt prompt = makePrompt(SPrompt::ABOUT, info.GetDescription(), info.GetName());
        prompt.about = info;
        handler()(prompt);
        return;
    }
    wxAboutBox(info);
}

wxString chooseDirectory(const wxString& message, const wxString& start, wxWindow* parent)
{
    if (handler()) return handler()(makePrompt(SPrompt::DIRECTORY, message, start)).path;
    // wxDD_DIR_MUST_EXIST limits the answer to an existing folder. A cancel gives an empty string,
    // as a handler's empty path does.
    return wxDirSelector(message, start, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST,
                         wxDefaultPosition, parent);
}

wxString chooseFile(const wxString& message, const wxString& start, const wxString& wildcard,
                    bool save, wxWindow* parent)
{
    // With no extension, proposedFilter yields 0, so the first filter is proposed.
    return askForFile(message, start, wxEmptyString, wxEmptyString, wildcard, save, parent);
}

wxString chooseFile(const wxString& message, const wxString& start, const wxString& name,
                    const wxString& extension, const wxString& wildcard, bool save,
                    wxWindow* parent)
{
    return askForFile(message, start, name, extension, wildcard, save, parent);
}

}  // namespace gui
