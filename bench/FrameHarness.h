#pragma once

// What the benchmarks that draw the views in real windows share: a bare wx
// application started without its main loop, the event pump, a frame of each
// canvas, the median of the timings and the python peer run from the same
// process.

#include "Statistics.h"

#include "PeerScript.h"
#include "data/document/Examination.h"
#include "data/document/GlobalSignals.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/volume/DensityData.h"
#include "graph/canvas/OSGCanvas.h"
#include "graph/canvas/Ortho2DCanvas.h"

#include "RawVolume.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/sizer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace bench
{
using Clock = std::chrono::steady_clock;

class CBenchApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};

inline double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

//! The times of the steps of a drag, each in its phases: the write of the new
//! place, the cut with its colours, the frames of the views; and the whole step.
struct SStepTimes
{
    std::vector<double> write, cut, frames, total;
    void add(Clock::time_point t0, Clock::time_point t1, Clock::time_point t2, Clock::time_point t3)
    {
        write.push_back(seconds(t0, t1));
        cut.push_back(seconds(t1, t2));
        frames.push_back(seconds(t2, t3));
        total.push_back(seconds(t0, t3));
    }
};

//! Runs the program's pending events and idle handlers for about ms milliseconds.
inline void pump(int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end)
    {
        while (wxTheApp->Pending()) wxTheApp->Dispatch();
        wxTheApp->ProcessIdle();
    }
}

//! One frame of each canvas, as the redraw tick draws it.
inline void drawAll(const std::vector<OSGwxCanvas*>& canvases)
{
    for (OSGwxCanvas* c : canvases)
    {
        c->requestRedraw();
        for (int i = 0; i < 100 && !c->redrawIfRequested(); ++i) pump(5);
    }
}

//! Shows a frame with a row of count canvases of 400 x 400, the first count2d of
//! them slice canvases, and waits until they are on screen.
inline wxFrame* openCanvasRow(const char* title, int count, int count2d,
                              std::vector<OSGwxCanvas*>& canvases)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, title, wxPoint(0, 0));
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    frame->SetSizer(sizer);
    for (int i = 0; i < count; ++i)
    {
        OSGwxCanvas* c =
            i < count2d
                ? new OSGwxOrtho2DCanvas(frame, wxID_ANY, wxDefaultPosition, wxSize(400, 400))
                : new OSGwxCanvas(frame, wxID_ANY, wxDefaultPosition, wxSize(400, 400));
        c->SetMinSize(wxSize(400, 400));
        sizer->Add(c);
        canvases.push_back(c);
    }
    sizer->Fit(frame);
    frame->Show();
    pump(500);
    return frame;
}

//! Starts wx on the X display (the application made by wxIMPLEMENT_APP_NO_MAIN);
//! false after saying why.
inline bool startWx(char** argv)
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

inline void stopWx()
{
    wxTheApp->OnExit();
    wxEntryCleanup();
}

//! Reads "VOLUME.raw [NX NY NZ]" into the patient volume of the storage with its
//! margin, as the import leaves it, and lets the examination and the density
//! window follow; the examination lives as long as the returned pointer.
inline std::unique_ptr<data::CExtendedExamination> loadPatientVolume(int argc, char** argv,
                                                                     std::string& path, int& nx,
                                                                     int& ny, int& nz, double dx,
                                                                     double dy, double dz)
{
    std::unique_ptr<tvk::img::CDensityVolume> raw;
    if (!loadRawVolumeArgs(argc, argv, path, nx, ny, nz, raw)) return nullptr;
    auto exam = std::make_unique<data::CExtendedExamination>();
    SetActiveDataSetSignal::getInstance()->invoke(data::Storage::PatientData);
    data::CDataStorage* storage = data::CDataStorage::getInstance();
    {
        data::CObjectPtr<data::CDensityData> volume(
            storage->getEntry(data::Storage::PatientData, data::ENTRY_READ));
        volume->resize(nx, ny, nz, 3);
        volume->setVoxel(dx, dy, dz);
        if (!readRawVoxels(path, *volume)) return nullptr;
        volume->mirrorMargin();
        volume->setPatientData(true);
        storage->invalidate(volume.getEntry(), 0);
    }
    exam->densityDataChanged(data::Storage::PatientData);
    SetDensityWindowSignal::getInstance()->invoke(400, 2000);
    return exam;
}

//! Runs peers/<script> with the arguments and reads the "name seconds" line it
//! prints; -1 where the peer could not run (no python3-vtk9). OSTRADA_PYTHON names
//! the interpreter (default /usr/bin/python3).
inline double runPeer(const std::string& script, const std::string& args)
{
    const char* python = std::getenv("OSTRADA_PYTHON");
    const std::string command = std::string(python && *python ? python : "/usr/bin/python3") + " " +
                                peerScript(script) + " " + args;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char name[64];
    double s = -1;
    if (std::fscanf(p, "%63s %lf", name, &s) != 2) s = -1;
    return pclose(p) == 0 ? s : -1;
}

}  // namespace bench
