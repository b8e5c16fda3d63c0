/*
 * Tests the HTML dialog's printing. It covers when the Print button is enabled, the header and
 * optional subject line, the page-number footer, printing to files, the box shown for an
 * unwritable target, and the preview opened from the dialog. Printed files are read back through
 * postScriptPageTexts, which gives each page's text. Message boxes are answered by CPromptAnswers
 * objects, whose recorded prompts the tests inspect. The last test installs the native print
 * factory for the rest of the process, and a global flag makes the file-name test skip if it runs
 * after that.
 */
#include "DialogTest.h"
#include "GuiTest.h"

#include "gui/dialogs/HtmlDialog.h"
#include "gui/dialogs/PrintFile.h"
#include "support/Files.h"
#include "support/PostScriptText.h"

#include <gtest/gtest.h>

#include <wx/bmpbuttn.h>
#include <wx/datetime.h>
#include <wx/html/htmlwin.h>
#include <wx/log.h>
#include <wx/print.h>
#include <wx/generic/prntdlgg.h>
#include <wx/printdlg.h>
#include <wx/timer.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <vector>

using namespace gui::test;

namespace
{
//! A listing long enough for three printed pages: rows "Implant 1" to "Implant 120".
wxString longListing()
{
    // The table has three columns and 120 rows, each row reading "Implant N", "4.1 mm", "10.0 mm".
    wxString html =
        "<html><body><h3>Planned implants</h3><table border=1>"
        "<tr><th>Slot</th><th>Diameter</th><th>Length</th></tr>";
    for (int i = 1; i <= 120; ++i)
        html += wxString::Format("<tr><td>Implant %d</td><td>4.1 mm</td><td>10.0 mm</td></tr>", i);
    return html + "</table></body></html>";
}

class HtmlDialogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The dialog has no parent, so TearDown must destroy it itself.
        dialog = new CHtmlDialog(nullptr, CHtmlDialog::ID_HTML_DIALOG, "Planned implants...");
        folder = makeTempDir("ostrada_html");
    }
    void TearDown() override
    {
        // Any other top-level window a test left open is destroyed before the dialog.
        for (wxWindow* w : wxTopLevelWindows)
            if (w != dialog) w->Destroy();
        destroyAndPump(dialog);
        std::filesystem::remove_all(folder);
    }
    // Only the dialog's own children are searched by id.
    wxWindow* button(int id) const { return wxWindow::FindWindowById(id, dialog); }

    CHtmlDialog* dialog = nullptr;
    std::string folder;
};

using ostrada::test::postScriptPageTexts;
using ostrada::test::readText;

//! Keeps what the toolkit logs while it lives, so that no log box of its own shows.
class CLogKeeper : public wxLog
{
public:
    // SetActiveTarget returns the target it replaces, which is kept and put back by the
    // destructor. The keeper therefore works as a scoped object.
    CLogKeeper() : m_old(wxLog::SetActiveTarget(this)) {}
    ~CLogKeeper() override { wxLog::SetActiveTarget(m_old); }
    std::vector<wxString> texts;

protected:
    // Every formatted message is stored here rather than passed on, so no toolkit log box appears.
    void DoLogTextAtLevel(wxLogLevel, const wxString& text) override { texts.push_back(text); }

private:
    wxLog* m_old;
};

//! Folders that take no file, and why in the system's words.
struct SUnwritable
{
    std::string path;
    int error;
};
std::vector<SUnwritable> unwritableFiles(const std::string& folder, const std::string& name)
{
    // The file named "plain" makes a path under it fail with ENOTDIR. The missing nested folders
    // make the first path fail with ENOENT.
    ostrada::test::writeBytes(folder + "/plain", {'x'});
    return {{folder + "/no/such/folder/" + name, ENOENT}, {folder + "/plain/" + name, ENOTDIR}};
}
std::string failureText(const SUnwritable& target)
{
    // For ENOENT the expected message, for example, ends in "listing.ps: " plus strerror's text
    // for ENOENT.
    return "Printing failed!\n" + target.path + ": " + std::strerror(target.error);
}

std::vector<std::string> utf8(const std::vector<wxString>& texts)
{
    std::vector<std::string> out;
    for (const wxString& text : texts) out.push_back(text.utf8_string());
    return out;
}
}  // namespace

TEST_F(HtmlDialogTest, PrintingIsOffUntilTheCallerEnablesIt)
{
    EXPECT_TRUE(dialog->setPage("<p>one implant</p>"));
    ASSERT_TRUE(showAndWait(dialog));
    // Update-UI events are forced so the button's state follows enablePrinting at once instead of
    // waiting for idle time.
    dialog->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_FALSE(button(CHtmlDialog::ID_PRINT)->IsEnabled());
    dialog->enablePrinting(true);
    dialog->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_TRUE(button(CHtmlDialog::ID_PRINT)->IsEnabled());
}

TEST_F(HtmlDialogTest, PrintedPagesCarryTheHeaderAndTheFooter)
{
    ASSERT_TRUE(dialog->setPage(longListing()));
    dialog->setPageHeader("Ostrada 1.0", "Ostrada Team");
    // The header keeps the @DATE@ and @TIME@ placeholders, which are replaced only when pages are
    // printed.
    EXPECT_EQ(dialog->getPageHeader(),
              "<i>Created by Ostrada 1.0, @DATE@ @TIME@, Ostrada Team</i><hr>");
    const std::string path = folder + "/listing.ps";
    ASSERT_TRUE(dialog->printToFile(path));
    const std::string ps = readText(path);
    ASSERT_FALSE(ps.empty());

    const std::vector<std::string> pages = postScriptPageTexts(ps);
    ASSERT_GE(pages.size(), 2u) << ps.substr(0, 300);
    // Each page: the header with the product, today's date and the maker, the footer with
    // its number and the count (drawn last); every row of the listing on some page.
    const std::string date(wxDateTime::Now().FormatDate().utf8_str());
    const std::string count = std::to_string(pages.size());
    std::string all;
    for (size_t i = 0; i < pages.size(); ++i)
    {
        SCOPED_TRACE(pages[i]);
        const std::string header = "Created by Ostrada 1.0, " + date + " ";
        const size_t at = pages[i].find(header);
        ASSERT_NE(at, std::string::npos);
        // The time may be H:MM or HH:MM:SS with any suffix before the comma, for example "9:05 PM,
        // Ostrada Team ".
        EXPECT_TRUE(std::regex_search(
            pages[i].substr(at + header.size()),
            std::regex(R"(^[0-9]{1,2}:[0-9]{2}(:[0-9]{2})?[^,]*, Ostrada Team )")));
        // For page 2 of 3 the footer is "2 - 3", and it must end the page text.
        const std::string footer = std::to_string(i + 1) + " - " + count;
        ASSERT_GE(pages[i].size(), footer.size());
        EXPECT_EQ(pages[i].substr(pages[i].size() - footer.size()), footer);
        all += pages[i];
    }
    // Rows at the start, middle and end are looked for in the joined text. The page text separates
    // cells with spaces.
    for (int row : {1, 60, 120})
        EXPECT_NE(all.find("Implant " + std::to_string(row) + " 4.1 mm"), std::string::npos) << row;
    // No "@" may remain, so every placeholder was replaced.
    EXPECT_EQ(all.find("@"), std::string::npos);
}

//! The subject line (whose plan it is) stands under the header on every printed page, as
//! written: a name is outside input, and its markup or header fields print as letters.
TEST_F(HtmlDialogTest, EveryPrintedPageCarriesTheSubjectAsWritten)
{
    struct SCase
    {
        const char* subject;
        const char* html;
    };
    // The second subject holds markup, "&", a quote and @DATE@. In the header they are escaped,
    // with "@" as &#64;, so the subject is neither rendered as markup nor treated as a
    // placeholder.
    const SCase cases[] = {
        {"Patient: Cranium^Head, ID: HEAD0001, images created: 20120914",
         "Patient: Cranium^Head, ID: HEAD0001, images created: 20120914"},
        {"Patient: <b>Doe</b> & Sons @DATE@, ID: \"7\", images created: not known",
         "Patient: &lt;b&gt;Doe&lt;/b&gt; &amp; Sons &#64;DATE&#64;, ID: &quot;7&quot;, images "
         "created: not known"},
    };
    ASSERT_TRUE(dialog->setPage(longListing()));
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.subject);
        dialog->setPageHeader("Ostrada 1.0", "Ostrada Team", wxString::FromUTF8(c.subject));
        EXPECT_EQ(dialog->getPageHeader(),
                  wxString("<i>Created by Ostrada 1.0, @DATE@ @TIME@, Ostrada Team</i><br><b>") +
                      c.html + "</b><hr>");
        const std::string path = folder + "/subject.ps";
        ASSERT_TRUE(dialog->printToFile(path));
        const std::vector<std::string> pages = postScriptPageTexts(readText(path));
        ASSERT_GE(pages.size(), 2u);
        for (size_t i = 0; i < pages.size(); ++i)
        {
            SCOPED_TRACE(pages[i]);
            // Right under the header's own line.
            EXPECT_NE(pages[i].find(std::string(", Ostrada Team ") + c.subject), std::string::npos)
                << "page " << i + 1;
        }
    }
}

TEST_F(HtmlDialogTest, ThePrintButtonOpensThePreviewOfTheShownPage)
{
    ASSERT_TRUE(dialog->setPage(longListing()));
    dialog->enablePrinting(true);
    // Nothing is pushed onto the answers, and the empty prompts() at the end shows that no box was
    // raised.
    CPromptAnswers answers;
    int pages = 0;
    bool previewShown = false;
    const int result =
        runModal(dialog,
                 [&]
                 {
                     saveScreenshot("html_dialog");
                     clickWindow(button(CHtmlDialog::ID_PRINT));
                     // Waits up to 10000 ms for the preview frame to appear on screen, and records
                     // whether it did.
                     previewShown = pumpUntil(
                         [this]
                         {
                             wxPreviewFrame* f = dialog->getPrinting()->getPreviewFrame();
                             return f && f->IsShownOnScreen();
                         },
                         10000);
                     if (previewShown)
                     {
                         wxPreviewFrame* frame = dialog->getPrinting()->getPreviewFrame();
                         // GetMaxPage is the number of pages the preview built.
                         pages = frame->GetControlBar()->GetPrintPreview()->GetMaxPage();
                         // The dialog waits while the preview is open.
                         EXPECT_FALSE(dialog->IsEnabled());
                         pumpFor(300);
                         saveScreenshot("html_preview");
                         frame->Close();
                         // The OK button is clicked only after the dialog is enabled again.
                         pumpUntil([this] { return dialog->IsEnabled(); });
                     }
                     clickWindow(button(CHtmlDialog::ID_OK));
                 });
    // The OK button ends the dialog with 1. A -99 here would mean the watchdog closed it.
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(previewShown);
    EXPECT_GE(pages, 2);
    EXPECT_TRUE(answers.prompts().empty());
}

TEST_F(HtmlDialogTest, WithoutAPageNothingIsPrinted)
{
    dialog->enablePrinting(true);
    // With no page set, printToFile fails and leaves no file behind.
    EXPECT_FALSE(dialog->printToFile(folder + "/none.ps"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/none.ps"));
    const int result = runModal(dialog,
                                [this]
                                {
                                    clickWindow(button(CHtmlDialog::ID_PRINT));
                                    pumpFor(200);
                                    EXPECT_EQ(dialog->getPrinting()->getPreviewFrame(), nullptr);
                                    clickWindow(button(CHtmlDialog::ID_CANCEL));
                                });
    // Cancel ends the dialog with 0.
    EXPECT_EQ(result, 0);
}

TEST_F(HtmlDialogTest, AFileThatCannotBeWrittenIsReportedWithTheSystemsReason)
{
    ASSERT_TRUE(dialog->setPage("<p>one implant</p>"));
    std::vector<std::string> printedTo;
    dialog->getPrinting()->setPrintedToFileHandler([&](const wxString& f)
                                                   { printedTo.push_back(f.utf8_string()); });
    for (const SUnwritable& target : unwritableFiles(folder, "listing.ps"))
    {
        SCOPED_TRACE(target.path);
        CPromptAnswers answers;
        // Each target must fail with exactly one box, captioned "Error" and carrying the error
        // icon.
        EXPECT_FALSE(dialog->printToFile(wxString::FromUTF8(target.path)));
        ASSERT_EQ(answers.prompts().size(), 1u);
        EXPECT_EQ(answers.prompts()[0].message.utf8_string(), failureText(target));
        EXPECT_EQ(answers.prompts()[0].caption, "Error");
        EXPECT_TRUE(answers.prompts()[0].style & wxICON_ERROR);
    }
    // The printed-to-file handler stays silent for failed prints.
    EXPECT_TRUE(printedTo.empty());
    // A file that can be written: no box, and the file is told.
    CPromptAnswers answers;
    const std::string path = folder + "/listing.ps";
    EXPECT_TRUE(dialog->printToFile(wxString::FromUTF8(path)));
    EXPECT_TRUE(answers.prompts().empty());
    EXPECT_EQ(printedTo, std::vector<std::string>{path});
}

//! Set once the toolkit's PostScript printing has taken GTK's place for good (below).
bool gtkPrintingReplaced = false;

TEST_F(HtmlDialogTest, TheFileOfferedForPrintingIsTheOneTheCallerSets)
{
    // This skip applies once the native factory is in place, for example when tests are repeated
    // in one process.
    if (gtkPrintingReplaced) GTEST_SKIP() << "GTK's printing was replaced by an earlier run";
    // The print data carries it for the print dialog of either printing.
    const wxString path = wxString::FromUTF8(folder + "/my listing ř.pdf");
    dialog->getPrinting()->setOutputFile(path);
    // printFile reads the name back from the print data. A path with a space and a non-ASCII
    // letter must come back unchanged.
    EXPECT_EQ(gui::printFile(*dialog->getPrinting()->GetPrintData()).utf8_string(),
              path.utf8_string());
    EXPECT_EQ(dialog->getPrinting()->GetPrintData()->GetFilename().utf8_string(),
              path.utf8_string());
}

// GTK's print dialog cannot be answered by a test. From here on the toolkit's own
// PostScript printing, whose dialog can be, stands in for it in this program: the
// toolkit deletes a replaced factory, so GTK's does not come back. Keep this test last.
TEST_F(HtmlDialogTest, ThePreviewsPrintTellsAFailedPrintInOneBoxAndAPrintedFileToTheCaller)
{
    // The factory is created with new and handed to the toolkit, which the comment above says
    // deletes the factory it replaces.
    wxPrintFactory::SetPrintFactory(new wxNativePrintFactory);
    gtkPrintingReplaced = true;
    ASSERT_TRUE(dialog->setPage(longListing()));
    dialog->enablePrinting(true);
    std::vector<std::string> printedTo;
    dialog->getPrinting()->setPrintedToFileHandler([&](const wxString& f)
                                                   { printedTo.push_back(f.utf8_string()); });
    CLogKeeper log;
    std::vector<SUnwritable> targets = unwritableFiles(folder, "listing.ps");
    // An error of 0 marks the writable target, which must print its pages.
    targets.push_back({folder + "/listing.ps", 0});
    const int result =
        runModal(dialog,
                 [&]
                 {
                     clickWindow(button(CHtmlDialog::ID_PRINT));
                     ASSERT_TRUE(pumpUntil(
                         [this]
                         {
                             wxPreviewFrame* f = dialog->getPrinting()->getPreviewFrame();
                             return f && f->IsShownOnScreen();
                         },
                         10000));
                     wxPreviewFrame* frame = dialog->getPrinting()->getPreviewFrame();
                     wxPrintPreviewBase* preview = frame->GetControlBar()->GetPrintPreview();
                     wxWindow* print = frame->GetControlBar()->FindWindow(wxID_PREVIEW_PRINT);
                     ASSERT_NE(print, nullptr);
                     for (const SUnwritable& target : targets)
                     {
                         SCOPED_TRACE(target.path);
                         // The user's choice in the print dialog, which is then confirmed.
                         preview->GetPrintDialogData().SetFromPage(1);
                         // These stand in for the user's choices in the print dialog: pages 1 to
                         // 9999 cover the whole listing, and the file mode sends output to the
                         // target path.
                         preview->GetPrintDialogData().SetToPage(9999);
                         wxPrintData& data = preview->GetPrintDialogData().GetPrintData();
                         data.SetPrintMode(wxPRINT_MODE_FILE);
                         data.SetFilename(wxString::FromUTF8(target.path));
                         bool asked = false;
                         wxTimer confirm;
                         // Every 50 ms the timer looks for a modal generic print dialog and ends
                         // it with OK. The asked flag limits this to once per target.
                         confirm.Bind(wxEVT_TIMER,
                                      [&](wxTimerEvent&)
                                      {
                                          for (wxWindow* w : wxTopLevelWindows)
                                              if (auto* d = dynamic_cast<wxGenericPrintDialog*>(w))
                                                  if (d->IsModal() && !asked)
                                                  {
                                                      asked = true;
                                                      d->EndModal(wxID_OK);
                                                  }
                                      });
                         confirm.Start(50);
                         CPromptAnswers answers;
                         ASSERT_TRUE(clickWindow(print));
                         EXPECT_TRUE(pumpUntil([&] { return asked; }, 10000));
                         pumpFor(300);
                         // Stopping here keeps this target's timer from closing the next target's
                         // dialog.
                         confirm.Stop();
                         if (target.error)
                         {
                             // Exactly one message must appear, with the system's reason, and the
                             // file must not have been created.
                             EXPECT_EQ(utf8(answers.messages()),
                                       std::vector<std::string>{failureText(target)});
                             EXPECT_FALSE(std::filesystem::exists(target.path));
                         }
                         else
                         {
                             EXPECT_TRUE(answers.prompts().empty());
                             EXPECT_GE(postScriptPageTexts(readText(target.path)).size(), 2u);
                         }
                     }
                     frame->Close();
                     pumpUntil([this] { return dialog->IsEnabled(); });
                     clickWindow(button(CHtmlDialog::ID_OK));
                 });
    EXPECT_EQ(result, 1);
    // Across the three targets the handler is called just once, for the writable file.
    EXPECT_EQ(printedTo, std::vector<std::string>{folder + "/listing.ps"});
    // The toolkit's own report of the failures, which does not say why, stays unshown.
    wxLog::FlushActive();
}
