/*
 * Checks that the preferences dialog loads settings from the per-user config file, writes them
 * back on Apply, leaves the file alone on Cancel and reports a save it cannot complete. Every test
 * points OSTRADA_USER_DATA_DIR at a temporary folder before any dialog is built. Each test then
 * writes or removes Ostrada.conf and opens a dialog. It drives the controls inside runModal and
 * clicks Apply or Cancel. Afterwards it checks the prompts that CPromptAnswers captured and reads
 * the file back with readStored.
 */
#include "DialogTest.h"
#include "GuiTest.h"

#include "gui/dialogs/PreferencesDialog.h"
#include "gui/dialogs/UserSettings.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbook.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

using namespace gui::test;

namespace
{
using ostrada::test::readText;

//! The settings as the file holds them; nullopt for a missing key.
struct SStored
{
    // Optional fields let a check tell a key missing from the file apart from a key stored as
    // zero.
    std::optional<long> language, frameMode, logging;
};

// Reads through app::userConfigPath(), so it sees whatever folder the environment variable names
// at the time of the call. Only a successful Read fills a field, and the one temporary is reused
// for all three keys.
SStored readStored()
{
    app::CConfigFile config(app::userConfigPath());
    SStored s;
    long v = 0;
    if (config->Read("User/Language", &v)) s.language = v;
    if (config->Read("User/FrameMode", &v)) s.frameMode = v;
    if (config->Read("User/LoggingEnabled", &v)) s.logging = v;
    return s;
}

//! A per-user data folder of its own for each test; the real home is never touched.
class PreferencesDialogTest : public testing::Test
{
protected:
    // The environment variable must be set before open(), because the tests expect a new dialog to
    // show the file's values at once.
    void SetUp() override
    {
        folder = makeTempDir("ostrada_preferences");
        ASSERT_FALSE(folder.empty());
        setHome(folder);
    }
    void TearDown() override
    {
        // The dialog is destroyed before pumping, so the pending destruction is processed while
        // the window library is still running events.
        if (dialog) dialog->Destroy();
        pumpFor(20);
        unsetenv("OSTRADA_USER_DATA_DIR");
        std::filesystem::remove_all(folder);
    }
    // The overwrite flag of 1 lets a later call replace the folder chosen in SetUp, as the
    // unwritable-file test does.
    void setHome(const std::string& home) { setenv("OSTRADA_USER_DATA_DIR", home.c_str(), 1); }
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before a dialog reads it.
    void writeConfig(const std::string& text) { std::ofstream(folder + "/Ostrada.conf") << text; }

    void open()
    {
        // Only one dialog exists at a time; each open() gives a fresh dialog that reads the
        // current file.
        if (dialog) dialog->Destroy();
        dialog = new CPreferencesDialog(nullptr, CPreferencesDialog::ID_PREFERENCES_DIALOG,
                                        "Preferences");
    }

    //! Sets the controls as a person does: picks the choices, turns to the advanced page
    //! and clicks the check box when it does not show the wanted state.
    void setControls(int language, int frameMode, bool logging)
    {
        // SetSelection raises no event, so the lambda sends wxEVT_CHOICE itself and the dialog's
        // handlers react as they would to a real pick.
        auto choose = [](wxChoice* choice, int index)
        {
            choice->SetSelection(index);
            wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
            event.SetEventObject(choice);
            event.SetInt(index);
            choice->GetEventHandler()->ProcessEvent(event);
        };
        choose(dialog->getLanguageChoice(), language);
        auto* book = static_cast<wxListbook*>(
            wxWindow::FindWindowById(CPreferencesDialog::ID_LISTBOOK, dialog));
        // Page 1 holds the frame mode choice and the logging box; the pump lets the page change
        // finish before those controls are used.
        book->SetSelection(1);
        pumpFor(100);
        choose(dialog->getFrameModeChoice(), frameMode);
        // A click toggles the box, so it is clicked only when its state differs from the wanted
        // one.
        if (dialog->getLoggingBox()->GetValue() != logging)
        {
            EXPECT_TRUE(clickWindow(dialog->getLoggingBox()));
        }
        EXPECT_EQ(logging, dialog->getLoggingBox()->GetValue());
    }
    // The search covers only the dialog's own children and returns null when no window has the id.
    wxWindow* button(int id) { return wxWindow::FindWindowById(id, dialog); }

    std::string folder;
    CPreferencesDialog* dialog = nullptr;
};
}  // namespace

TEST_F(PreferencesDialogTest, AppliedSettingsAreStoredAndShownNextTime)
{
    struct Case
    {
        int language, frameMode;
        bool logging;
        long storedLanguage;
    };
    // Each case maps a choice index to the stored number: index 1 is written as 54 and index 0 as
    // 58.
    const Case cases[] = {
        {1, 1, true, 54},
        {0, 0, false, 58},
        {1, 0, false, 54},
        // Unchanged values are written again.
        {1, 0, false, 54},
        {0, 1, true, 58},
    };
    // Only the first pass saves a screenshot, so the picture shows the dialog once.
    bool shotTaken = false;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.storedLanguage);
        open();
        CPromptAnswers answers;
        answers.pushButton(wxOK);
        // Apply ends the modal loop with 1, after the restart warning has been answered with the
        // queued wxOK.
        const int result = runModal(dialog,
                                    [&]
                                    {
                                        setControls(c.language, c.frameMode, c.logging);
                                        if (!shotTaken) saveScreenshot("preferences_dialog");
                                        shotTaken = true;
                                        clickWindow(button(CPreferencesDialog::ID_APPLY));
                                    });
        EXPECT_EQ(1, result);
        ASSERT_EQ(1u, answers.prompts().size());
        EXPECT_EQ("You must restart the application to apply the changes.",
                  answers.prompts()[0].message);
        EXPECT_EQ("Mirvane Warning", answers.prompts()[0].caption);
        const SStored stored = readStored();
        EXPECT_EQ(c.storedLanguage, stored.language);
        EXPECT_EQ(c.frameMode, stored.frameMode);
        EXPECT_EQ(c.logging ? 1 : 0, stored.logging);

        // A new dialog shows what was stored.
        open();
        EXPECT_EQ(c.language, dialog->getLanguageChoice()->GetSelection());
        EXPECT_EQ(c.frameMode, dialog->getFrameModeChoice()->GetSelection());
        EXPECT_EQ(c.logging, dialog->getLoggingBox()->GetValue());
    }
}

TEST_F(PreferencesDialogTest, CancelLeavesTheFileAsItWas)
{
    // The Directory key is not one the dialog owns; comparing the whole text shows that Cancel
    // rewrites nothing at all.
    const std::string original =
        "[User]\nLanguage=54\nFrameMode=1\nLoggingEnabled=1\nDirectory=/data/ct\n";
    writeConfig(original);
    open();
    CPromptAnswers answers;
    const int result = runModal(dialog,
                                [&]
                                {
                                    setControls(0, 0, false);
                                    clickWindow(button(CPreferencesDialog::ID_CANCEL));
                                });
    // Cancel ends the modal loop with 0 and shows no prompt.
    EXPECT_EQ(0, result);
    EXPECT_TRUE(answers.prompts().empty());
    EXPECT_EQ(original, readText(folder + "/Ostrada.conf"));
}

TEST_F(PreferencesDialogTest, DamagedOrMissingValuesShowTheDefaults)
{
    struct Case
    {
        const char* file;  // nullptr: no file at all
        int language, frameMode;
        bool logging;
    };
    // Out-of-range, non-numeric, empty and malformed values all fall back to index 0 and an
    // unchecked box without any prompt. The final good file shows that reading still works after
    // the damaged cases.
    const Case cases[] = {
        {nullptr, 0, 0, false},
        {"[User]\n", 0, 0, false},
        {"[User]\nLanguage=54\nFrameMode=1\nLoggingEnabled=1\n", 1, 1, true},
        {"[User]\nLanguage=abc\nFrameMode=2\nLoggingEnabled=yes\n", 0, 0, false},
        {"[User]\nLanguage=7\nFrameMode=-1\nLoggingEnabled=2\n", 0, 0, false},
        {"[User]\nLanguage=-54\nFrameMode=1x\nLoggingEnabled=\n", 0, 0, false},
        {"[User\nLanguage=54\n\x01\x02garbage\n", 0, 0, false},
        {"[User]\nLanguage=54\nFrameMode=1\nLoggingEnabled=1\n", 1, 1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file ? c.file : "(no file)");
        // The file is removed every time, so the nullptr case really starts with no file.
        std::filesystem::remove(folder + "/Ostrada.conf");
        if (c.file) writeConfig(c.file);
        CPromptAnswers answers;
        open();
        EXPECT_EQ(c.language, dialog->getLanguageChoice()->GetSelection());
        EXPECT_EQ(c.frameMode, dialog->getFrameModeChoice()->GetSelection());
        EXPECT_EQ(c.logging, dialog->getLoggingBox()->GetValue());
        EXPECT_TRUE(answers.prompts().empty());
    }
    // The choices offer the two languages by the library's names and the two modes.
    ASSERT_EQ(2u, dialog->getLanguageChoice()->GetCount());
    EXPECT_EQ(wxLocale::GetLanguageName(wxLANGUAGE_ENGLISH),
              dialog->getLanguageChoice()->GetString(0));
    EXPECT_EQ(wxLocale::GetLanguageName(wxLANGUAGE_CZECH),
              dialog->getLanguageChoice()->GetString(1));
    EXPECT_EQ("Single Threaded", dialog->getFrameModeChoice()->GetString(0));
    EXPECT_EQ("Multi Threaded", dialog->getFrameModeChoice()->GetString(1));
}

TEST_F(PreferencesDialogTest, AnUnwritableFileIsReportedAndTheDialogStaysOpen)
{
    // Refused even to the superuser: a folder where the file should be, and a data
    // folder below a plain file.
    const std::string blocker = folder + "/plain";
    // No directory can be created below this plain file, so any home path inside it cannot be
    // written.
    std::ofstream(blocker) << "x";
    struct Case
    {
        std::string home;
        const char* name;
    };
    const Case cases[] = {{folder + "/home", "file is a folder"},
                          {blocker + "/home", "folder below a file"}};
    // A directory standing at the config file's path blocks the write in the first case.
    std::filesystem::create_directories(folder + "/home/Ostrada.conf");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both homes lie inside the temporary folder, so TearDown's removal clears them too.
        setHome(c.home);
        open();
        CPromptAnswers answers;
        answers.pushButton(wxOK);
        bool stayedOpen = false;
        const int result = runModal(dialog,
                                    [&]
                                    {
                                        setControls(1, 1, true);
                                        clickWindow(button(CPreferencesDialog::ID_APPLY));
                                        // This is read after Apply returns: a failed save must
                                        // leave the dialog modal, and Cancel then ends it with 0.
                                        stayedOpen = dialog->IsModal();
                                        clickWindow(button(CPreferencesDialog::ID_CANCEL));
                                    });
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(0, result);
        ASSERT_EQ(1u, answers.prompts().size());
        EXPECT_EQ("Failed to save user settings.", answers.prompts()[0].message);
        EXPECT_EQ("Mirvane Error", answers.prompts()[0].caption);
        // Only the icon bit is compared, so any other style flags in the prompt do not matter.
        EXPECT_EQ(wxICON_ERROR, answers.prompts()[0].style & wxICON_ERROR);
    }
    // The failed saves must not have replaced either blocker.
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/home/Ostrada.conf"));
    EXPECT_EQ("x", readText(blocker));
}

TEST_F(PreferencesDialogTest, ADamagedLineInTheFileDoesNotFailTheSave)
{
    // Each file draws a complaint from the window library while it is read; the
    // settings are saved anyway and what the dialog does not own stays in the file.
    struct Case
    {
        const char* file;
        const char* kept;
    };
    // The cases hold a line of control bytes, a duplicated Language key and an unclosed section
    // header. Each case names a piece of text that must still be in the file after saving.
    const Case cases[] = {
        {"[User]\nDirectory=/data/ct\n\x01\x02garbage\n", "garbage"},
        {"[User]\nDirectory=/data/ct\nLanguage=58\nLanguage=54\n", "Directory=/data/ct"},
        {"[Screenshot\nDirectory=/data/ct\n", "Directory=/data/ct"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        writeConfig(c.file);
        open();
        CPromptAnswers answers;
        answers.pushButton(wxOK);
        const int result = runModal(dialog,
                                    [&]
                                    {
                                        setControls(1, 1, true);
                                        clickWindow(button(CPreferencesDialog::ID_APPLY));
                                    });
        EXPECT_EQ(1, result);
        ASSERT_EQ(1u, answers.prompts().size());
        EXPECT_EQ("You must restart the application to apply the changes.",
                  answers.prompts()[0].message);
        const SStored stored = readStored();
        // Index 1 is stored as 54, as in the first test, even when the file held other Language
        // lines.
        EXPECT_EQ(54, stored.language);
        EXPECT_EQ(1, stored.frameMode);
        EXPECT_EQ(1, stored.logging);
        // The kept text must appear somewhere in the saved file, so lines the dialog does not
        // manage survive the rewrite.
        EXPECT_NE(std::string::npos, readText(folder + "/Ostrada.conf").find(c.kept));
    }
}
