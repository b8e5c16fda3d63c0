// The side panels and the preferences inside the real main frame, driven by real input.
#include "AppTest.h"
#include "GuiTest.h"

#include "app/AuiNotebookExt.h"
#include "app/MainFrame.h"
#include "gui/dialogs/DensityWindowPanel.h"
#include "gui/dialogs/DentalCurvePanel.h"
#include "gui/dialogs/HelpPanel.h"
#include "gui/dialogs/OrthoSlicesPanel.h"
#include "gui/dialogs/PreferencesDialog.h"
#include "gui/dialogs/UserSettings.h"

#include "data/document/GlobalSignals.h"
#include "data/volume/DensityData.h"
#include "data/coloring/DensityWindowEntry.h"
#include "data/storage/ObjectPtr.h"
#include "data/slices/OrthoSlice.h"
#include "data/storage/Storage.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/html/htmlwin.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace gui::test;
using F = CMainFrame;

namespace data
{
// Lets googletest print an SDensityWindow as its centre and width when an EXPECT_EQ fails; it sits
// in namespace data so that argument-dependent lookup finds it next to the type.
inline void PrintTo(const SDensityWindow& w, std::ostream* out)
{
    *out << "{centre " << w.centre << ", width " << w.width << "}";
}
}  // namespace data

namespace
{
using data::storage;

// Each test gets its own main frame, sized and shown before the body runs and destroyed
// afterwards, with a CPromptAnswers member alive for the whole test to answer any prompt the frame
// raises.
class SidePanelsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, "Ostrada under test");
        // Room for a whole panel below the toolbars.
        frame->SetSize(0, 0, 1000, 800);
        // An ASSERT in SetUp stops the test before its body when the frame never comes up, so no
        // test drives a frame that is not on screen.
        ASSERT_TRUE(showAndWait(frame));
    }
    void TearDown() override
    {
        if (frame) destroyAndPump(frame);
        // Cleared so that a second TearDown, or anything after it, cannot reach the destroyed
        // frame.
        frame = nullptr;
    }
    // Sends a menu command straight to the frame, as if its menu item had been chosen, without
    // opening any menu. ProcessWindowEvent runs the handlers before it returns.
    void command(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
    }
    //! Shows a notebook page and answers its window once it is on the screen.
    template <class T>
    T* showPage(int commandId, int key)
    {
        // The page key picks the page, and dynamic_cast gives nullptr both when the page is
        // missing and when it holds another class, so the caller's ASSERT_NE catches either case.
        // Waiting until the window is shown on screen, and 100 ms more, lets the simulated input
        // below land on a laid-out panel.
        command(commandId);
        auto* window = dynamic_cast<T*>(frame->getNotebook()->findPage(key).window);
        if (window) pumpUntil([&] { return window->IsShownOnScreen(); });
        pumpFor(100);
        return window;
    }

    CPromptAnswers answers;
    CMainFrame* frame = nullptr;
};

//! Clicks the window's centre as a person does.
void click(wxWindow* window)
{
    // wxUIActionSimulator makes real input at screen coordinates, so the window is raised first
    // and the client-area centre is turned into screen coordinates. The pauses let the toolkit see
    // the pointer arrive before the click and handle the click before the caller checks anything.
    window->Raise();
    wxUIActionSimulator sim;
    sim.MouseMove(window->ClientToScreen(
        wxPoint(window->GetClientSize().x / 2, window->GetClientSize().y / 2)));
    pumpFor(50);
    sim.MouseClick();
    pumpFor(150);
}
}  // namespace

TEST_F(SidePanelsTest, NotebookPagesHoldThePanels)
{
    struct Case
    {
        int key, id;
        // Capture-less lambdas turn into plain function pointers, so each case can carry its own
        // class check.
        bool (*is)(wxWindow*);
    };
    const Case cases[] = {
        {F::PAGE_DENSITY_WINDOW, 10006,
         [](wxWindow* w) { return dynamic_cast<CDensityWindowPanel*>(w) != nullptr; }},
        {F::PAGE_ORTHO_SLICES, 10016,
         [](wxWindow* w) { return dynamic_cast<COrthoSlicesPanel*>(w) != nullptr; }},
        {F::PAGE_DENTAL_CURVE, 10157,
         [](wxWindow* w) { return dynamic_cast<CDentalCurvePanel*>(w) != nullptr; }},
        {F::PAGE_HELP, 10052, [](wxWindow* w) { return dynamic_cast<CHelpPanel*>(w) != nullptr; }},
    };
    for (const Case& c : cases)
    {
        wxWindow* window = frame->getNotebook()->findPage(c.key).window;
        ASSERT_NE(window, nullptr) << c.key;
        EXPECT_EQ(c.id, window->GetId());
        // The id, the class and presence are checked separately, so a failure names which of the
        // three is wrong.
        EXPECT_TRUE(c.is(window)) << c.key;
    }
}

TEST_F(SidePanelsTest, DensityWindowPageEditsAndFollowsTheStorage)
{
    auto* panel =
        showPage<CDensityWindowPanel>(F::ID_SHOW_DENSITY_WINDOW_PANEL, F::PAGE_DENSITY_WINDOW);
    ASSERT_NE(panel, nullptr);
    // Reads the storage afresh on each call, so pumpUntil sees the window once the panel has
    // written it.
    auto stored = []
    {
        return data::CObjectPtr<data::CDensityWindow>(
                   storage().getEntry(data::Storage::DensityWindow))
            ->getWindow();
    };
    click(wxWindow::FindWindowById(CDensityWindowPanel::ID_SHOW_BONES, panel));
    EXPECT_TRUE(pumpUntil([&] { return stored() == data::BONE_DENSITY_WINDOW; }));

    wxSpinCtrl* centre = panel->getCenterControl();
    centre->SetFocus();
    pumpFor(50);
    // Selects all of the field's text so that the typed "1200" replaces it rather than being added
    // to it.
    centre->SetSelection(-1, -1);
    wxUIActionSimulator sim;
    sim.Text("1200");
    sim.Char(WXK_RETURN);
    // Only the centre is typed, so the expected width of 400 is the one the bones preset left in
    // the storage.
    EXPECT_TRUE(pumpUntil([&] { return stored() == data::SDensityWindow{1200, 400}; }));

    {
        data::CObjectPtr<data::CDensityWindow> window(
            storage().getEntry(data::Storage::DensityWindow));
        window->setWindow(data::SDensityWindow{-200, 900});
        // The storage is changed directly, and the controls are read back at once with no pumping,
        // so the invalidation must reach the panel before invalidate returns.
        storage().invalidate(window.getEntry(), 0);
    }
    EXPECT_EQ(-200, panel->getCenterControl()->GetValue());
    EXPECT_EQ(900, panel->getWidthControl()->GetValue());
    click(wxWindow::FindWindowById(CDensityWindowPanel::ID_DEFAULT, panel));
    EXPECT_TRUE(pumpUntil([&] { return stored() == data::DEFAULT_DENSITY_WINDOW; }));
    saveScreenshot("frame_density_window_page");
}

//! Every window the density window panel asks for.
class CSentWindows
{
public:
    // Connects on construction and disconnects on destruction, so it records only while it is in
    // scope. Copying is deleted because the connection is bound to this object's address.
    CSentWindows()
    {
        m_connection = SetDensityWindowSignal::getInstance()->connect(this, &CSentWindows::record);
    }
    ~CSentWindows() { SetDensityWindowSignal::getInstance()->disconnect(m_connection); }
    CSentWindows(const CSentWindows&) = delete;
    CSentWindows& operator=(const CSentWindows&) = delete;
    void record(int centre, int width) { windows.push_back({centre, width}); }
    std::vector<data::SDensityWindow> windows;

private:
    tvk::mod::CSignalConnection m_connection;
};

TEST_F(SidePanelsTest, ADensityFieldLeftEmptyOrUnreadableKeepsTheWindow)
{
    auto* panel =
        showPage<CDensityWindowPanel>(F::ID_SHOW_DENSITY_WINDOW_PANEL, F::PAGE_DENSITY_WINDOW);
    ASSERT_NE(panel, nullptr);
    auto stored = []
    {
        return data::CObjectPtr<data::CDensityWindow>(
                   storage().getEntry(data::Storage::DensityWindow))
            ->getWindow();
    };
    // The window every case restores first and expects to find again at its end.
    const data::SDensityWindow kept{-200, 900};
    wxSpinCtrl* const centre = panel->getCenterControl();
    wxSpinCtrl* const width = panel->getWidthControl();
    wxUIActionSimulator sim;
    // Ctrl+A selects the whole field, then Ctrl+X cuts it or Delete/Backspace removes it; only 'x'
    // is sent with Ctrl.
    const auto erase = [&](int key)
    {
        sim.Char('a', wxMOD_CONTROL);
        sim.Char(key, key == 'x' ? wxMOD_CONTROL : wxMOD_NONE);
    };
    const auto type = [&](const char* text)
    {
        sim.Char('a', wxMOD_CONTROL);
        sim.Text(text);
    };
    enum ELeave
    {
        TAB,
        CLICK,   // into the other field
        RETURN,  // the field keeps the focus
    };
    struct Case
    {
        const char* what;
        wxSpinCtrl* field;
        std::function<void()> edit;
        const char* shows;  // the field's text then: it takes no letters nor spaces
        ELeave leave;
    };
    const Case cases[] = {
        {"centre cut", centre, [&] { erase('x'); }, "", TAB},
        {"width cut", width, [&] { erase('x'); }, "", TAB},
        {"centre deleted", centre, [&] { erase(WXK_DELETE); }, "", CLICK},
        {"width deleted", width, [&] { erase(WXK_BACK); }, "", CLICK},
        {"centre cut, Return", centre, [&] { erase('x'); }, "", RETURN},
        {"centre abc", centre, [&] { type("abc"); }, "", TAB},
        {"width abc", width, [&] { type("abc"); }, "", CLICK},
        {"centre minus", centre, [&] { type("-"); }, "-", TAB},
        {"width minus", width, [&] { type("-"); }, "-", CLICK},
        {"width minus, Return", width, [&] { type("-"); }, "-", RETURN},
        {"centre blank", centre, [&] { type(" "); }, "", CLICK},
        {"width blank", width, [&] { type(" "); }, "", TAB},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        {
            // The reset goes through the storage, not the signal, and happens before the case's
            // CSentWindows is made, so it is never counted as sent.
            data::CObjectPtr<data::CDensityWindow> window(
                storage().getEntry(data::Storage::DensityWindow));
            window->setWindow(kept);
            storage().invalidate(window.getEntry(), 0);
        }
        ASSERT_EQ(centre->GetTextValue().utf8_string(), "-200");
        c.field->SetFocus();
        ASSERT_TRUE(pumpUntil([&] { return c.field->HasFocus(); }));
        CSentWindows sent;
        c.edit();
        // Shows what the field accepted: "abc" and a blank leave it empty, while a lone "-" stays
        // as the start of a negative number.
        EXPECT_TRUE(pumpUntil([&] { return c.field->GetTextValue() == c.shows; }))
            << c.field->GetTextValue();
        if (c.leave == CLICK)
            click(c.field == centre ? width : centre);
        else
            sim.Char(c.leave == TAB ? WXK_TAB : WXK_RETURN);
        // Return keeps the focus in the field, so only Tab and a click wait for the focus to
        // leave.
        if (c.leave != RETURN)
        {
            EXPECT_TRUE(pumpUntil([&] { return !c.field->HasFocus(); }));
        }
        // The panel then puts a number back in place of the empty or "-" text, and the 100 ms
        // pause gives any late write to the storage or signal time to appear before both are
        // checked.
        EXPECT_TRUE(pumpUntil([&] { return c.field->GetTextValue() != c.shows; }));
        pumpFor(100);
        EXPECT_EQ(stored(), kept);
        EXPECT_EQ(sent.windows, std::vector<data::SDensityWindow>{});
        EXPECT_EQ(centre->GetTextValue().utf8_string(), "-200");
        EXPECT_EQ(width->GetTextValue().utf8_string(), "900");
    }

    // A number still applies when the field is left.
    centre->SetFocus();
    ASSERT_TRUE(pumpUntil([&] { return centre->HasFocus(); }));
    type("350");
    sim.Char(WXK_TAB);
    EXPECT_TRUE(pumpUntil([&] { return stored() == data::SDensityWindow{350, 900}; }));
}

TEST_F(SidePanelsTest, OrthoSlicesPageMovesTheFramesSlices)
{
    {
        data::CObjectPtr<data::CDensityData> volume(
            storage().getEntry(data::Storage::PatientData, data::ENTRY_CREATE));
        // A 30 x 40 x 50 volume filled with zeros. Its depth of 50 gives the XY slider a maximum
        // of 49, one below the slice count.
        volume->resize(30, 40, 50, 0);
        for (int z = 0; z < 50; ++z)
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 30; ++x) volume->set(x, y, z, 0);
        // Invalidating the entry lets the panel and slices take the new size before the page is
        // shown.
        storage().invalidate(volume.getEntry(), 0);
    }
    auto* panel = showPage<COrthoSlicesPanel>(F::ID_SHOW_ORTHO_SLICES_PANEL, F::PAGE_ORTHO_SLICES);
    ASSERT_NE(panel, nullptr);
    wxSlider* xy = panel->getSlider(COrthoSlicesPanel::SLICE_XY);
    EXPECT_EQ(49, xy->GetMax());
    const int before = xy->GetValue();
    click(wxWindow::FindWindowById(COrthoSlicesPanel::ID_XY_NEXT, panel));
    // Read right after the click, which has already pumped 150 ms. One press of the next button
    // moves the slice and the slider by exactly one.
    const int position =
        data::CObjectPtr<data::COrthoSliceXY>(storage().getEntry(data::Storage::SliceXY))
            ->getPosition();
    EXPECT_EQ(before + 1, position);
    EXPECT_EQ(before + 1, xy->GetValue());
    saveScreenshot("frame_ortho_slices_page");
}

TEST_F(SidePanelsTest, WordsDoubleClickedInTheHelpPageAreSelected)
{
    // What a selection leaves behind: the toolkit copies each one to the X primary
    // selection and keeps the last copy until the process ends.
    auto* help = showPage<CHelpPanel>(F::ID_SHOW_HELP, F::PAGE_HELP);
    ASSERT_NE(help, nullptr);
    wxHtmlWindow* html = help->getHtmlWindow();
    wxUIActionSimulator sim;
    // A stretch dragged over first, then words one after another.
    sim.MouseMove(html->ClientToScreen(wxPoint(20, 20)));
    pumpFor(50);
    sim.MouseDown();
    pumpFor(50);
    for (int i = 1; i <= 5; ++i)
    {
        sim.MouseMove(html->ClientToScreen(wxPoint(20 + 40 * i, 20 + 10 * i)));
        pumpFor(30);
    }
    sim.MouseUp();
    pumpFor(300);
    std::vector<wxString> words;
    // A column at x = 60 is double-clicked every 20 px from y = 15, below 400, until two distinct
    // words are found. A word equal to the previous one is skipped, since two clicks can land on
    // the same word.
    for (int y = 15; y < 400 && words.size() < 2; y += 20)
    {
        sim.MouseMove(html->ClientToScreen(wxPoint(60, y)));
        pumpFor(30);
        sim.MouseDblClick();
        pumpFor(100);
        // The word, with the space after it at most.
        const wxString word = html->SelectionToText().Strip(wxString::trailing);
        if (!word.empty() && (words.empty() || word != words.back())) words.push_back(word);
    }
    ASSERT_EQ(words.size(), 2u);
    // Each selection must be a single word: no space, tab or line break left inside it after the
    // trailing strip.
    for (const wxString& word : words)
        EXPECT_EQ(word.find_first_of(" \t\n"), wxString::npos) << word;
}

TEST_F(SidePanelsTest, PreferencesCommandStoresOnApplyOnly)
{
    const std::string path = app::userConfigPath().utf8_string();
    // Removed first so that the Cancel round starts with no Language key at all and readLanguage
    // reports nothing stored.
    std::remove(path.c_str());
    for (bool apply : {false, true})
    {
        SCOPED_TRACE(apply);
        answers.pushButton(wxOK);
        bool seen = false;
        // Queued with CallAfter so it runs while command() is still inside the preferences
        // command: it waits for the dialog, picks the choice's second entry and clicks Apply or
        // Cancel. If the dialog never appears, seen stays false and the test fails.
        wxTheApp->CallAfter(
            [&]
            {
                wxWindow* found = nullptr;
                pumpUntil(
                    [&]
                    {
                        found = wxWindow::FindWindowById(CPreferencesDialog::ID_PREFERENCES_DIALOG);
                        return found && found->IsShownOnScreen();
                    });
                auto* dialog = dynamic_cast<CPreferencesDialog*>(found);
                if (!dialog) return;
                seen = true;
                dialog->getLanguageChoice()->SetSelection(1);
                click(wxWindow::FindWindowById(
                    apply ? CPreferencesDialog::ID_APPLY : CPreferencesDialog::ID_CANCEL, dialog));
            });
        command(F::ID_PREFERENCES);
        EXPECT_TRUE(seen);
        int language = 0;
        app::CConfigFile config(app::userConfigPath());
        EXPECT_EQ(apply, app::readLanguage(language, config.get()));
        // The Apply round expects entry 1 of the choice to store Czech; the Cancel round must
        // leave nothing stored, with the expected language English.
        EXPECT_EQ(apply ? app::LANGUAGE_CZECH : app::LANGUAGE_ENGLISH, language);
    }
    std::remove(path.c_str());
}

// No fixture and no showing: the help panel picks its file when the frame is built. Only the
// stored 54 gives the Czech page, while 58, the other number, a non-number and a missing key all
// give the default page.
TEST(SidePanelsLanguage, HelpPageFollowsTheStoredLanguage)
{
    const std::string path = app::userConfigPath().utf8_string();
    struct Case
    {
        const char* stored;  // nullptr: no key
        const char* page;
    };
    for (const Case& c :
         {Case{"54", "doc/help_cs.html"}, Case{"58", "doc/help.html"}, Case{"7", "doc/help.html"},
          Case{"cz", "doc/help.html"}, Case{nullptr, "doc/help.html"}})
    {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        app::test::writeFile(path, c.stored ? std::string("[User]\nLanguage=") + c.stored + "\n"
                                            : std::string("[User]\n"));
        auto* frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, "Ostrada under test");
        auto* help = dynamic_cast<CHelpPanel*>(frame->getNotebook()->findPage(F::PAGE_HELP).window);
        ASSERT_NE(help, nullptr);
        EXPECT_TRUE(help->getHelpFile().EndsWith(c.page)) << help->getHelpFile();
        // Each case builds and destroys its own frame, so every frame reads the file just written
        // for that case.
        destroyAndPump(frame);
    }
    std::remove(path.c_str());
}
