#pragma once

// What the benchmarks that drive the program's main frame share: the application started
// as the program starts it but without its main loop, the frame over the whole display,
// the event pump and the wait for the views' frames.

#include "app/MainFrame.h"
#include "app/StartUp.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"
#include "graph/canvas/OSGCanvas.h"
#include "graph/canvas/XThreads.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/gdicmn.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace bench
{
class CMainFrameBenchApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};

//! Runs the program's pending events, idle handlers and timers for about ms milliseconds.
inline void pumpEvents(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do
    {
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < end);
}

//! The main frame of one benchmark run; the application ends with it.
class CMainFrameRun
{
public:
    //! Starts the application and shows the frame; false (with the reason on the standard
    //! error) without a display or when the toolkit does not start. The per-user settings
    //! go to a private folder named after tempPrefix unless OSTRADA_USER_DATA_DIR is set.
    bool start(char** argv, const char* tempPrefix)
    {
        if (!std::getenv("DISPLAY"))
        {
            std::cerr << "no display: run under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1\n";
            return false;
        }
        std::string userDir = std::string("/tmp/") + tempPrefix + "-XXXXXX";
        if (!std::getenv("OSTRADA_USER_DATA_DIR") && mkdtemp(userDir.data()))
            setenv("OSTRADA_USER_DATA_DIR", userDir.c_str(), 1);
        // An assertion box would wait for a person that no benchmark run has.
        wxSetAssertHandler(
            [](const wxString& file, int line, const wxString&, const wxString& cond,
               const wxString&)
            { std::cerr << "wx assertion " << file << ":" << line << " " << cond << "\n"; });
        // As the program starts: Xlib shared by the views' draw threads, GLX through X11.
        scene::initXThreads();
        setenv("GDK_BACKEND", "x11", 0);
        int wxArgc = 1;
        if (!wxEntryStart(wxArgc, argv) || !wxTheApp->CallOnInit()) return false;
        m_started = true;
        // As in the program, an event loop is active while the windows live: without one
        // the progress dialog runs a loop of its own.
        m_loop = std::make_unique<wxGUIEventLoop>();
        m_activate = std::make_unique<wxEventLoopActivator>(m_loop.get());
        app::registerImageHandlers();
        data::CDataStorage::getInstance()->setFactory(data::CStorableFactory::getInstance());
        m_frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, app::productTitle(),
                                 wxPoint(0, 0), wxGetDisplaySize());
        m_frame->Show();
        return true;
    }

    ~CMainFrameRun()
    {
        if (!m_started) return;
        if (m_frame) m_frame->Destroy();
        wxTheApp->Yield(true);
        m_activate.reset();
        m_loop.reset();
        wxTheApp->OnExit();
        wxEntryCleanup();
    }

    CMainFrame* frame() const { return m_frame; }

    //! The frames drawn so far by each view.
    std::vector<unsigned> frameCounts() const
    {
        std::vector<unsigned> counts;
        for (int view = 0; view < CMainFrame::VIEW_COUNT; ++view)
        {
            OSGwxCanvas* canvas = m_frame->getViewCanvas(view);
            counts.push_back(canvas ? canvas->getFrameCount() : 0);
        }
        return counts;
    }

    //! Pumps events until every view on screen has drawn a frame since counts were taken,
    //! by the frame's own redraw tick; false after seconds.
    bool waitForFrames(const std::vector<unsigned>& counts, int seconds) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end)
        {
            bool all = true;
            for (int view = 0; view < CMainFrame::VIEW_COUNT; ++view)
            {
                OSGwxCanvas* canvas = m_frame->getViewCanvas(view);
                if (canvas && canvas->IsShownOnScreen() && canvas->getFrameCount() <= counts[view])
                    all = false;
            }
            if (all) return true;
            pumpEvents(1);
        }
        return false;
    }

private:
    bool m_started = false;
    std::unique_ptr<wxGUIEventLoop> m_loop;
    std::unique_ptr<wxEventLoopActivator> m_activate;
    CMainFrame* m_frame = nullptr;
};

}  // namespace bench
