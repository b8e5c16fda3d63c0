/*
 * Tests the help panel in a frame. The frame runs from a fresh working folder that holds a copy of
 * the source tree's resources/doc. The tests check which page each language loads, that both pages
 * render and follow anchors, and that the pages load again once the files come back. Other tests
 * read the HTML sources directly. They check that links stay inside the page, that both pages
 * share one set of section anchors, that every labelled segmentation button and checkbox is named,
 * and what the Space key's row says. SetUp changes the process working directory and TearDown
 * restores it, so the panel resolves "doc/..." against the copy.
 */
#include "DialogTest.h"
#include "GuiTest.h"

#include "gui/dialogs/HelpPanel.h"
#include "gui/dialogs/SegmentationPanel.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <wx/filefn.h>
#include <wx/frame.h>
#include <wx/anybutton.h>
#include <wx/checkbox.h>
#include <wx/html/htmlwin.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <vector>

using namespace gui::test;

namespace
{
//! A frame with the help panel, run in a working folder that holds the shipped doc/.
class HelpPanelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = makeTempDir("ostrada_help");
        // An empty folder means mkdtemp failed, and the assertion stops SetUp before anything is
        // copied or the directory is changed.
        ASSERT_FALSE(folder.empty());
        std::filesystem::copy(sourceDir() + "/resources/doc", folder + "/doc");
        // The old directory is kept so TearDown can return to it after the folder is deleted.
        previous = wxGetCwd();
        wxSetWorkingDirectory(folder);
        frame = new wxFrame(nullptr, wxID_ANY, "help", wxPoint(10, 10), wxSize(520, 700));
    }
    void TearDown() override
    {
        // The frame, and every panel still in it, is destroyed before the working directory is
        // restored and the folder is removed.
        destroyAndPump(frame);
        wxSetWorkingDirectory(previous);
        std::filesystem::remove_all(folder);
    }

    CHelpPanel* makePanel(int language)
    {
        // The language given here decides which page the panel loads on construction.
        auto* panel = new CHelpPanel(frame, CHelpPanel::ID_HELP_PANEL, wxDefaultPosition,
                                     wxDefaultSize, wxTAB_TRAVERSAL, language);
        // A size event makes the frame lay out the panel it has just been given.
        frame->SendSizeEvent();
        return panel;
    }

    std::string folder;
    wxString previous;
    wxFrame* frame = nullptr;
};

using ostrada::test::readText;

// Collects capture group 1 of every match, which needs a pattern with at least one group. A set
// drops repeats, so two links to "#keys" give one entry.
std::set<std::string> matches(const std::string& text, const std::string& pattern)
{
    std::set<std::string> found;
    const std::regex re(pattern);
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
        found.insert((*it)[1]);
    return found;
}
//! The window and every window below it.
std::vector<wxWindow*> allChildren(wxWindow* root)
{
    // The vector grows while it is walked, so it is indexed rather than iterated, because
    // push_back can invalidate iterators. The windows come out breadth first.
    std::vector<wxWindow*> all{root};
    for (size_t i = 0; i < all.size(); ++i)
    {
        wxWindow* parent = all[i];
        for (wxWindow* child : parent->GetChildren()) all.push_back(child);
    }
    return all;
}
}  // namespace

TEST_F(HelpPanelTest, TheLanguageChoosesThePage)
{
    struct Case
    {
        int language;
        const char* file;
        const char* title;
    };
    // Only Czech has its own page. English variants, German, the default and unknown languages all
    // fall back to the English file and title.
    for (const Case& c :
         {Case{wxLANGUAGE_CZECH, "doc/help_cs.html", "Ostrada – uživatelská příručka"},
          Case{wxLANGUAGE_ENGLISH, "doc/help.html", "Ostrada user manual"},
          Case{wxLANGUAGE_ENGLISH_US, "doc/help.html", "Ostrada user manual"},
          Case{wxLANGUAGE_GERMAN, "doc/help.html", "Ostrada user manual"},
          Case{wxLANGUAGE_DEFAULT, "doc/help.html", "Ostrada user manual"},
          Case{wxLANGUAGE_UNKNOWN, "doc/help.html", "Ostrada user manual"}})
    {
        SCOPED_TRACE(c.language);
        CHelpPanel* panel = makePanel(c.language);
        EXPECT_EQ(panel->getHelpFile(), c.file);
        EXPECT_EQ(panel->getHtmlWindow()->GetOpenedPageTitle(), wxString::FromUTF8(c.title));
        // Each panel is destroyed before the next one is built, so only one is in the frame at a
        // time.
        panel->Destroy();
    }
}

TEST_F(HelpPanelTest, BothPagesAreShownReadably)
{
    for (int language : {wxLANGUAGE_ENGLISH, wxLANGUAGE_CZECH})
    {
        CHelpPanel* panel = makePanel(language);
        // The page must be on screen before its text, virtual size and view start mean anything.
        ASSERT_TRUE(showAndWait(frame));
        const wxString text = panel->getHtmlWindow()->ToText();
        // UTF-8 text decoded as such, and a page long enough to scroll.
        if (language == wxLANGUAGE_CZECH)
        {
            EXPECT_NE(text.Find(wxString::FromUTF8("Zubní křivka a panoramatický pohled")),
                      wxNOT_FOUND);
        }
        else
        {
            EXPECT_NE(text.Find("Dental curve and panoramic view"), wxNOT_FOUND);
        }
        int width = 0, height = 0;
        panel->getHtmlWindow()->GetVirtualSize(&width, &height);
        // A virtual height above three client heights shows that the page really needs scrolling.
        EXPECT_GT(height, 3 * panel->getHtmlWindow()->GetClientSize().y);
        saveScreenshot(language == wxLANGUAGE_CZECH ? "help_cs" : "help_en");
        // The contents' links lead into the page.
        int before = 0, after = 0;
        panel->getHtmlWindow()->GetViewStart(nullptr, &before);
        // Loading just "#modes" jumps within the open page, so the vertical view start must
        // increase.
        EXPECT_TRUE(panel->getHtmlWindow()->LoadPage("#modes"));
        pumpFor(100);
        panel->getHtmlWindow()->GetViewStart(nullptr, &after);
        EXPECT_GT(after, before);
        saveScreenshot(language == wxLANGUAGE_CZECH ? "help_cs_modes" : "help_en_modes");
        panel->Destroy();
    }
}

TEST_F(HelpPanelTest, PagesLinkOnlyToTheirOwnSectionsAndMatchEachOther)
{
    std::set<std::string> sections;
    for (const char* name : {"help.html", "help_cs.html"})
    {
        SCOPED_TRACE(name);
        const std::string page = readText(sourceDir() + "/resources/doc/" + name);
        // Each pattern ends in \", which the regex reads as a plain quote. The first two collect
        // anchor names and in-page link targets.
        const std::set<std::string> anchors = matches(page, R"(<a name="([^"]+)\")");
        const std::set<std::string> links = matches(page, R"(<a href="#([^"]+)\")");
        for (const std::string& link : links) EXPECT_EQ(anchors.count(link), 1u) << link;
        // An href whose value does not start with # leads out of the page, and any img source is a
        // picture. Both sets must be empty.
        EXPECT_TRUE(matches(page, R"(href="([^#][^"]*)\")").empty()) << "links leave the page";
        EXPECT_TRUE(matches(page, R"(<img [^>]*src="([^"]+)\")").empty()) << "pictures";
        // The first page's anchors become the reference, and the second page must have exactly the
        // same set.
        if (sections.empty())
            sections = anchors;
        else
            EXPECT_EQ(anchors, sections);
    }
    // The manual's chapters.
    for (const char* chapter :
         {"import", "crop", "views", "modes", "keys", "curve", "implants", "catalogue", "verify",
          "measure", "segment", "workspace", "screenshot", "prefs"})
        EXPECT_EQ(sections.count(chapter), 1u) << chapter;
}

//! Every control of the tissue segmentation panel is in the help's segmentation chapter, in
//! both languages, as the panel makes it: a greyed control is said to be unavailable, never
//! described as doing something.
TEST_F(HelpPanelTest, TheSegmentationChapterDescribesThePanelAsItIs)
{
    auto* panel = new CSegmentationPanel(frame);
    std::vector<std::pair<std::string, bool>> controls;  // label as HTML, enabled
    for (wxWindow* w : allChildren(panel))
    {
        auto* control = dynamic_cast<wxControl*>(w);
        // Only buttons and checkboxes with a non-empty label (mnemonics stripped by GetLabelText)
        // are checked.
        if (!control || !(dynamic_cast<wxAnyButton*>(w) || dynamic_cast<wxCheckBox*>(w))) continue;
        const std::string label = control->GetLabelText().utf8_string();
        if (label.empty()) continue;
        // < and > are escaped the way the HTML writes them, so a label "<< Back" is looked for as
        // "&lt;&lt; Back".
        controls.emplace_back(std::regex_replace(std::regex_replace(label, std::regex("<"), "&lt;"),
                                                 std::regex(">"), "&gt;"),
                              control->IsEnabled());
    }
    ASSERT_GE(controls.size(), 6u);
    // At least one control must be disabled, or the sentence check below would never run.
    ASSERT_TRUE(std::any_of(controls.begin(), controls.end(), [](auto& c) { return !c.second; }));

    struct SPage
    {
        const char* file;
        const char* unavailable;
    };
    for (const SPage& page :
         {SPage{"help.html", "not available"}, SPage{"help_cs.html", "nejsou k dispozici"}})
    {
        SCOPED_TRACE(page.file);
        std::string text = readText(sourceDir() + "/resources/doc/" + page.file);
        const size_t from = text.find("<a name=\"segment\">");
        ASSERT_NE(from, std::string::npos);
        // The chapter runs from its anchor to the next <h3>. If there is none, find gives npos and
        // substr takes the rest of the file.
        text = text.substr(from, text.find("<h3>", from) - from);
        // Whitespace is collapsed so that phrases wrapped across lines in the source still match.
        text = std::regex_replace(text, std::regex(R"(\s+)"), " ");
        for (const auto& [label, enabled] : controls)
        {
            SCOPED_TRACE(label);
            const std::string named = "<i>" + label + "</i>";
            const size_t at = text.find(named);
            if (at == std::string::npos)
            {
                ADD_FAILURE() << "the help does not name it";
                continue;
            }
            if (enabled) continue;
            // The sentence that names a greyed control says it is not there to use.
            const auto after = [&](const char* mark)
            {
                // rfind with at finds the last mark starting at or before the label. With none
                // found, the sentence starts at the chapter's beginning.
                const size_t p = text.rfind(mark, at);
                return p == std::string::npos ? 0 : p;
            };
            const size_t start = std::max(after(". "), after("<p>"));
            // The sentence ends at the first ". " or "</p>" after the label. If both are missing,
            // min gives npos and substr takes the rest of the chapter.
            const size_t end = std::min(text.find(". ", at), text.find("</p>", at));
            const std::string sentence = text.substr(start, end - start);
            EXPECT_NE(sentence.find(page.unavailable), std::string::npos) << sentence;
        }
    }
    panel->Destroy();
}

TEST_F(HelpPanelTest, WithoutTheHelpFilesThePanelStaysEmpty)
{
    // Without doc/ the Czech panel gets no file and shows an empty page, not an error.
    std::filesystem::remove_all(folder + "/doc");
    CHelpPanel* panel = makePanel(wxLANGUAGE_CZECH);
    EXPECT_TRUE(panel->getHelpFile().empty());
    EXPECT_TRUE(panel->getHtmlWindow()->ToText().Trim().empty());
    // Loading again once the files are back works.
    std::filesystem::copy(sourceDir() + "/resources/doc", folder + "/doc");
    // loadHelp can be called again on the same panel and reports success once a page loads.
    EXPECT_TRUE(panel->loadHelp(wxLANGUAGE_ENGLISH));
    EXPECT_EQ(panel->getHelpFile(), "doc/help.html");
}

//! Space homes the 3D view's camera only; the slice views keep theirs. The keyboard table
//! must not promise a reset in every view.
TEST_F(HelpPanelTest, TheKeyboardTableSaysSpaceResetsOnlyThe3DView)
{
    struct SPage
    {
        const char* file;
        const char* key;
        const char* view3d;
        const char* slicesKeep;
    };
    for (const SPage& page :
         {SPage{"help.html", "<b>Space</b>", "In the 3D view", "The slice views keep"},
          SPage{"help_cs.html", "<b>Mezerník</b>", "V 3D pohledu", "Pohledy na řezy si ponechají"}})
    {
        SCOPED_TRACE(page.file);
        const std::string text = readText(sourceDir() + "/resources/doc/" + page.file);
        const size_t from = text.find(page.key);
        ASSERT_NE(from, std::string::npos);
        // The row is cut from the key's name to the end of its table row, with whitespace
        // collapsed, so both phrases must sit in that one row.
        const std::string row = std::regex_replace(
            text.substr(from, text.find("</tr>", from) - from), std::regex(R"(\s+)"), " ");
        EXPECT_NE(row.find(page.view3d), std::string::npos) << row;
        EXPECT_NE(row.find(page.slicesKeep), std::string::npos) << row;
    }
}
