/*
 * Shows an HTML page in a dialog and prints it with a page header and footer. escapeHtml turns
 * plain text into HTML for the header. CHtmlPrinting extends the easy-printing class so that the
 * preview frame's Print button and direct PostScript output both go through its print method,
 * which reports a failure in one message box and passes the name of a file printed to a registered
 * handler. CHtmlDialog keeps its own copy of the page given to setPage and builds the printing
 * object in CreateControls; that copy is what the preview and printToFile print.
 */
#include "gui/dialogs/HtmlDialog.h"

#include "gui/dialogs/DialogParts.h"
#include "gui/dialogs/PrintFile.h"
#include "gui/dialogs/Prompts.h"
#include "gui/dialogs/Resources.h"

#include <wx/app.h>
#include <wx/dcps.h>
#include <wx/html/htmlwin.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/print.h>
#include <wx/printdlg.h>
#include <wx/sizer.h>

#include <limits>

wxIMPLEMENT_DYNAMIC_CLASS(CHtmlDialog, wxDialog);

// clang-format off
wxBEGIN_EVENT_TABLE(CHtmlDialog, wxDialog)
    EVT_BUTTON(CHtmlDialog::ID_PRINT, CHtmlDialog::OnPrint)
    EVT_UPDATE_UI(CHtmlDialog::ID_PRINT, CHtmlDialog::OnPrintUpdate)
    EVT_BUTTON(CHtmlDialog::ID_CANCEL, CHtmlDialog::OnCancel)
    EVT_BUTTON(CHtmlDialog::ID_OK, CHtmlDialog::OnOk)
wxEND_EVENT_TABLE();
// clang-format on

wxString gui::escapeHtml(const wxString& text)
{
    wxString html;
    html.reserve(text.length());
    // Each character is looked at once, and any character outside the five listed is copied
    // unchanged, so "a<b@c" becomes "a&lt;b&#64;c".
    for (const wxUniChar c : text)
    {
        switch (c.GetValue())
        {
            case '&':
                html += "&amp;";
                break;
            case '<':
                html += "&lt;";
                break;
            case '>':
                html += "&gt;";
                break;
            case '"':
                html += "&quot;";
                break;
            case '@':
                html += "&#64;";
                break;
            default:
                html += c;
        }
    }
    return html;
}

// ----------------------------------------------------------------------------- printing

namespace
{
//! The preview frame's Print button prints through the printing object, which tells a
//! failure itself.
class CPrintPreview : public wxPrintPreview
{
public:
    CPrintPreview(CHtmlPrinting& printing, wxPrintout* printout, wxPrintout* printoutForPrinting,
                  wxPrintDialogData* data)
        : wxPrintPreview(printout, printoutForPrinting, data), m_printing(printing)
    {
    }

    // The printer is built from the preview's own dialog data, so it gets the preview's settings.
    // Going through m_printing gives the same error box and printed-to-file notice as a direct
    // print.
    bool Print(bool interactive) override
    {
        wxPrintout* printout = GetPrintoutForPrinting();
        if (!printout) return false;
        wxPrinter printer(&GetPrintDialogData());
        return m_printing.print(printer, GetFrame(), printout, interactive);
    }

private:
    CHtmlPrinting& m_printing;
};
}  // namespace

void CHtmlPrinting::setOutputFile(const wxString& path)
{
    gui::setPrintFile(*GetPrintData(), path);
}

bool CHtmlPrinting::print(wxPrinterBase& printer, wxWindow* parent, wxPrintout* printout,
                          bool prompt)
{
    bool printed = false;
    {
        // The toolkit's own report of a failure does not say why: the box below does.
        wxLogNull quiet;
        printed = printer.Print(parent, printout, prompt);
    }
    // The file name is read after Print returns, because a prompted print's dialog can change the
    // printer's data.
    const wxString file = gui::printFile(printer.GetPrintDialogData().GetPrintData());
    if (printed)
    {
        if (!file.empty() && m_printedToFile) m_printedToFile(file);
        return true;
    }
    // Only a printer error gets the box. A print the user cancelled reports wxPRINTER_CANCELLED
    // and returns false without a message.
    if (wxPrinter::GetLastError() == wxPRINTER_ERROR)
        gui::messageBox(gui::withReason(_("Printing failed!"),
                                        file.empty() ? std::string() : gui::whyNotWritable(file)),
                        _("Error"), wxOK | wxICON_ERROR, parent);
    return false;
}

wxHtmlPrintout* CHtmlPrinting::makePrintout(const wxString& html, const wxString& basePath)
{
    // The final true tells SetHtmlText that basePath is a directory, not a file.
    wxHtmlPrintout* printout = CreatePrintout();
    printout->SetHtmlText(html, basePath, true);
    return printout;
}

bool CHtmlPrinting::DoPreview(wxHtmlPrintout* printout1, wxHtmlPrintout* printout2)
{
    // A copy of the stored print data, which the preview takes its own dialog data from.
    wxPrintDialogData dialogData(*GetPrintData());
    // The preview owns both printouts, also when it fails.
    auto* preview = new CPrintPreview(*this, printout1, printout2, &dialogData);
    if (!preview->IsOk())
    {
        delete preview;
        gui::messageBox(_("The print preview cannot be shown."), _("Error"), wxOK | wxICON_ERROR,
                        GetParentWindow());
        return false;
    }
    auto* frame = new wxPreviewFrame(preview, GetParentWindow(), GetName() + _(" Preview"),
                                     wxPoint(100, 100), wxSize(650, 500));
    frame->Centre(wxBOTH);
    frame->Initialize();
    frame->Show(true);
    // Kept as a weak reference, which becomes null once the user closes the frame, so
    // getPreviewFrame never hands out a destroyed window.
    m_preview = frame;
    return true;
}

bool CHtmlPrinting::printToFile(const wxString& html, const wxString& path)
{
    // Owned here, since wxPrinter::Print does not take the printout. It is freed on every return
    // path.
    std::unique_ptr<wxHtmlPrintout> printout(makePrintout(html));
    // A copy, so that the file mode and name do not reach the settings used by later prints and
    // previews.
    wxPrintData data(*GetPrintData());
    data.SetPrintMode(wxPRINT_MODE_FILE);
    data.SetFilename(path);
    wxPrintDialogData dialogData(data);
    dialogData.SetAllPages(true);
    dialogData.SetFromPage(1);
    // The range 1 to the largest short covers any page count without knowing it in advance.
    dialogData.SetToPage(std::numeric_limits<short>::max());
    // The PostScript printer writes the file itself, and print is called with prompt false, so no
    // print dialog appears.
    wxPostScriptPrinter printer(&dialogData);
    return print(printer, GetParentWindow(), printout.get(), false);
}

// ----------------------------------------------------------------------------- dialog

CHtmlDialog::CHtmlDialog() { init(); }

CHtmlDialog::CHtmlDialog(wxWindow* parent, wxWindowID id, const wxString& caption,
                         const wxPoint& position, const wxSize& size, long style)
{
    init();
    Create(parent, id, caption, position, size, style);
}

CHtmlDialog::~CHtmlDialog() { m_printing.reset(); }

void CHtmlDialog::init()
{
    m_html = nullptr;
    m_printingEnabled = false;
}

bool CHtmlDialog::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                         const wxPoint& position, const wxSize& size, long style)
{
    return gui::createDialog(this, parent, id, caption, position, size, style,
                             [this] { CreateControls(); });
}

void CHtmlDialog::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    auto* htmlRow = new wxBoxSizer(wxHORIZONTAL);
    top->Add(htmlRow, 1, wxEXPAND);
    m_html = new wxHtmlWindow(this, ID_HTML_WINDOW, wxDefaultPosition, wxSize(520, 400),
                              wxHW_SCROLLBAR_AUTO | wxSUNKEN_BORDER | wxHSCROLL | wxVSCROLL,
                              "htmlWindow");
    htmlRow->Add(m_html, 1, wxEXPAND | wxALL, 5);

    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    top->Add(bottom, 0, wxEXPAND);
    auto* left = new wxBoxSizer(wxHORIZONTAL);
    bottom->Add(left, 1, wxALIGN_CENTER_VERTICAL);
    gui::addBitmapButton(this, left, ID_PRINT, GetBitmapResource("icons/printer.png"),
                         _("Print..."));
    auto* right = new wxBoxSizer(wxHORIZONTAL);
    bottom->Add(right, 0, wxALIGN_CENTER_VERTICAL);
    gui::addBitmapButton(this, right, ID_CANCEL, GetBitmapResource("icons/delete.png"), _("Close"));
    gui::addBitmapButton(this, right, ID_OK, GetBitmapResource("icons/tick.png"), _("OK"));
    SetEscapeId(ID_CANCEL);

    // Made after the controls, with this dialog as parent. setPageHeader passes the header on only
    // once m_printing exists, so it must run after this line.
    m_printing = std::make_unique<CHtmlPrinting>(_("Printing"), this);
    setPageHeader(wxTheApp ? wxTheApp->GetAppDisplayName() : wxString(),
                  wxTheApp ? wxTheApp->GetVendorDisplayName() : wxString());
    m_printing->SetFooter(getPageFooter());
}

const wxString& CHtmlDialog::getPageFooter()
{
    // The printing class replaces @PAGENUM@ and @PAGESCNT@, giving for example "2 - 5" on the
    // second of five pages.
    static const wxString footer = "<hr><center><i>@PAGENUM@ - @PAGESCNT@</i></center>";
    return footer;
}

void CHtmlDialog::setPageHeader(const wxString& product, const wxString& maker,
                                const wxString& subject)
{
    // Example: product "App 1.0", maker "Maker" and subject "Plan A" give "<i>Created by App 1.0,
    // @DATE@ @TIME@, Maker</i><br><b>Plan A</b><hr>".
    m_header = _("<i>Created by ") + product + ", @DATE@ @TIME@";
    if (!maker.empty()) m_header += ", " + maker;
    m_header += "</i>";
    if (!subject.empty()) m_header += "<br><b>" + gui::escapeHtml(subject) + "</b>";
    m_header += "<hr>";
    // When called before CreateControls, only m_header changes, and CreateControls then replaces
    // it with the application's names.
    if (m_printing) m_printing->SetHeader(m_header);
}

wxBitmap CHtmlDialog::GetBitmapResource(const wxString& name)
{
    if (name == "icons/printer.png") return gui::loadBitmapResource(name, wxART_PRINT);
    if (name == "icons/delete.png") return gui::loadBitmapResource(name, wxART_CROSS_MARK);
    if (name == "icons/tick.png") return gui::loadBitmapResource(name, wxART_TICK_MARK);
    return wxNullBitmap;
}

bool CHtmlDialog::setPage(const wxString& html)
{
    // Stored even when SetPage fails, so printing still has the text.
    m_page = html;
    return m_html->SetPage(html);
}

bool CHtmlDialog::printToFile(const wxString& path)
{
    const wxString& page = m_page;
    if (page.empty()) return false;
    return m_printing->printToFile(page, path);
}

void CHtmlDialog::OnPrint(wxCommandEvent&)
{
    const wxString& page = m_page;
    // PreviewText makes two printouts and reaches DoPreview above, which opens the preview frame
    // or shows the error box.
    if (page.empty()) return;
    // No base path: links and pictures of the listing resolve against nothing.
    m_printing->PreviewText(page, wxEmptyString);
}

// Runs on UI update events, so a change made through enablePrinting reaches the button without
// further calls.
void CHtmlDialog::OnPrintUpdate(wxUpdateUIEvent& event) { event.Enable(m_printingEnabled); }

// Cancel ends with code 0 and OK with code 1, whether the dialog was shown modal or not.
void CHtmlDialog::OnCancel(wxCommandEvent&) { gui::endDialog(this, 0); }

void CHtmlDialog::OnOk(wxCommandEvent&) { gui::endDialog(this, 1); }
