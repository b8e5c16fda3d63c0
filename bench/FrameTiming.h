#pragma once

// Timing helpers of the benchmarks that draw real canvases under Xvfb: pumping the
// wx event loop, drawing a set of canvases once each, and the statistics printed.

#include "graph/osg/OSGCanvas.h"

#include <wx/app.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace bench
{
using Clock = std::chrono::steady_clock;

inline double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

//! Starts wx on the X display (the program's app object must be declared with
//! wxIMPLEMENT_APP_NO_MAIN); false after saying why.
inline bool startGui(char** argv)
{
    if (!std::getenv("DISPLAY"))
    {
        std::cerr << "no display: run under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1\n";
        return false;
    }
    setenv("GDK_BACKEND", "x11", 0);
    int wxArgc = 1;
    return wxEntryStart(wxArgc, argv) && wxTheApp->CallOnInit();
}

//! Runs the wx event loop for a while.
inline void pump(int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end)
    {
        while (wxTheApp->Pending()) wxTheApp->Dispatch();
        wxTheApp->ProcessIdle();
    }
}

//! One frame of every canvas, drawn now (update, cull, draw and swap).
inline void drawFrames(const std::vector<OSGwxCanvas*>& canvases)
{
    for (OSGwxCanvas* c : canvases)
    {
        c->requestRedraw();
        for (int i = 0; i < 100 && !c->redrawIfRequested(); ++i) pump(5);
    }
}

inline double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline double minimum(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}
}  // namespace bench
