// main() of every test executable that opens windows: wx is started without running
// its event loop, so tests drive events themselves (see GuiTest.h).
#include "GuiTest.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

// Last: Xlib's macros clash with the headers above.
#include <X11/Xlib.h>

namespace
{
class CTestApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};

void logAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
               const wxString& msg)
{
    // A wx assertion box would wait forever under Xvfb.
    std::fprintf(
        stderr, "wx assertion %s:%d %s: %s %s\n", static_cast<const char*>(file.utf8_str()), line,
        static_cast<const char*>(func.utf8_str()), static_cast<const char*>(cond.utf8_str()),
        static_cast<const char*>(msg.utf8_str()));
}
}  // namespace

wxIMPLEMENT_APP_NO_MAIN(CTestApp);

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    gui::test::setProgramArguments(argc, argv);
    if (!std::getenv("DISPLAY"))
    {
        // In CI a missing X server is a failure, never a skip.
        std::fprintf(stderr, "No display: run the GUI tests under xvfb-run (ctest does).\n");
        return 1;
    }
    setenv("GDK_BACKEND", "x11", 0);
    // Mesa's GLX library is unloaded at exit while its own data still holds blocks it
    // allocated; LeakSanitizer then finds them held by no loaded module. Kept loaded, they
    // are seen held, as they are.
    dlopen("libGLX_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
    // Before the toolkit opens the display, so viewers may draw on their own threads.
    XInitThreads();
    wxSetAssertHandler(&logAssert);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
    {
        std::fprintf(stderr, "wxWidgets did not start\n");
        return 1;
    }
    int rc = 0;
    {
        // As in the program, an event loop is active while windows live: without one, a
        // progress dialog makes its own and deletes it from inside a yield that still
        // runs on it.
        wxGUIEventLoop loop;
        wxEventLoopActivator activate(&loop);
        rc = RUN_ALL_TESTS();
    }
    std::fflush(stdout);
    wxTheApp->OnExit();
    wxEntryCleanup();
    return rc;
}
