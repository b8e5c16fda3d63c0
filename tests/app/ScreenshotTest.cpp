// Screenshots of a canvas: the written file holds the view's own pixels at the asked
// size, and a refused or failed write leaves an existing file as it was.
#include "AppTest.h"
#include "GuiTest.h"
#include "CanvasPixels.h"
#include "graph/scene/SceneTestSupport.h"

#include "app/MainFrame.h"
#include "app/Screenshot.h"

#include <gtest/gtest.h>

#include <osgDB/ReadFile>

#include <wx/frame.h>

#include <filesystem>

using namespace gui::test;
namespace fs = std::filesystem;

namespace
{
// Fixture: a 320 x 240 canvas in a plain frame, showing a red rectangle on a blue background, so
// tests can check written pixels against known colours.
class ScreenshotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "Screenshot", wxDefaultPosition, wxSize(400, 300));
        canvas = new OSGwxCanvas(frame, wxID_ANY, wxDefaultPosition, wxSize(320, 240));
        // The frame's client area is sized to the canvas, so the canvas keeps a 320 x 240 aspect
        // when laid out.
        frame->SetClientSize(320, 240);
        ASSERT_TRUE(showAndWait(frame));
        canvas->setBackgroundColour(osg::Vec4(0, 0, 1, 1));
        canvas->setScene(
            scene::test::makeFacingRectangle(-1, -1, 1, 1, 0, osg::Vec4(1, 0, 0, 1)).get());
        // One valid grabbed frame proves the canvas renders before any test asks for a screenshot.
        ASSERT_TRUE(grabFrame(canvas).valid());
    }
    void TearDown() override { destroyAndPump(frame); }

    wxFrame* frame = nullptr;
    OSGwxCanvas* canvas = nullptr;
};

TEST_F(ScreenshotTest, FileHoldsTheViewAtTheAskedWidth)
{
    const std::string folder = app::test::scratchFolder("shots");
    for (const char* ext : {"png", "bmp"})
    {
        SCOPED_TRACE(ext);
        const std::string path = folder + "/view." + ext;
        ASSERT_TRUE(app::saveScreenshot(*canvas, 640, path));
        osg::ref_ptr<osg::Image> written = osgDB::readImageFile(path);
        ASSERT_TRUE(written.valid());
        const wxSize client = canvas->GetClientSize();
        EXPECT_EQ(written->s(), 640);
        // The height follows the client aspect: a 320 x 240 client at width 640 gives 640 * 240 /
        // 320 = 480.
        EXPECT_EQ(written->t(), 640 * client.y / client.x);

        osg::ref_ptr<osg::Image> own = new osg::Image;
        // The canvas's own render at the same width is the reference; every seventh pixel in both
        // directions must match exactly.
        ASSERT_TRUE(canvas->renderToImage(own.get(), 640, true));
        ASSERT_EQ(own->t(), written->t());
        int differing = 0;
        for (int y = 0; y < own->t(); y += 7)
            for (int x = 0; x < own->s(); x += 7)
            {
                const SRgb a = pixelAt(own.get(), x, y), b = pixelAt(written.get(), x, y);
                if (a.r != b.r || a.g != b.g || a.b != b.b) ++differing;
            }
        EXPECT_EQ(differing, 0);
        // Column 320 is the middle of a 640-wide image, inside the red rectangle; pixel (2, 2) is
        // a corner showing the blue background.
        EXPECT_TRUE(isColour(pixelAt(written.get(), 320, written->t() / 2), 255, 0, 0, 0));
        EXPECT_TRUE(isColour(pixelAt(written.get(), 2, 2), 0, 0, 255, 0));
    }
}

TEST_F(ScreenshotTest, SizesAreReadSafelyAndClamped)
{
    struct SCase
    {
        const char* text;
        int size;
    };
    // Zero, negative, non-numeric and empty text fall back to 1024; a valid 800 is kept; 99999
    // clamps to 4096.
    for (const SCase& c : {SCase{"0", 1024}, SCase{"-5", 1024}, SCase{"abc", 1024},
                           SCase{"800", 800}, SCase{"", 1024}, SCase{"99999", 4096}})
        EXPECT_EQ(app::screenshotSize(c.text), c.size) << c.text;

    const std::string path = app::test::scratchFolder("big") + "/big.png";
    // An oversized width still succeeds, but both sides of the written image stay within the
    // maximum.
    ASSERT_TRUE(app::saveScreenshot(*canvas, 100000, path));
    osg::ref_ptr<osg::Image> written = osgDB::readImageFile(path);
    ASSERT_TRUE(written.valid());
    EXPECT_LE(written->s(), app::MAX_SCREENSHOT_SIZE);
    EXPECT_LE(written->t(), app::MAX_SCREENSHOT_SIZE);
}

TEST_F(ScreenshotTest, RefusedOrFailedWritesKeepTheExistingFile)
{
    const std::string folder = app::test::scratchFolder("keep");
    struct SCase
    {
        const char* name;
        std::string path;
        bool hideCanvas;
    };
    // Three refusals: an extension with no writer, no extension at all, and a canvas hidden from
    // the screen.
    const std::vector<SCase> cases = {
        {"unknown format", folder + "/keep.gif", false},
        {"no extension", folder + "/keep", false},
        {"view not on screen", folder + "/keep.png", true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case first writes known contents; the failed save must leave them unchanged.
        app::test::writeFile(c.path, "precious");
        if (c.hideCanvas) canvas->Hide();
        EXPECT_FALSE(app::saveScreenshot(*canvas, 320, c.path));
        // Shown again in every case, so the next case starts with a visible canvas.
        canvas->Show();
        EXPECT_EQ(app::test::readFile(c.path), "precious");
        // Nothing half-written is left beside it.
        int files = 0;
        for (const auto& entry : fs::directory_iterator(folder)) files += entry.is_regular_file();
        // The index of the case plus one: only the files written by the cases so far exist, for
        // example three after the third case.
        EXPECT_EQ(files, int(&c - &cases[0]) + 1);
    }
    // A save into a missing folder fails without creating that folder.
    EXPECT_FALSE(app::saveScreenshot(*canvas, 320, folder + "/missing/shot.png"));
    EXPECT_FALSE(fs::exists(folder + "/missing"));
}

TEST_F(ScreenshotTest, MenuCommandWithoutAFocusedViewAsksNothing)
{
    // A separate main frame with no view focused: the screenshot command must return without
    // prompting.
    auto* main = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, "Ostrada under test");
    ASSERT_TRUE(showAndWait(main));
    CPromptAnswers answers;
    wxCommandEvent event(wxEVT_MENU, CMainFrame::ID_MAKE_SCREENSHOT);
    main->ProcessWindowEvent(event);
    EXPECT_TRUE(answers.prompts().empty());
    destroyAndPump(main);
}

}  // namespace
