#pragma once

#include <wx/dialog.h>
#include <wx/html/htmprint.h>
#include <wx/weakref.h>

#include <functional>
#include <memory>

class wxHtmlWindow;
class wxPreviewFrame;
class wxUpdateUIEvent;

//! Printing of HTML text with the dialog's page header and footer: a preview frame from
//! which the user prints, or pages written straight to a PostScript file. A print that
//! fails is told in one message box, with why when the system says it.
class CHtmlPrinting : public wxHtmlEasyPrinting
{
public:
    CHtmlPrinting(const wxString& name, wxWindow* parent) : wxHtmlEasyPrinting(name, parent) {}

    //! The file that a print to a file offers first (the print dialog's "Print to File").
    void setOutputFile(const wxString& path);
    //! Called with the file after each print that went to a file.
    void setPrintedToFileHandler(std::function<void(const wxString&)> handler)
    {
        m_printedToFile = std::move(handler);
    }

    //! Prints printout through printer (asking the user first when prompt is set); a
    //! failure is told in a box over parent. The printer's answer.
    bool print(wxPrinterBase& printer, wxWindow* parent, wxPrintout* printout, bool prompt);

    //! A printout of html with this object's header, footer and fonts; the caller owns it.
    wxHtmlPrintout* makePrintout(const wxString& html, const wxString& basePath = wxEmptyString);

    //! Writes every page of html as PostScript to path; false when it cannot be written,
    //! which is told in a box.
    bool printToFile(const wxString& html, const wxString& path);

    //! The preview frame last opened, while it is open.
    wxPreviewFrame* getPreviewFrame() const { return m_preview.get(); }

protected:
    //! As the base, but a failure is told through the program's message box.
    bool DoPreview(wxHtmlPrintout* printout1, wxHtmlPrintout* printout2) override;

private:
    wxWeakRef<wxPreviewFrame> m_preview;
    std::function<void(const wxString&)> m_printedToFile;
};

namespace gui
{
//! The text as HTML shows it: markup characters become entities, and '@' too, so that
//! a printed header does not take the text's "@DATE@" for its own.
wxString escapeHtml(const wxString& text);
}  // namespace gui

//! A modal dialog that shows one HTML text and prints it through a print preview with a
//! page header ("Created by <product>, <date> <time>, <maker>") and a footer with the page
//! number and count. The product text and the maker's name come from the application
//! (wxApp's display and vendor names) unless the caller sets them with setPageHeader; the
//! shell passes app::CProductInfo::toString() there, and whose plan it is as the subject.
class CHtmlDialog : public wxDialog
{
    wxDECLARE_DYNAMIC_CLASS(CHtmlDialog);
    wxDECLARE_EVENT_TABLE();

public:
    enum
    {
        ID_HTML_DIALOG = 13000,
        ID_HTML_WINDOW = 13001,
        ID_PRINT = 13002,
        ID_CANCEL = 13003,
        ID_OK = 13004
    };

    CHtmlDialog();
    CHtmlDialog(wxWindow* parent, wxWindowID id = ID_HTML_DIALOG,
                const wxString& caption = wxEmptyString,
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxMINIMIZE_BOX |
                             wxMAXIMIZE_BOX);
    ~CHtmlDialog() override;

    bool Create(wxWindow* parent, wxWindowID id = ID_HTML_DIALOG,
                const wxString& caption = wxEmptyString,
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxMINIMIZE_BOX |
                             wxMAXIMIZE_BOX);
    void CreateControls();

    //! Shows the HTML text; the HTML window's answer.
    bool setPage(const wxString& html);
    //! The print button works only when printing is enabled (off by default).
    void enablePrinting(bool enable) { m_printingEnabled = enable; }
    bool isPrintingEnabled() const { return m_printingEnabled; }

    //! The product text (app::CProductInfo::toString(), "Ostrada 1.0") and the maker's name
    //! of the printed page header; an empty maker's name is left out. The subject (plain
    //! text, such as whose plan it is) stands on a line of its own below, on every page.
    void setPageHeader(const wxString& product, const wxString& maker,
                       const wxString& subject = wxEmptyString);
    //! The header as the printing object gets it (HTML, @DATE@ and @TIME@ not yet replaced).
    const wxString& getPageHeader() const { return m_header; }
    static const wxString& getPageFooter();

    //! Writes the shown page as printed (header, footer) to a PostScript file; false when
    //! no page is shown or the file cannot be written (told in a box).
    bool printToFile(const wxString& path);

    wxHtmlWindow* getHtmlWindow() const { return m_html; }
    CHtmlPrinting* getPrinting() const { return m_printing.get(); }

    //! "icons/printer.png", "icons/delete.png" and "icons/tick.png"; the null bitmap for
    //! other names.
    static wxBitmap GetBitmapResource(const wxString& name);

private:
    void init();

    void OnPrint(wxCommandEvent& event);
    void OnPrintUpdate(wxUpdateUIEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);

    wxHtmlWindow* m_html = nullptr;
    bool m_printingEnabled = false;
    std::unique_ptr<CHtmlPrinting> m_printing;
    wxString m_header;
    //! The page given to setPage; the HTML window always holds one of its own.
    wxString m_page;
};
