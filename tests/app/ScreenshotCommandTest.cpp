// "Make Screenshot..." end to end in the real frame: the proposed name and folder, the
// format the typed name or the chosen filter gives, the folder and extension kept for
// the next time, and a Cancel that writes nothing.
#include "AppTest.h"
#include "GuiTest.h"

#include "app/MainFrame.h"
#include "gui/dialogs/UserSettings.h"
#include "graph/scene/AppMode.h"
#include "graph/canvas/OSGCanvas.h"

#include <gtest/gtest.h>

#include <wx/fileconf.h>

#include <filesystem>
#include <regex>
#include <string>

using namespace gui::test;
using app::test::readFile;
using app::test::scratchFolder;
namespace fs = std::filesystem;

namespace
{
using F = CMainFrame;

struct SKeys
{
    wxString path, ext;
    bool operator==(const SKeys& o) const { return path == o.path && ext == o.ext; }
};

SKeys storedKeys()
{
    app::CConfigFile config(app::userConfigPath());
    return {config->Read("Screenshot/Path", "<none>"), config->Read("Screenshot/Ext", "<none>")};
}

void storeKeys(const wxString& path, const wxString& ext, const wxString& prefix)
{
    app::CConfigFile config(app::userConfigPath());
    config->Write("Screenshot/Path", path);
    config->Write("Screenshot/Ext", ext);
    config->Write("Screenshot/Prefix", prefix);
    config->Write("Screenshot/Width", "200");
    config->Flush();
}

//! The format of an image file by its first bytes.
std::string formatOf(const std::string& path)
{
    const std::string bytes = readFile(path);
    if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return "png";
    if (bytes.compare(0, 2, "BM") == 0) return "bmp";
    return bytes.empty() ? "none" : "other";
}

int filesIn(const std::string& folder)
{
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder)) n += e.is_regular_file();
    return n;
}

class ScreenshotCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scene::CAppMode::getInstance()->resetMode();
        frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, "Ostrada under test");
        ASSERT_TRUE(showAndWait(frame));
        wxCommandEvent show(wxEVT_MENU, F::ID_SHOW_AXIAL_VIEW);
        frame->ProcessWindowEvent(show);
        axial = frame->getViewCanvas(1);
        ASSERT_TRUE(pumpUntil([this] { return axial->IsShownOnScreen(); }));
    }
    void TearDown() override { destroyAndPump(frame); }

    //! Gives the axial view the keyboard focus and runs the command as the menu sends it.
    void makeScreenshot()
    {
        axial->SetFocus();
        ASSERT_TRUE(pumpUntil([this] { return axial->HasFocus(); }));
        wxCommandEvent event(wxEVT_MENU, F::ID_MAKE_SCREENSHOT);
        frame->ProcessWindowEvent(event);
    }

    CMainFrame* frame = nullptr;
    OSGwxCanvas* axial = nullptr;
};
}  // namespace

TEST_F(ScreenshotCommandTest, TypedNamesAndFiltersGiveTheFormatAndAreRemembered)
{
    const std::string start = scratchFolder("shots_start");
    const std::string folder = scratchFolder("shots");
    const wxString target = wxString::FromUTF8(folder);
    storeKeys(wxString::FromUTF8(start), "bmp", "view");

    struct SCase
    {
        const char* typed;
        int filter;  //!< -1: the proposed one
        const char* file;
        const char* format;
        // What the chooser proposes this time: the folder and extension of the last.
        const char* proposedExtension;
        int proposedFilter;
    };
    const SCase cases[] = {
        // A known extension typed under the BMP filter chooses PNG.
        {"shot1.png", -1, "shot1.png", "png", "bmp", 0},
        // No extension: the proposed filter (now PNG, the last one's) gives it.
        {"shot2", -1, "shot2.png", "png", "png", 1},
        {"shot3", 0, "shot3.bmp", "bmp", "png", 1},
        {"shot4.bmp", 1, "shot4.bmp", "bmp", "bmp", 0},
    };
    wxString proposedFolder = wxString::FromUTF8(start);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.typed);
        CPromptAnswers answers;
        answers.push({0, target + "/" + c.typed, c.filter});
        makeScreenshot();
        ASSERT_EQ(answers.prompts().size(), 1u);
        const gui::SPrompt& prompt = answers.prompts()[0];
        EXPECT_EQ(prompt.kind, gui::SPrompt::FILE_SAVE);
        EXPECT_EQ(prompt.caption, proposedFolder);
        EXPECT_TRUE(std::regex_match(prompt.name.utf8_string(),
                                     std::regex(R"(view\d{4}_\d{2}_\d{2}_\d{2}_\d{2}_\d{2})")))
            << prompt.name;
        EXPECT_EQ(prompt.extension, c.proposedExtension);
        EXPECT_EQ(prompt.filter, c.proposedFilter);

        EXPECT_EQ(formatOf(folder + "/" + c.file), c.format);
        EXPECT_EQ(filesIn(folder), int(&c - cases) + 1);
        EXPECT_EQ(storedKeys(), (SKeys{target, fs::path(c.file).extension().string().substr(1)}));
        proposedFolder = target;
    }
}

TEST_F(ScreenshotCommandTest, CancelWritesNeitherTheFileNorTheSettings)
{
    const std::string folder = scratchFolder("shots_cancel");
    storeKeys(wxString::FromUTF8(folder), "png", "cap");
    const SKeys before = storedKeys();
    CPromptAnswers answers;
    answers.pushPath("");
    makeScreenshot();
    ASSERT_EQ(answers.prompts().size(), 1u);
    EXPECT_EQ(answers.prompts()[0].extension, "png");
    EXPECT_TRUE(answers.messages().empty());
    EXPECT_EQ(storedKeys(), before);
    EXPECT_EQ(filesIn(folder), 0);
}
