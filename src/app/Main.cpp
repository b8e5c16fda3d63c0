// The program's entry point: the window library's standard entry with the application
// object of app/MainApp.h.
#include "app/MainApp.h"
#include "graph/canvas/XThreads.h"

#include <wx/app.h>
#include <wx/log.h>

#include <cstdlib>

wxIMPLEMENT_APP_NO_MAIN(CMainApp);

int main(int argc, char** argv)
{
    // Before anything opens the display: the views' draw threads share Xlib.
    scene::initXThreads();
    // The library's consistency checks are never reported to the user.
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);
    // The views draw through GLX, which needs X11 (or XWayland).
    setenv("GDK_BACKEND", "x11", 0);
    // No argument is read: the library sees the program's name only.
    int count = argc > 0 ? 1 : 0;
    char* arguments[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    return wxEntry(count, arguments);
}
