// Moving the axial slice by one step on a CT volume, end to end, as a drag does it
// in the program: the slice position signal (the storage entry changes), the cut
// and its colouring (the entry's pending update, run by the scenes in their
// update traversal), then one frame of each of the four views (axial, coronal,
// sagittal and 3D scene) with the new texture uploaded. Beside it the peer from
// the same run: VTK's vtkImageReslice of the same axial plane with
// vtkImageMapToWindowLevelColors (cut and colours only, no drawing).
//
// Usage: bench_slice_step [benchmark flags] VOLUME.raw [NX NY NZ]
//   Raw little-endian int16, x fastest; default 512 x 512 x 432 of 0.48 x 0.48 x
//   0.375 mm (tools/make_head_series.py --cbct --raw). Run under
//   xvfb-run with LIBGL_ALWAYS_SOFTWARE=1. OSTRADA_PYTHON names the interpreter
//   with python3-vtk9 (default /usr/bin/python3).

#include "data/slices/OrthoSlice.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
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

bool setUp(int argc, char** argv)
{
    g_exam = loadPatientVolume(argc, argv, g_path, g_nx, g_ny, g_nz, g_dx, g_dy, g_dz);
    if (!g_exam) return false;

    g_frame = openCanvasRow("slice step", 4, 3, g_canvases);
    g_scenes.push_back(new scene::CSceneXY(g_canvases[0]));
    g_scenes.push_back(new scene::CSceneXZ(g_canvases[1]));
    g_scenes.push_back(new scene::CSceneYZ(g_canvases[2]));
    g_scenes.push_back(new scene::CScene3D(g_canvases[3]));
    for (int i = 0; i < 4; ++i) g_canvases[i]->setScene(g_scenes[i].get());
    drawAll(g_canvases);
    drawAll(g_canvases);
    return true;
}

void BM_AxialStep(benchmark::State& state)
{
    int index = g_nz / 2;
    int direction = 1;
    for (auto _ : state)
    {
        if (index + direction < 0 || index + direction >= g_nz) direction = -direction;
        index += direction;
        const auto t0 = Clock::now();
        SetSliceXYPositionSignal::getInstance()->invoke(index);
        const auto t1 = Clock::now();
        {
            // What the scenes' update traversal would run first: the cut and its colours.
            data::CObjectPtr<data::COrthoSliceXY> slice(data::CDataStorage::getInstance()->getEntry(
                data::Storage::SliceXY, data::ENTRY_READ));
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
    char args[256];
    std::snprintf(args, sizeof args, "%s %d %d %d %.9g %.9g %.9g 400 2000", g_path.c_str(), g_nx,
                  g_ny, g_nz, g_dx, g_dy, g_dz);
    return runPeer("vtk_slice_step.py", args);
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(bench::CBenchApp);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!startWx(argv)) return 1;
    if (!setUp(argc, argv)) return 1;

    benchmark::RegisterBenchmark("AxialSliceStep", BM_AxialStep)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();

    const double peer = runVtkPeer();
    std::printf(
        "one axial step, median of %zu: %.2f ms end to end (signal %.3f ms, cut and "
        "colours %.2f ms, four frames with the texture upload %.2f ms); redraw tick 40 ms\n",
        g_times.total.size(), 1e3 * median(g_times.total), 1e3 * median(g_times.write),
        1e3 * median(g_times.cut), 1e3 * median(g_times.frames));
    if (peer >= 0)
        std::printf(
            "peer VTK vtkImageReslice + window colours of the same axial plane: %.2f ms "
            "(ours, cut and colours: %.2f ms)\n",
            1e3 * peer, 1e3 * median(g_times.cut));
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
