// A file named in a chooser of save mode without an extension gets the chosen filter's;
// a typed extension stays and chooses the format.
#include "DialogTest.h"
#include "GuiTest.h"

#include "gui/dialogs/Prompts.h"

#include <gtest/gtest.h>

#include <wx/msgdlg.h>

#include <filesystem>
#include <fstream>

using namespace gui::test;

namespace
{
const wxString IMAGES = "BMP files (*.bmp) |*.bmp|PNG files (*.png) |*.png";
const wxString PROJECTS = "Project File (*.edp) |*.edp|All Files (*.*) |*.*";
}  // namespace

TEST(FileChooserExtensions, TheChosenFiltersExtensionCompletesANameWithoutOne)
{
    struct SCase
    {
        const char* path;
        wxString wildcard;
        int filter;
        const char* expected;
    };
    const SCase cases[] = {
        {"/data/ws1", PROJECTS, 0, "/data/ws1.edp"},
        {"/data/ws1.edp", PROJECTS, 0, "/data/ws1.edp"},
        // "All Files" has no extension to give.
        {"/data/ws1", PROJECTS, 1, "/data/ws1"},
        {"/data/shot1", IMAGES, 0, "/data/shot1.bmp"},
        {"/data/shot1", IMAGES, 1, "/data/shot1.png"},
        // A typed extension stays, whichever filter is chosen, known or not.
        {"/data/shot1.png", IMAGES, 0, "/data/shot1.png"},
        {"/data/shot1.BMP", IMAGES, 1, "/data/shot1.BMP"},
        {"/data/shot1.jpg", IMAGES, 0, "/data/shot1.jpg"},
        // A dot in a folder's name is no extension of the file.
        {"/data/v1.2/shot1", IMAGES, 1, "/data/v1.2/shot1.png"},
        // No such filter: nothing to add.
        {"/data/shot1", IMAGES, 5, "/data/shot1"},
        {"/data/shot1", IMAGES, -1, "/data/shot1"},
        {"/data/shot1", "*.*", 0, "/data/shot1"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(gui::withFilterExtension(c.path, c.wildcard, c.filter), c.expected)
            << c.path << " filter " << c.filter;
}

TEST(FileChooserExtensions, TheDefaultExtensionProposesItsFilter)
{
    EXPECT_EQ(gui::proposedFilter(IMAGES, "bmp"), 0);
    EXPECT_EQ(gui::proposedFilter(IMAGES, "png"), 1);
    EXPECT_EQ(gui::proposedFilter(IMAGES, "PNG"), 1);
    EXPECT_EQ(gui::proposedFilter(IMAGES, "gif"), 0);
    EXPECT_EQ(gui::proposedFilter(IMAGES, ""), 0);
    EXPECT_EQ(gui::proposedFilter("Images (*.bmp;*.png) |*.bmp;*.png|All (*.*) |*.*", "png"), 0);
}

TEST(FileChooserExtensions, TheChooserAnswersWithTheCompletedNameAndAsksBeforeReplacing)
{
    const std::string folder = makeTempDir("ostrada_chooser");
    const wxString base = wxString::FromUTF8(folder);
    {
        CPromptAnswers answers;
        answers.push({0, base + "/ws1", 0});
        EXPECT_EQ(gui::chooseFile("Save", "", PROJECTS, true), base + "/ws1.edp");
        ASSERT_EQ(answers.prompts().size(), 1u);
        EXPECT_EQ(answers.prompts()[0].wildcard, PROJECTS);
        EXPECT_EQ(answers.prompts()[0].filter, 0);
    }
    {
        // The proposed filter is the default extension's when the answer keeps it.
        CPromptAnswers answers;
        answers.pushPath(base + "/shot1");
        EXPECT_EQ(gui::chooseFile("Save", "", "cap", "png", IMAGES, true), base + "/shot1.png");
        EXPECT_EQ(answers.prompts().at(0).filter, 1);
    }
    {
        // A file to open is taken as named.
        CPromptAnswers answers;
        answers.pushPath(base + "/ws1");
        EXPECT_EQ(gui::chooseFile("Open", "", PROJECTS, false), base + "/ws1");
    }

    // The completed name is taken: the chooser did not ask about it, so the user is asked.
    std::ofstream(folder + "/ws1.edp") << "precious";
    struct SCase
    {
        int button;
        wxString expected;
    };
    for (const SCase& c : {SCase{wxYES, base + "/ws1.edp"}, SCase{wxNO, wxString()}})
    {
        CPromptAnswers answers;
        answers.push({0, base + "/ws1", 0});
        answers.pushButton(c.button);
        EXPECT_EQ(gui::chooseFile("Save", "", PROJECTS, true), c.expected);
        ASSERT_EQ(answers.prompts().size(), 2u);
        EXPECT_EQ(answers.prompts()[1].message,
                  "The file ws1.edp already exists. Do you want to replace it?");
        EXPECT_EQ(answers.prompts()[1].style & wxYES_NO, wxYES_NO);
    }
    {
        // A typed name the chooser showed as taken is not asked about twice.
        CPromptAnswers answers;
        answers.push({0, base + "/ws1.edp", 0});
        EXPECT_EQ(gui::chooseFile("Save", "", PROJECTS, true), base + "/ws1.edp");
        EXPECT_EQ(answers.prompts().size(), 1u);
    }
    std::filesystem::remove_all(folder);
}
