// Help > About on the real main frame: what the box says, and the toolkit's own box
// on the screen, which must not hold up the program's loop.
#include "AppTest.h"
#include "GuiTest.h"

#include "app/MainFrame.h"
#include "app/ProductInfo.h"
#include "app/StartUp.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/uiaction.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <set>
#include <string>

using namespace gui::test;

namespace
{
class AboutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, "Ostrada under test");
        ASSERT_TRUE(showAndWait(frame));
    }
    void TearDown() override
    {
        if (frame) destroyAndPump(frame);
        frame = nullptr;
    }
    //! Help > About as the menu sends it.
    void about()
    {
        wxCommandEvent event(wxEVT_MENU, CMainFrame::ID_ABOUT);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
    }

    CMainFrame* frame = nullptr;
};

//! A mapped top-level X window whose title is `title`, or 0.
Window findShownWindow(Display* display, const std::string& title)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    for (unsigned i = 0; i < count && !found; ++i)
    {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable) continue;
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name)
        {
            if (title == name) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

struct SWindowPixels
{
    int x = 0, y = 0, width = 0, height = 0;
    size_t colours = 0;  //!< distinct colours
    double dark = 0;     //!< share of dark pixels (text, the icon's outline)
};

SWindowPixels pixelsOf(Display* display, Window window)
{
    SWindowPixels p;
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a)) return p;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &p.x, &p.y, &child);
    p.width = a.width;
    p.height = a.height;
    XImage* image = XGetImage(display, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return p;
    std::set<unsigned long> colours;
    size_t dark = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
        {
            const unsigned long c = XGetPixel(image, x, y);
            colours.insert(c);
            const int r = (c >> 16) & 0xff, g = (c >> 8) & 0xff, b = c & 0xff;
            if (r + g + b < 200) ++dark;
        }
    XDestroyImage(image);
    p.colours = colours.size();
    p.dark = double(dark) / (double(a.width) * a.height);
    return p;
}

TEST_F(AboutTest, TellsNameVersionDescriptionNoticeAndShowsTheIcon)
{
    CPromptAnswers answers;
    about();
    ASSERT_EQ(answers.prompts().size(), 1u);
    const gui::SPrompt& prompt = answers.prompts()[0];
    EXPECT_EQ(prompt.kind, gui::SPrompt::ABOUT);
    const wxAboutDialogInfo& info = prompt.about;
    const app::CProductInfo& product = app::CProductInfo::getInstance();
    EXPECT_EQ(info.GetName(), "Ostrada");
    EXPECT_EQ(info.GetName().utf8_string(), product.name);
    EXPECT_EQ(info.GetVersion(), "1.3");
    EXPECT_EQ(info.GetVersion(), wxString::Format("%d.%d", product.major, product.minor));
    EXPECT_EQ(info.GetDescription(), "Navigation and implants planning software for dentistry.");
    EXPECT_TRUE(info.HasCopyright());
    EXPECT_TRUE(info.GetCopyright().Contains("Ostrada")) << info.GetCopyright();
    EXPECT_TRUE(info.HasWebSite());
    EXPECT_TRUE(info.GetWebSiteURL().StartsWith("https://")) << info.GetWebSiteURL();
    // The program's own icon at the size of its picture.
    ASSERT_TRUE(info.HasIcon());
    const wxIcon frameIcon = CMainFrame::iconResource("icons/quellon.png");
    ASSERT_TRUE(frameIcon.IsOk());
    EXPECT_EQ(info.GetIcon().GetSize(), frameIcon.GetSize());
    EXPECT_GE(info.GetIcon().GetWidth(), 32);
}

//! The toolkit's own box (no prompt handler): shown beside the running program,
//! drawn, and closed by Escape. Ends the process: 0 when every check held.
[[noreturn]] void checkTheToolkitsBox(CMainFrame* frame)
{
    const auto about = [frame]
    {
        wxCommandEvent event(wxEVT_MENU, CMainFrame::ID_ABOUT);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
    };

    Display* display = XOpenDisplay(nullptr);
    if (!display) std::_Exit(2);
    const std::string title = "About Ostrada";
    EXPECT_EQ(findShownWindow(display, title), 0u);
    // Where the pointer was: without a window manager the focus follows it, and the
    // tests after this one expect it there.
    Window root = 0, child = 0;
    int pointerX = 0, pointerY = 0, winX = 0, winY = 0;
    unsigned buttons = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &pointerX, &pointerY, &winX,
                  &winY, &buttons);

    // No prompt handler: the real box. The call returns while the box stays up.
    about();
    Window box = 0;
    if (!pumpUntil([&] { return (box = findShownWindow(display, title)) != 0; }, 10000))
        std::_Exit(3);
    // The program's loop goes on under the open box: the frame still handles its events.
    bool handled = false;
    wxTheApp->CallAfter([&] { handled = true; });
    EXPECT_TRUE(pumpUntil([&] { return handled; }, 5000));

    // A drawn box: text and the icon in many shades, not an empty window.
    SWindowPixels pixels;
    pumpUntil(
        [&]
        {
            pixels = pixelsOf(display, box);
            return pixels.colours > 40 && pixels.dark > 0.005;
        },
        5000);
    saveScreenshot("about-box");
    EXPECT_GT(pixels.width, 150);
    EXPECT_GT(pixels.height, 150);
    EXPECT_GT(pixels.colours, 40u);
    EXPECT_GT(pixels.dark, 0.005);

    // Escape in the box closes it, as it does for a person. No window manager runs to
    // give the box the keyboard: the test hands it over as one would.
    XSetInputFocus(display, box, RevertToPointerRoot, CurrentTime);
    XFlush(display);
    pumpFor(100);
    wxUIActionSimulator sim;
    sim.Char(WXK_ESCAPE);
    EXPECT_TRUE(pumpUntil([&] { return findShownWindow(display, title) == 0; }, 5000));
    sim.MouseMove(pointerX, pointerY);
    // Back to the server's own focus, which follows the pointer, as the tests after
    // this one find it without a window manager.
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XCloseDisplay(display);
    pumpFor(100);
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST_F(AboutTest, TheToolkitsBoxShowsBesideTheRunningProgramAndClosesWithEscape)
{
    // In a process of its own: the toolkit keeps focus state of the closed box that
    // the frames of later tests in this process would inherit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(checkTheToolkitsBox(frame), ::testing::ExitedWithCode(0), "");
}

}  // namespace
