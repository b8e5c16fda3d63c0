#include "DialogTest.h"
#include "GuiTest.h"

#include "gui/dialogs/ProgressDialog.h"
#include "gui/dialogs/TaskFailure.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdexcept>

using namespace gui::test;

namespace
{
//! The Cancel button of a progress dialog.
wxButton* cancelButton(wxWindow* dialog)
{
    return dynamic_cast<wxButton*>(wxWindow::FindWindowById(wxID_CANCEL, dialog));
}

//! The colour the screen shows at a point, read over the toolkit's own connection to the
//! X server, so that everything it drew before is on the screen.
wxColour screenColour(const wxPoint& at)
{
    Display* display = wxGetX11Display();
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), at.x, at.y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return wxNullColour;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return wxColour((pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff);
}

//! A main window with one button that counts its clicks, standing for the program's frame.
class ProgressTest : public testing::Test
{
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(20, 20), wxSize(300, 200));
        button = new wxButton(frame, wxID_ANY, "Work");
        button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ++clicks; });
        ASSERT_TRUE(showAndWait(frame));
    }
    void TearDown() override { destroyAndPump(frame); }

    wxFrame* frame = nullptr;
    wxButton* button = nullptr;
    int clicks = 0;
};
}  // namespace

TEST_F(ProgressTest, BarFollowsDoneOverTotalAndPulsesWithoutTotal)
{
    CProgressHolder dialog("Working, please wait...");
    EXPECT_EQ(dialog->GetRange(), 101);
    struct Case
    {
        int done, total, value;
    };
    for (const Case& c : {Case{1, 3, 33}, Case{2, 3, 66}, Case{0, 7, 0}, Case{99, 100, 99},
                          Case{2000000000, 2100000000, 95}})
    {
        EXPECT_TRUE(dialog->progress(c.done, c.total));
        EXPECT_EQ(dialog->GetValue(), c.value) << c.done << " of " << c.total;
    }
    // No total, or done reaching it, pulses: the bar never completes the dialog.
    for (const auto& [done, total] : {std::pair{5, 0}, {3, -1}, {3, 3}, {4, 3}})
    {
        EXPECT_TRUE(dialog->progress(done, total));
        EXPECT_LT(dialog->GetValue(), dialog->GetRange());
        EXPECT_TRUE(dialog->IsShown());
    }
    dialog->restart("Second phase");
    EXPECT_EQ(dialog->GetValue(), 0);
    EXPECT_EQ(dialog->GetMessage(), "Second phase");
    // An empty message keeps the current one.
    dialog->progress(1, 2);
    EXPECT_EQ(dialog->GetMessage(), "Second phase");
}

TEST_F(ProgressTest, OtherWindowsWaitWhileTimersRun)
{
    int ticks = 0;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&ticks](wxTimerEvent&) { ++ticks; });
    timer.Start(10);
    {
        CProgressHolder dialog("Working, please wait...");
        EXPECT_FALSE(frame->IsEnabled());
        // A worker that only calls back still lets timers and repaints run.
        const auto func = dialog->getProgressFunc();
        for (int i = 0; i < 2000 && ticks < 3; ++i)
        {
            func(i, 2000);
            wxMilliSleep(1);
        }
        EXPECT_GE(ticks, 3);
        EXPECT_FALSE(frame->IsEnabled());
    }
    timer.Stop();
    EXPECT_TRUE(frame->IsEnabled());
}

TEST_F(ProgressTest, CancelReachesTheWorkerAndLeavesTheProgramUsable)
{
    int calls = 0;
    bool cancelled = false;
    {
        CProgressHolder dialog("Scanning the directory for DICOM datasets, please wait...");
        wxButton* cancel = cancelButton(dialog.get());
        ASSERT_NE(cancel, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return dialog->IsShownOnScreen(); }));
        saveScreenshot("progress");
        // A person presses Cancel while the worker runs; the click arrives through the
        // worker's own callbacks.
        wxTimer press;
        press.Bind(wxEVT_TIMER, [cancel](wxTimerEvent&) { clickWindow(cancel); });
        const auto func = dialog->getProgressFunc();
        for (int i = 0; i < 100000 && !cancelled; ++i)
        {
            // The press is timed from the worker's first report, however slowly the
            // dialog came up.
            if (i == 1) press.StartOnce(50);
            ++calls;
            cancelled = !func(i, 0);
            wxMilliSleep(1);
        }
        ASSERT_TRUE(cancelled);
        // Every later report is refused too.
        EXPECT_FALSE(func(1, 10));
        EXPECT_FALSE(func(0, 0));
    }
    EXPECT_GT(calls, 1);
    // The dialog is gone and the main window takes clicks again.
    EXPECT_TRUE(pumpUntil([] { return wxTopLevelWindows.size() == 1; }));
    EXPECT_TRUE(frame->IsEnabled());
    clickWindow(button);
    EXPECT_TRUE(pumpUntil([this] { return clicks == 1; }));
}

TEST_F(ProgressTest, CancelWithoutAWorkerWaitsForTheNextReport)
{
    CProgressHolder dialog("Loading input DICOM dataset, please wait...");
    ASSERT_TRUE(pumpUntil([&] { return dialog->IsShownOnScreen(); }));
    ASSERT_TRUE(clickWindow(cancelButton(dialog.get())));
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_FALSE(dialog->progress(1, 2));
}

TEST_F(ProgressTest, FailureClosesTheDialogBeforeTheMessage)
{
    // The order every task keeps: the worker fails, the dialog goes, one box tells the
    // user, and the task ends with the failure the handler logs.
    bool dialogShownAtBox = true;
    bool frameEnabledAtBox = false;
    gui::setPromptHandler(
        [&](const gui::SPrompt& prompt)
        {
            dialogShownAtBox = false;
            for (wxWindow* w : wxTopLevelWindows)
                if (dynamic_cast<CProgress*>(w) && w->IsShown()) dialogShownAtBox = true;
            frameEnabledAtBox = frame->IsEnabled();
            EXPECT_EQ(prompt.message, "Failed to load the DICOM dataset!");
            return gui::SAnswer{wxOK, {}};
        });
    auto task = [&]
    {
        try
        {
            CProgressHolder dialog("Loading input DICOM dataset, please wait...");
            dialog->progress(1, 4);
            throw std::runtime_error("damaged file");
        }
        catch (const std::exception&)
        {
            gui::messageBox("Failed to load the DICOM dataset!", "Error", wxOK | wxICON_ERROR);
            throw tasks::CTaskFailure("Unable to load dicom data");
        }
    };
    try
    {
        task();
        ADD_FAILURE() << "the task did not fail";
    }
    catch (const tasks::CTaskFailure& failure)
    {
        const tasks::CTaskFailure copy(failure);
        EXPECT_EQ(copy.message, "Unable to load dicom data");
        EXPECT_STREQ(copy.what(), "Unknown exception");
    }
    EXPECT_FALSE(dialogShownAtBox);
    EXPECT_TRUE(frameEnabledAtBox);
    gui::setPromptHandler({});
}

TEST_F(ProgressTest, ClosingRepaintsTheWindowUnderItBeforeTheNextEvent)
{
    // A window painted one colour under the dialog, and a redraw tick as the views have it
    // after a large load: its frames outlast its period, so it is always due.
    const wxColour red(200, 30, 30);
    auto* under = new wxFrame(nullptr, wxID_ANY, "under", wxPoint(0, 0), wxGetDisplaySize());
    (new wxPanel(under))->SetBackgroundColour(red);
    ASSERT_TRUE(showAndWait(under));
    wxPoint centre;
    std::vector<wxColour> seen;
    wxTimer tick;
    tick.Bind(wxEVT_TIMER,
              [&](wxTimerEvent&)
              {
                  seen.push_back(screenColour(centre));
                  wxMilliSleep(15);
                  if (seen.size() == 5) tick.Stop();
              });
    {
        CProgressHolder dialog("Loading workspace...");
        ASSERT_TRUE(pumpUntil([&] { return dialog->IsShownOnScreen(); }));
        pumpFor(100);
        centre = dialog->GetScreenRect().GetPosition() + dialog->GetSize() / 2;
        ASSERT_NE(screenColour(centre), red) << "no dialog over the window";
        tick.Start(5);
        wxMilliSleep(10);
    }
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 5; }));
    // The first tick after the close already finds the window painted where the dialog was.
    EXPECT_EQ(seen.front().GetAsString(wxC2S_HTML_SYNTAX).ToStdString(), "#C81E1E");
    destroyAndPump(under);
}
