#include "DialogTest.h"
#include "GuiTest.h"

#include "gui/dialogs/HtmlDialog.h"
#include "support/Files.h"
#include "support/PostScriptText.h"

#include <gtest/gtest.h>

#include <wx/bmpbuttn.h>
#include <wx/datetime.h>
#include <wx/html/htmlwin.h>
#include <wx/print.h>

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
        dialog = new CHtmlDialog(nullptr, CHtmlDialog::ID_HTML_DIALOG, "Planned implants...");
        folder = makeTempDir("ostrada_html");
    }
    void TearDown() override
    {
        for (wxWindow* w : wxTopLevelWindows)
            if (w != dialog) w->Destroy();
        destroyAndPump(dialog);
        std::filesystem::remove_all(folder);
    }
    wxWindow* button(int id) const { return wxWindow::FindWindowById(id, dialog); }

    CHtmlDialog* dialog = nullptr;
    std::string folder;
};

using ostrada::test::postScriptPageTexts;
using ostrada::test::readText;
}  // namespace

TEST_F(HtmlDialogTest, PrintingIsOffUntilTheCallerEnablesIt)
{
    EXPECT_TRUE(dialog->setPage("<p>one implant</p>"));
    ASSERT_TRUE(showAndWait(dialog));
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
        EXPECT_TRUE(std::regex_search(
            pages[i].substr(at + header.size()),
            std::regex(R"(^[0-9]{1,2}:[0-9]{2}(:[0-9]{2})?[^,]*, Ostrada Team )")));
        const std::string footer = std::to_string(i + 1) + " - " + count;
        ASSERT_GE(pages[i].size(), footer.size());
        EXPECT_EQ(pages[i].substr(pages[i].size() - footer.size()), footer);
        all += pages[i];
    }
    for (int row : {1, 60, 120})
        EXPECT_NE(all.find("Implant " + std::to_string(row) + " 4.1 mm"), std::string::npos) << row;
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
    CPromptAnswers answers;
    int pages = 0;
    bool previewShown = false;
    const int result =
        runModal(dialog,
                 [&]
                 {
                     saveScreenshot("html_dialog");
                     clickWindow(button(CHtmlDialog::ID_PRINT));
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
                         pages = frame->GetControlBar()->GetPrintPreview()->GetMaxPage();
                         // The dialog waits while the preview is open.
                         EXPECT_FALSE(dialog->IsEnabled());
                         pumpFor(300);
                         saveScreenshot("html_preview");
                         frame->Close();
                         pumpUntil([this] { return dialog->IsEnabled(); });
                     }
                     clickWindow(button(CHtmlDialog::ID_OK));
                 });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(previewShown);
    EXPECT_GE(pages, 2);
    EXPECT_TRUE(answers.prompts().empty());
}

TEST_F(HtmlDialogTest, WithoutAPageNothingIsPrinted)
{
    dialog->enablePrinting(true);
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
    EXPECT_EQ(result, 0);
}

TEST_F(HtmlDialogTest, AFileThatCannotBeWrittenIsReported)
{
    ASSERT_TRUE(dialog->setPage("<p>one implant</p>"));
    EXPECT_FALSE(dialog->printToFile(folder + "/no/such/folder/listing.ps"));
}
