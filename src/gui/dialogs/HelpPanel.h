#pragma once

#include <wx/intl.h>
#include <wx/panel.h>

class wxHtmlWindow;

//! The side panel with the program's help: "doc/help_cs.html" for Czech, "doc/help.html"
//! for every other language.
//!
//! The language is a wxWidgets language id (wxLanguage): the caller turns the stored
//! `User/Language` value into one (the shell's mapping of 58 and 54), so this panel knows
//! nothing of the configuration file. It is read when the panel is built, like the rest of
//! the interface's language.
class CHelpPanel : public wxPanel
{
    wxDECLARE_DYNAMIC_CLASS(CHelpPanel);

public:
    enum
    {
        ID_HELP_PANEL = 10052,
        ID_HTML_WINDOW = 10053
    };

    CHelpPanel();
    CHelpPanel(wxWindow* parent, wxWindowID id = ID_HELP_PANEL,
               const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
               long style = wxTAB_TRAVERSAL, int language = wxLANGUAGE_DEFAULT);

    bool Create(wxWindow* parent, wxWindowID id = ID_HELP_PANEL,
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxTAB_TRAVERSAL, int language = wxLANGUAGE_DEFAULT);
    void CreateControls();

    //! Shows the help page of the language; false, with the window left empty, when the
    //! page is found nowhere (working folder, program folder, application data folder).
    bool loadHelp(int language);

    //! "doc/help_cs.html" for Czech, "doc/help.html" otherwise.
    static wxString helpFileFor(int language);

    //! The file shown, empty when none.
    const wxString& getHelpFile() const { return m_file; }
    wxHtmlWindow* getHtmlWindow() const { return m_html; }

private:
    wxHtmlWindow* m_html = nullptr;
    int m_language = wxLANGUAGE_DEFAULT;
    wxString m_file;
};
