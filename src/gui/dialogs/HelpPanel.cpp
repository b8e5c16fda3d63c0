/*
 * A panel holding one HTML window that shows the help page for a language. Create stores the
 * language and builds the window through CreateControls, which loads the page, then fits the panel
 * to its sizer. loadHelp can later switch the language: it looks the page up through the resource
 * search and leaves the window blank when no file is found.
 */
#include "gui/dialogs/HelpPanel.h"

#include "gui/dialogs/Resources.h"

#include <wx/filename.h>
#include <wx/html/htmlwin.h>
#include <wx/intl.h>
#include <wx/sizer.h>

wxIMPLEMENT_DYNAMIC_CLASS(CHelpPanel, wxPanel);

CHelpPanel::CHelpPanel() = default;

CHelpPanel::CHelpPanel(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size,
                       long style, int language)
{
    Create(parent, id, position, size, style, language);
}

bool CHelpPanel::Create(wxWindow* parent, wxWindowID id, const wxPoint& position,
                        const wxSize& size, long style, int language)
{
    // Stored before CreateControls runs, because CreateControls loads the page for this language.
    m_language = language;
    wxPanel::Create(parent, id, position, size, style);
    CreateControls();
    if (GetSizer()) GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

void CHelpPanel::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    top->Add(row, 1, wxEXPAND);
    m_html = new wxHtmlWindow(this, ID_HTML_WINDOW, wxDefaultPosition, wxSize(200, 150),
                              wxHW_SCROLLBAR_AUTO | wxSUNKEN_BORDER | wxHSCROLL | wxVSCROLL,
                              "htmlWindow");
    row->Add(m_html, 1, wxEXPAND | wxALL, 5);
    loadHelp(m_language);
}

wxString CHelpPanel::helpFileFor(int language)
{
    return language == wxLANGUAGE_CZECH ? "doc/help_cs.html" : "doc/help.html";
}

bool CHelpPanel::loadHelp(int language)
{
    m_language = language;
    m_file = gui::findResourceFile(helpFileFor(language));
    if (m_file.empty())
    {
        // Blanks the window so that the page of a previously loaded language is not left showing.
        m_html->SetPage(wxEmptyString);
        return false;
    }
    return m_html->LoadFile(wxFileName(m_file));
}
