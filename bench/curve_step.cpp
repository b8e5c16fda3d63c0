// Sliding the normal slice along the dental curve by one step, end to end, as a
// drag does it in the program: the curve position written (entry 1002, flag 32),
// the normal slice cut and coloured (its pending update), then one frame of each
// dental view: the normal-slice view, the panoramic view and the 3D scene with the
// normal slice standing on the curve. Beside it the peer from the same run: VTK's
// vtkImageReslice of a vertical oblique plane of the same size with linear
// interpolation and vtkImageMapToWindowLevelColors (cut and colours only).
//
// Usage: bench_curve_step [benchmark flags] VOLUME.raw [NX NY NZ]
//   Raw little-endian int16, x fastest; default 512 x 512 x 432 of 0.48 x 0.48 x
//   0.375 mm (tools/make_head_series.py --cbct --raw). Run under
//   xvfb-run with LIBGL_ALWAYS_SOFTWARE=1. OSTRADA_PYTHON names the interpreter
//   with python3-vtk9 (default /usr/bin/python3).

#include "data/DensityData.h"
#include "data/DentalCurve.h"
#include "data/Examination.h"
#include "data/GlobalSignals.h"
#include "data/NormalSlice.h"
#include "data/ObjectPtr.h"
#include "data/Storage.h"
#include "graph/osg/CurvedScene.h"
#include "graph/osg/Normal3DSlice.h"
#include "graph/osg/NormalScene.h"
#include "graph/osg/Ortho2DCanvas.h"
#include "graph/osg/Scenes.h"

#include "RawVolume.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

class CBenchApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};

int g_nx = 512, g_ny = 512, g_nz = 432;
double g_dx = 0.48, g_dy = 0.48, g_dz = 0.375;
std::string g_path;
std::unique_ptr<data::CExtendedExamination> g_exam;
wxFrame* g_frame = nullptr;
std::vector<OSGwxCanvas*> g_canvases;
std::vector<osg::ref_ptr<scene::CSceneBase>> g_scenes;
std::vector<double> g_signal, g_cut, g_frames, g_total;
int g_sliceW = 0, g_sliceH = 0;
float g_sliceSx = 1, g_sliceSz = 1;

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

void pump(int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end)
    {
        while (wxTheApp->Pending()) wxTheApp->Dispatch();
        wxTheApp->ProcessIdle();
    }
}

void drawAll()
{
    for (OSGwxCanvas* c : g_canvases)
    {
        c->requestRedraw();
        for (int i = 0; i < 100 && !c->redrawIfRequested(); ++i) pump(5);
    }
}

bool setUp(int argc, char** argv)
{
    std::unique_ptr<tvk::img::CDensityVolume> raw;
    if (!loadRawVolumeArgs(argc, argv, g_path, g_nx, g_ny, g_nz, raw)) return false;
    g_exam = std::make_unique<data::CExtendedExamination>();
    SetActiveDataSetSignal::getInstance()->invoke(data::Storage::PatientData);
    data::CDataStorage* storage = data::CDataStorage::getInstance();
    {
        data::CObjectPtr<data::CDensityData> volume(
            storage->getEntry(data::Storage::PatientData, data::ENTRY_READ));
        volume->resize(g_nx, g_ny, g_nz, 3);
        volume->setVoxel(g_dx, g_dy, g_dz);
        if (!readRawVoxels(g_path, *volume)) return false;
        volume->mirrorMargin();
        volume->setPatientData(true);
        storage->invalidate(volume.getEntry(), 0);
    }
    g_exam->densityDataChanged(data::Storage::PatientData);
    SetDensityWindowSignal::getInstance()->invoke(400, 2000);

    g_frame = new wxFrame(nullptr, wxID_ANY, "curve step", wxPoint(0, 0));
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    g_frame->SetSizer(sizer);
    for (int i = 0; i < 3; ++i)
    {
        OSGwxCanvas* c =
            i < 2 ? new OSGwxOrtho2DCanvas(g_frame, wxID_ANY, wxDefaultPosition, wxSize(400, 400))
                  : new OSGwxCanvas(g_frame, wxID_ANY, wxDefaultPosition, wxSize(400, 400));
        c->SetMinSize(wxSize(400, 400));
        sizer->Add(c);
        g_canvases.push_back(c);
    }
    sizer->Fit(g_frame);
    g_frame->Show();
    pump(500);
    g_scenes.push_back(new scene::CNormalScene(g_canvases[0]));
    g_scenes.push_back(new scene::CCurvedScene(g_canvases[1]));
    osg::ref_ptr<scene::CScene3D> view3d = new scene::CScene3D(g_canvases[2]);
    osg::ref_ptr<scene::CNormal3DSlice> normal3d = new scene::CNormal3DSlice(64, 32);
    normal3d->setCanvas(g_canvases[2]);
    view3d->addNode(normal3d.get(), true);
    g_scenes.push_back(view3d.get());
    for (int i = 0; i < 3; ++i) g_canvases[i]->setScene(g_scenes[i].get());
    {
        // The views came after the volume: a first position change makes their slices.
        data::CObjectPtr<data::CDentalCurve> curve(
            storage->getEntry(data::Storage::DentalCurve, data::ENTRY_CREATE));
        curve->setPosition(0.5);
        storage->invalidate(curve.getEntry(), 32);
    }
    drawAll();
    drawAll();
    {
        data::CObjectPtr<data::CNormalSlice> n(
            storage->getEntry(data::Storage::NormalSlice, data::ENTRY_READ));
        g_sliceW = n->getDensityImage().getXSize();
        g_sliceH = n->getDensityImage().getYSize();
        g_sliceSx = n->getPixelWidth();
        g_sliceSz = n->getPixelHeight();
    }
    drawAll();
    drawAll();
    return true;
}

void BM_CurveStep(benchmark::State& state)
{
    data::CDataStorage* storage = data::CDataStorage::getInstance();
    double position = 0.5;
    double step = 1.0 / 200.0;
    for (auto _ : state)
    {
        if (position + step < 0.05 || position + step > 0.95) step = -step;
        position += step;
        const auto t0 = Clock::now();
        {
            data::CObjectPtr<data::CDentalCurve> curve(
                storage->getEntry(data::Storage::DentalCurve, data::ENTRY_CREATE));
            curve->setPosition(position);
            storage->invalidate(curve.getEntry(), 32);
        }
        const auto t1 = Clock::now();
        {
            // What the views' update traversal runs first: the new cut and its colours.
            data::CObjectPtr<data::CNormalSlice> slice(
                storage->getEntry(data::Storage::NormalSlice, data::ENTRY_READ));
            benchmark::DoNotOptimize(slice->getTexture());
        }
        const auto t2 = Clock::now();
        drawAll();
        const auto t3 = Clock::now();
        g_signal.push_back(seconds(t0, t1));
        g_cut.push_back(seconds(t1, t2));
        g_frames.push_back(seconds(t2, t3));
        g_total.push_back(seconds(t0, t3));
    }
}

double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double runPeer()
{
    const char* python = std::getenv("OSTRADA_PYTHON");
    const std::string script = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) +
                               "/peers/vtk_curve_step.py";
    char args[256];
    std::snprintf(args, sizeof args, " %d %d %d %.9g %.9g %.9g 400 2000 %d %d %.9g %.9g", g_nx,
                  g_ny, g_nz, g_dx, g_dy, g_dz, g_sliceW, g_sliceH, g_sliceSx, g_sliceSz);
    const std::string command = std::string(python && *python ? python : "/usr/bin/python3") + " " +
                                script + " " + g_path + args;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char name[64];
    double s = -1;
    if (std::fscanf(p, "%63s %lf", name, &s) != 2) s = -1;
    return pclose(p) == 0 ? s : -1;
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(CBenchApp);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!std::getenv("DISPLAY"))
    {
        std::cerr << "no display: run under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1\n";
        return 1;
    }
    setenv("GDK_BACKEND", "x11", 0);
    int wxArgc = 1;
    if (!wxEntryStart(wxArgc, argv) || !wxTheApp->CallOnInit()) return 1;
    if (!setUp(argc, argv)) return 1;

    benchmark::RegisterBenchmark("CurvePositionStep", BM_CurveStep)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();

    const double peer = runPeer();
    std::printf(
        "one step of the curve position, median of %zu: %.2f ms end to end (position %.3f ms, "
        "normal slice cut and colours %.2f ms, normal, panoramic and 3D frames %.2f ms); "
        "redraw tick 40 ms\n",
        g_total.size(), 1e3 * median(g_total), 1e3 * median(g_signal), 1e3 * median(g_cut),
        1e3 * median(g_frames));
    if (peer >= 0)
        std::printf(
            "peer VTK vtkImageReslice (linear) + window colours of a %d x %d oblique plane: "
            "%.2f ms (ours, cut and colours: %.2f ms)\n",
            g_sliceW, g_sliceH, 1e3 * peer, 1e3 * median(g_cut));
    else
        std::printf("peer VTK: not run (no python3-vtk9)\n");
    std::fflush(stdout);

    g_scenes.clear();
    g_frame->Destroy();
    pump(50);
    g_exam.reset();
    wxTheApp->OnExit();
    wxEntryCleanup();
    benchmark::Shutdown();
    return 0;
}
