// Dragging an implant by one step with twenty implants placed, end to end, as the
// dragger's motion does it in the program: the new placement written into the
// implant's entry (the visualizer's drag callback), then one frame of each of the
// six views (3D, axial, coronal, sagittal, panoramic, normal slice), in which every
// implant view brings its bodies, labels and draggers up to date and the slice views
// test which implants cut their planes (each view's frame is also printed on its own:
// the panoramic image burns the visible implants into its slab, so after every move it
// is cut again where the implant was and now is). The views are the program's own scenes with
// the implant views and operations attached as the main window attaches them.
// Beside it the peer from the same run, like with like: VTK draws six windows of the
// same size with the same volume's slices as textured images and twenty cylinders
// with a number label each, moves one cylinder by the same step and renders all six
// (peers/vtk_implant_drag.py).
//
// Usage: bin/bench_implant_drag [benchmark flags] VOLUME.raw [NX NY NZ]
//   Raw little-endian int16, x fastest; default 512 x 512 x 432 of 0.48 x 0.48 x
//   0.375 mm (tools/make_head_series.py --cbct --raw). Run under xvfb-run -s
//   "-screen 0 1600x1200x24" with LIBGL_ALWAYS_SOFTWARE=1. OSTRADA_PYTHON names the
//   interpreter with python3-vtk9 (default /usr/bin/python3).

#include "PeerScript.h"
#include "app/ImplantViews.h"
#include "data/curve/DentalCurve.h"
#include "data/document/Examination.h"
#include "data/document/GlobalSignals.h"
#include "data/implants/Implant.h"
#include "data/implants/ImplantManager.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/volume/DensityData.h"
#include "graph/canvas/Ortho2DCanvas.h"
#include "graph/dental/CurvedScene.h"
#include "graph/dental/NormalScene.h"
#include "graph/implants/ImplantVisualizer.h"
#include "graph/scene/Scenes.h"

#include "FrameHarness.h"
#include "RawVolume.h"

#include <benchmark/benchmark.h>

#include <osgManipulator/Command>
#include <osgViewer/Viewer>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using bench::Clock;

class CBenchApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};

constexpr int VIEW_SIZE = 400;
constexpr int IMPLANTS = 20;
constexpr int DRAGGED = IMPLANTS / 2;
constexpr double STEP_MM = 0.5;

int g_nx = 512, g_ny = 512, g_nz = 432;
double g_dx = 0.48, g_dy = 0.48, g_dz = 0.375;
std::string g_path;
std::unique_ptr<data::CExtendedExamination> g_exam;
std::unique_ptr<data::CImplantManager> g_implants;
wxFrame* g_frame = nullptr;
std::vector<OSGwxCanvas*> g_canvases;
std::vector<osg::ref_ptr<scene::CSceneBase>> g_scenes;
osg::ref_ptr<osg::CImplantVisualizer> g_dragged;
std::vector<double> g_write, g_frames, g_total;
std::vector<double> g_views[6];
std::vector<osg::Vec3d> g_entries;

using data::storage;

bool setUp(int argc, char** argv)
{
    std::unique_ptr<tvk::img::CDensityVolume> raw;
    if (!loadRawVolumeArgs(argc, argv, g_path, g_nx, g_ny, g_nz, raw)) return false;
    raw.reset();
    g_exam = std::make_unique<data::CExtendedExamination>();
    g_implants = std::make_unique<data::CImplantManager>();
    SetActiveDataSetSignal::getInstance()->invoke(data::Storage::PatientData);
    {
        data::CObjectPtr<data::CDensityData> volume(
            storage().getEntry(data::Storage::PatientData, data::ENTRY_READ));
        volume->resize(g_nx, g_ny, g_nz, 3);
        volume->setVoxel(g_dx, g_dy, g_dz);
        if (!readRawVoxels(g_path, *volume)) return false;
        volume->mirrorMargin();
        volume->setPatientData(true);
        storage().invalidate(volume.getEntry(), 0);
    }
    g_exam->densityDataChanged(data::Storage::PatientData);
    SetDensityWindowSignal::getInstance()->invoke(400, 2000);

    g_frame = new wxFrame(nullptr, wxID_ANY, "implant drag", wxPoint(0, 0));
    auto* sizer = new wxGridSizer(2, 3, 0, 0);
    g_frame->SetSizer(sizer);
    for (int i = 0; i < 6; ++i)
    {
        OSGwxCanvas* c = i == 0 ? new OSGwxCanvas(g_frame, wxID_ANY, wxDefaultPosition,
                                                  wxSize(VIEW_SIZE, VIEW_SIZE))
                                : new OSGwxOrtho2DCanvas(g_frame, wxID_ANY, wxDefaultPosition,
                                                         wxSize(VIEW_SIZE, VIEW_SIZE));
        c->SetMinSize(wxSize(VIEW_SIZE, VIEW_SIZE));
        sizer->Add(c);
        g_canvases.push_back(c);
    }
    sizer->Fit(g_frame);
    g_frame->Show();
    bench::pump(500);

    osg::ref_ptr<scene::CSceneOSG> scenes[4] = {
        new scene::CScene3D(g_canvases[0]), new scene::CSceneXY(g_canvases[1]),
        new scene::CSceneXZ(g_canvases[2]), new scene::CSceneYZ(g_canvases[3])};
    for (int i = 0; i < 4; ++i)
    {
        g_canvases[i]->setScene(scenes[i].get());
        g_scenes.push_back(scenes[i].get());
    }
    osg::ref_ptr<scene::CCurvedScene> panoramic = new scene::CCurvedScene(g_canvases[4]);
    g_canvases[4]->setScene(panoramic.get());
    g_scenes.push_back(panoramic.get());
    osg::ref_ptr<scene::CNormalScene> normal = new scene::CNormalScene(g_canvases[5]);
    g_canvases[5]->setScene(normal.get());
    g_scenes.push_back(normal.get());
    app::attachImplantViews({scenes[0].get(), scenes[1].get(), scenes[2].get(), scenes[3].get()},
                            {g_canvases[0], g_canvases[1], g_canvases[2], g_canvases[3]}, g_frame);
    app::attachNormalImplantView(normal.get(), g_canvases[5], g_frame);

    // Twenty implants along the dental arch, upright, crossing the volume's middle
    // height, so that the axial view and the dental views cut them; the dragged one
    // stands where the normal slice is.
    data::CImplantTypeDescriptor type;
    type.radius = 2.0f;
    type.length = 11.5f;
    type.lh = 1.5f;
    type.lb = 10.0f;
    type.typeId = 1;
    SetCurrentImplantTypeSignal::getInstance()->invoke(type);
    const double height = g_nz * g_dz;
    for (int i = 0; i < IMPLANTS; ++i)
    {
        osg::Vec3d p;
        {
            data::CObjectPtr<data::CDentalCurve> curve(
                storage().getEntry(data::Storage::DentalCurve, data::ENTRY_READ));
            curve->getPoint(0.5 + (i - DRAGGED) * 0.04, p);
        }
        const osg::Vec3f entry(float(p.x()), float(p.y()), float(height / 2 + 5));
        if (CreateImplantSignal::getInstance()->invoke(entry, osg::Vec3f(0, 0, -1)) != i)
            return false;
    }
    SetImplantsMovableSignal::getInstance()->invoke(true);
    {
        data::CObjectPtr<data::CDentalCurve> curve(
            storage().getEntry(data::Storage::DentalCurve, data::ENTRY_CREATE));
        curve->setPosition(0.5);
        storage().invalidate(curve.getEntry(), 32);
    }
    for (int i = 0; i < 4; ++i) bench::drawAll(g_canvases);
    g_dragged = osg::findImplantVisualizer(g_canvases[1]->getViewer()->getSceneData(), DRAGGED);
    return g_dragged.valid();
}

osg::Matrixd placement()
{
    data::CObjectPtr<data::CImplant> implant(
        storage().getEntry(data::Storage::Implant + DRAGGED, data::ENTRY_READ));
    return implant->getPlacement();
}

void BM_ImplantDrag(benchmark::State& state)
{
    osg::ref_ptr<osgManipulator::TranslateInLineCommand> motion =
        new osgManipulator::TranslateInLineCommand;
    motion->setStage(osgManipulator::MotionCommand::START);
    g_dragged->onDraggerMotion(placement(), *motion, 0);
    motion->setStage(osgManipulator::MotionCommand::MOVE);
    double offset = 0.0, step = STEP_MM;
    for (auto _ : state)
    {
        // Back and forth over 10 mm across the arch.
        if (std::abs(offset + step) > 5.0) step = -step;
        offset += step;
        const osg::Matrixd m = placement() * osg::Matrixd::translate(step, 0, 0);
        const auto t0 = Clock::now();
        g_dragged->onDraggerMotion(m, *motion, 0);
        const auto t1 = Clock::now();
        auto ti = t1;
        for (size_t v = 0; v < g_canvases.size(); ++v)
        {
            bench::drawAll({g_canvases[v]});
            const auto tv = Clock::now();
            g_views[v].push_back(bench::seconds(ti, tv));
            ti = tv;
        }
        const auto t2 = Clock::now();
        g_write.push_back(bench::seconds(t0, t1));
        g_frames.push_back(bench::seconds(t1, t2));
        g_total.push_back(bench::seconds(t0, t2));
    }
    motion->setStage(osgManipulator::MotionCommand::FINISH);
    g_dragged->onDraggerMotion(placement(), *motion, 0);
}

struct SPeer
{
    double median = -1, min = -1;
    int threads = 0;
};

SPeer runPeer()
{
    const char* python = std::getenv("OSTRADA_PYTHON");
    const std::string script = bench::peerScript("vtk_implant_drag.py");
    char args[256];
    std::snprintf(args, sizeof args, " %d %d %d %.9g %.9g %.9g 400 2000 %d %d %.9g", g_nx, g_ny,
                  g_nz, g_dx, g_dy, g_dz, VIEW_SIZE, IMPLANTS, STEP_MM);
    const std::string command = std::string(python && *python ? python : "/usr/bin/python3") + " " +
                                script + " " + g_path + args;
    SPeer peer;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return peer;
    char name[64];
    if (std::fscanf(p, "%63s %lf %lf %d", name, &peer.median, &peer.min, &peer.threads) != 4)
        peer.median = -1;
    if (pclose(p) != 0) peer.median = -1;
    return peer;
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(CBenchApp);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!bench::startWx(argv)) return 1;
    if (!setUp(argc, argv))
    {
        std::cerr << "set-up failed\n";
        return 1;
    }

    benchmark::RegisterBenchmark("ImplantDragStep", BM_ImplantDrag)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();

    // The peer draws in windows of its own.
    g_frame->Hide();
    bench::pump(50);
    const SPeer peer = runPeer();
    const char* lp = std::getenv("LP_NUM_THREADS");
    std::printf(
        "threads: ours, viewers single-threaded on the GUI thread; peer, VTK %d "
        "threads; both drawn by llvmpipe with %s threads on %u cores\n",
        peer.threads, lp ? lp : "default (one per core)", std::thread::hardware_concurrency());
    std::printf(
        "one drag step of an implant with %d placed, %d views of %d x %d, %zu steps: "
        "median %.2f ms, min %.2f ms end to end (placement write %.3f ms, frames %.2f "
        "ms); redraw tick 40 ms\n",
        IMPLANTS, int(g_canvases.size()), VIEW_SIZE, VIEW_SIZE, g_total.size(),
        1e3 * bench::median(g_total), 1e3 * bench::minimum(g_total), 1e3 * bench::median(g_write),
        1e3 * bench::median(g_frames));
    static const char* const names[] = {"3D",       "axial",     "coronal",
                                        "sagittal", "panoramic", "normal"};
    std::printf("frames by view, median:");
    for (int v = 0; v < 6; ++v)
        std::printf(" %s %.2f ms", names[v], 1e3 * bench::median(g_views[v]));
    std::printf("\n");
    if (peer.median >= 0)
        std::printf(
            "peer VTK, one cylinder moved and the same %d views rendered with the "
            "volume's slices and %d labelled cylinders: median %.2f ms, min %.2f ms\n",
            int(g_canvases.size()), IMPLANTS, 1e3 * peer.median, 1e3 * peer.min);
    else
        std::printf("peer VTK: not run (no python3-vtk9)\n");
    std::fflush(stdout);

    g_dragged = nullptr;
    g_scenes.clear();
    g_frame->Destroy();
    bench::pump(50);
    g_implants.reset();
    g_exam.reset();
    wxTheApp->OnExit();
    wxEntryCleanup();
    benchmark::Shutdown();
    return 0;
}
