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

#include "data/curve/DentalCurve.h"
#include "data/slices/NormalSlice.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "graph/dental/CurvedScene.h"
#include "graph/dental/Normal3DSlice.h"
#include "graph/dental/NormalScene.h"
#include "graph/scene/Scenes.h"

#include "FrameHarness.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace bench;

int g_nx = 512, g_ny = 512, g_nz = 432;
double g_dx = 0.48, g_dy = 0.48, g_dz = 0.375;
std::string g_path;
std::unique_ptr<data::CExtendedExamination> g_exam;
wxFrame* g_frame = nullptr;
std::vector<OSGwxCanvas*> g_canvases;
std::vector<osg::ref_ptr<scene::CSceneBase>> g_scenes;
SStepTimes g_times;
int g_sliceW = 0, g_sliceH = 0;
float g_sliceSx = 1, g_sliceSz = 1;

bool setUp(int argc, char** argv)
{
    g_exam = loadPatientVolume(argc, argv, g_path, g_nx, g_ny, g_nz, g_dx, g_dy, g_dz);
    if (!g_exam) return false;
    data::CDataStorage* storage = data::CDataStorage::getInstance();

    g_frame = openCanvasRow("curve step", 3, 2, g_canvases);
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
    drawAll(g_canvases);
    drawAll(g_canvases);
    {
        data::CObjectPtr<data::CNormalSlice> n(
            storage->getEntry(data::Storage::NormalSlice, data::ENTRY_READ));
        g_sliceW = n->getDensityImage().getXSize();
        g_sliceH = n->getDensityImage().getYSize();
        g_sliceSx = n->getPixelWidth();
        g_sliceSz = n->getPixelHeight();
    }
    drawAll(g_canvases);
    drawAll(g_canvases);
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
        drawAll(g_canvases);
        const auto t3 = Clock::now();
        g_times.add(t0, t1, t2, t3);
    }
}

double runVtkPeer()
{
    char args[512];
    std::snprintf(args, sizeof args, "%s %d %d %d %.9g %.9g %.9g 400 2000 %d %d %.9g %.9g",
                  g_path.c_str(), g_nx, g_ny, g_nz, g_dx, g_dy, g_dz, g_sliceW, g_sliceH, g_sliceSx,
                  g_sliceSz);
    return runPeer("vtk_curve_step.py", args);
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(bench::CBenchApp);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!startWx(argv)) return 1;
    if (!setUp(argc, argv)) return 1;

    benchmark::RegisterBenchmark("CurvePositionStep", BM_CurveStep)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();

    const double peer = runVtkPeer();
    std::printf(
        "one step of the curve position, median of %zu: %.2f ms end to end (position %.3f ms, "
        "normal slice cut and colours %.2f ms, normal, panoramic and 3D frames %.2f ms); "
        "redraw tick 40 ms\n",
        g_times.total.size(), 1e3 * median(g_times.total), 1e3 * median(g_times.write),
        1e3 * median(g_times.cut), 1e3 * median(g_times.frames));
    if (peer >= 0)
        std::printf(
            "peer VTK vtkImageReslice (linear) + window colours of a %d x %d oblique plane: "
            "%.2f ms (ours, cut and colours: %.2f ms)\n",
            g_sliceW, g_sliceH, 1e3 * peer, 1e3 * median(g_times.cut));
    else
        std::printf("peer VTK: not run (no python3-vtk9)\n");
    std::fflush(stdout);

    g_scenes.clear();
    g_frame->Destroy();
    pump(50);
    g_exam.reset();
    stopWx();
    benchmark::Shutdown();
    return 0;
}
