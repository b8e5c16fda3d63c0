/*
 * Checks the prompt helpers against queued answers. While a CPromptAnswers is in scope, it hands
 * out pushed buttons and paths in order and records each prompt. A message box with nothing queued
 * gets a cautious default. The last test shows a frame through the harness and checks that
 * destroying it leaves no top-level window.
 */
#include "GuiTest.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/msgdlg.h>

using gui::test::CPromptAnswers;

TEST(Prompts, QueuedAnswersAreGivenInOrderAndRecorded)
{
    CPromptAnswers answers;
    answers.pushButton(wxYES);
    answers.pushPath("/tmp/series");
    EXPECT_EQ(gui::messageBox("Do you want to close the program?", "Question", wxYES_NO), wxYES);
    EXPECT_EQ(gui::chooseDirectory("Choose a folder", "/tmp"), "/tmp/series");
    // The queue is empty by now, so the file prompt returns an empty path, yet it is still
    // recorded as the third prompt.
    EXPECT_EQ(gui::chooseFile("Open", "", "*.vlm", false), "");
    ASSERT_EQ(answers.prompts().size(), 3u);
    EXPECT_EQ(answers.prompts()[2].kind, gui::SPrompt::FILE_OPEN);
    EXPECT_EQ(answers.messages(), std::vector<wxString>{"Do you want to close the program?"});
}

TEST(Prompts, UnexpectedBoxesGetTheCautiousAnswer)
{
    CPromptAnswers answers;
    EXPECT_EQ(gui::messageBox("Overwrite?", "Question", wxYES_NO | wxCANCEL), wxCANCEL);
    EXPECT_EQ(gui::messageBox("Close?", "Question", wxYES_NO), wxNO);
    EXPECT_EQ(gui::messageBox("Failed", "Error", wxOK), wxOK);
}

TEST(GuiHarness, AFrameIsRealisedOnTheDisplay)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "harness", wxDefaultPosition, wxSize(200, 100));
    EXPECT_TRUE(gui::test::showAndWait(frame));
    gui::test::destroyAndPump(frame);
    EXPECT_TRUE(wxTopLevelWindows.empty());
}
