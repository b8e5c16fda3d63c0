// A progress dialog whose phases change its message shows each message whole.
#include "DialogTest.h"
#include "GuiTest.h"

#include "gui/dialogs/ProgressDialog.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/stattext.h>

#include <string>

using namespace gui::test;

namespace
{
//! The static text of the dialog that shows its message.
wxStaticText* messageText(CProgress& dialog)
{
    for (wxWindow* child : dialog.GetChildren())
        if (auto* text = dynamic_cast<wxStaticText*>(child))
            if (text->GetLabel() == dialog.GetMessage()) return text;
    return nullptr;
}

//! What is wrong with how the message shows; empty when it shows whole, on one line,
//! inside the dialog.
std::string howTheMessageShows(CProgress& dialog)
{
    wxStaticText* text = messageText(dialog);
    if (!text) return "no text shows the message";
    const wxSize needed = text->GetTextExtent(dialog.GetMessage());
    const wxRect shown = text->GetRect();
    std::string problems;
    if (shown.width < needed.x)
        problems += "cut: " + std::to_string(shown.width) + " of " + std::to_string(needed.x) +
                    " pixels wide; ";
    if (shown.height < needed.y) problems += "lower than one line; ";
    if (shown.GetRight() >= dialog.GetClientSize().x) problems += "beyond the dialog's edge; ";
    return problems;
}
}  // namespace

TEST(ProgressMessages, EveryPhaseShowsItsWholeMessage)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(20, 20), wxSize(300, 200));
    ASSERT_TRUE(showAndWait(frame));
    {
        // The phases of a bone model, each message wider or narrower than the last.
        CProgressHolder dialog("Creating bone model, please wait...");
        pumpFor(100);
        EXPECT_EQ(howTheMessageShows(*dialog), "") << dialog->GetMessage();
        for (const char* message :
             {"Reducing flat areas, please wait...", "Reducing small areas, please wait...",
              "Smoothing model, please wait...", "Decimating model, please wait...",
              "Working", "A much longer message than any of the phases before it, please wait..."})
        {
            dialog->restart(message);
            dialog->progress(1, 2);
            pumpFor(100);
            EXPECT_EQ(howTheMessageShows(*dialog), "") << message;
        }
        saveScreenshot("progress_long_message");
    }
    destroyAndPump(frame);
}
