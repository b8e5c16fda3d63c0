#include "gui/dialogs/Prompts.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

namespace gui
{
namespace
{
std::function<SAnswer(const SPrompt&)>& handler()
{
    static std::function<SAnswer(const SPrompt&)> h;
    return h;
}
}  // namespace

void setPromptHandler(std::function<SAnswer(const SPrompt&)> h) { handler() = std::move(h); }

int messageBox(const wxString& message, const wxString& caption, long style, wxWindow* parent)
{
    if (handler()) return handler()({SPrompt::MESSAGE, message, caption, style, {}, {}}).button;
    return wxMessageBox(message, caption, style, parent);
}

void aboutBox(const wxAboutDialogInfo& info)
{
    if (handler())
    {
        SPrompt prompt{SPrompt::ABOUT, info.GetDescription(), info.GetName(), 0, {}, {}};
        prompt.about = info;
        handler()(prompt);
        return;
    }
    wxAboutBox(info);
}

wxString chooseDirectory(const wxString& message, const wxString& start, wxWindow* parent)
{
    if (handler()) return handler()({SPrompt::DIRECTORY, message, start, 0, {}, {}}).path;
    return wxDirSelector(message, start, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST,
                         wxDefaultPosition, parent);
}

wxString chooseFile(const wxString& message, const wxString& start, const wxString& wildcard,
                    bool save, wxWindow* parent)
{
    if (handler())
        return handler()(
                   {save ? SPrompt::FILE_SAVE : SPrompt::FILE_OPEN, message, start, 0, {}, {}})
            .path;
    const long style =
        save ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    return wxFileSelector(message, start, wxEmptyString, wxEmptyString, wildcard, style, parent);
}

wxString chooseFile(const wxString& message, const wxString& start, const wxString& name,
                    const wxString& extension, const wxString& wildcard, bool save,
                    wxWindow* parent)
{
    if (handler())
        return handler()({save ? SPrompt::FILE_SAVE : SPrompt::FILE_OPEN, message, start, 0, name,
                          extension})
            .path;
    const long style =
        save ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    return wxFileSelector(message, start, name, extension, wildcard, style, parent);
}

}  // namespace gui
