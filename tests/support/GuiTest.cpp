/*
 * Drives the wx event queue by hand for GUI tests. pumpUntil and pumpFor yield and process pending
 * events in 2 ms steps, and showAndWait and destroyAndPump build on them to wait for a window to
 * map or to leave the top-level list. The program arguments live in a function-local static vector
 * that setProgramArguments fills and programArguments reads. CPromptAnswers installs its answer
 * method as the prompt handler in its constructor and clears the handler in its destructor.
 * saveScreenshot grabs the root window with ImageMagick's import, or reads it pixel by pixel
 * through Xlib when that command fails.
 */
#include "GuiTest.h"

#include "gui/dialogs/Resources.h"

#include <wx/app.h>
#include <wx/image.h>
#include <wx/defs.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace gui::test
{
bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done())
    {
        // Once the deadline has passed, done is asked once more, so a condition that turned true
        // during the last sleep still counts as success.
        if (std::chrono::steady_clock::now() > end) return done();
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void pumpFor(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
    {
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool showAndWait(wxTopLevelWindow* window, int timeoutMs)
{
    window->Show();
    window->Raise();
    const bool shown = pumpUntil([window] { return window->IsShownOnScreen(); }, timeoutMs);
    // The first size and paint events follow the mapping; let them run.
    pumpFor(50);
    return shown;
}

void destroyAndPump(wxTopLevelWindow* window)
{
    if (!window) return;
    window->Destroy();
    // Destroy only schedules deletion, and the window leaves wxTopLevelWindows when that pending
    // delete runs, so the removal is waited for, up to 2 seconds.
    pumpUntil([window] { return !wxTopLevelWindows.Find(window); }, 2000);
    pumpFor(20);
}

namespace
{
std::vector<std::string>& arguments()
{
    static std::vector<std::string> list;
    return list;
}
}  // namespace

const std::vector<std::string>& programArguments() { return arguments(); }

void setProgramArguments(int argc, char** argv)
{
    // The first entry, the program name, is skipped. With argc 0 the range is empty and so is the
    // list.
    arguments().assign(argv + (argc > 0 ? 1 : 0), argv + argc);
}

CPromptAnswers::CPromptAnswers()
{
    setPromptHandler([this](const SPrompt& p) { return answer(p); });
}

CPromptAnswers::~CPromptAnswers() { setPromptHandler({}); }

std::vector<wxString> CPromptAnswers::messages() const
{
    std::vector<wxString> texts;
    for (const SPrompt& p : m_prompts)
        if (p.kind == SPrompt::MESSAGE) texts.push_back(p.message);
    return texts;
}

SAnswer CPromptAnswers::answer(const SPrompt& prompt)
{
    // Every prompt is recorded, including those answered from the queue.
    m_prompts.push_back(prompt);
    if (!m_answers.empty())
    {
        SAnswer a = m_answers.front();
        m_answers.pop_front();
        return a;
    }
    if (prompt.kind != SPrompt::MESSAGE) return {};
    // Cancel is checked before No, so a Yes/No/Cancel box gets Cancel and a plain Yes/No box gets
    // No.
    if (prompt.style & wxCANCEL) return {wxCANCEL, {}};
    if (prompt.style & wxYES_NO) return {wxNO, {}};
    return {wxOK, {}};
}

void saveScreenshot(const std::string& name)
{
    const char* dir = std::getenv("OSTRADA_SCREENSHOT_DIR");
    // Without the variable nothing is captured, and the 200 ms pump is skipped too.
    if (!dir || !*dir) return;
    pumpFor(200);
    const std::string path = std::string(dir) + "/" + name + ".png";
    const std::string command = "import -window root '" + path + "' 2>/dev/null";
    if (std::system(command.c_str()) == 0) return;
    // Without ImageMagick the screen is read straight from the X server.
    gui::ensureImageHandlers();
    bool saved = false;
    if (Display* display = XOpenDisplay(nullptr))
    {
        const Window root = DefaultRootWindow(display);
        XWindowAttributes attributes;
        XGetWindowAttributes(display, root, &attributes);
        if (XImage* image = XGetImage(display, root, 0, 0, attributes.width, attributes.height,
                                      AllPlanes, ZPixmap))
        {
            wxImage shot(attributes.width, attributes.height);
            for (int y = 0; y < attributes.height; ++y)
                for (int x = 0; x < attributes.width; ++x)
                {
                    const unsigned long pixel = XGetPixel(image, x, y);
                    // Red, green and blue come from bits 16 to 23, 8 to 15 and 0 to 7 of the pixel
                    // value; for example, 0x336699 gives 0x33, 0x66 and 0x99.
                    shot.SetRGB(x, y, (pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff);
                }
            XDestroyImage(image);
            saved = shot.SaveFile(path, wxBITMAP_TYPE_PNG);
        }
        XCloseDisplay(display);
    }
    if (!saved) std::fprintf(stderr, "screenshot %s failed\n", name.c_str());
}

}  // namespace gui::test
