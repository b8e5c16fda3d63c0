// "Create Surface Model" end to end through the command's own code (progress dialog,
// marching cubes on entry 101, flat-area and small-area reduction, 10 smoothing
// iterations, decimation to 20 %, the model handed to entry 801), beside VTK's pipeline
// for the same steps (vtkMarchingCubes or vtkFlyingEdges3D, vtkWindowedSincPolyDataFilter,
// vtkQuadricDecimation) run by bench/peers/vtk_mesh.py on the same volume in the same
// run. The split of our side is timed stage by stage with the same calls.
//
// Usage (needs a display, e.g. xvfb-run -a):
//   bench_surface_model [benchmark flags] VOLUME.raw NX NY NZ DX DY DZ [LOW HIGH]
//   VOLUME.raw: little-endian int16, x fastest; the real head is made by
//   tools/make_head_series.py OUT --cbct --raw (512 x 512 x 432, 0.48 x 0.48 x 0.375 mm).

#include "app/Commands.h"

#include "data/volume/DensityData.h"
#include "data/document/Examination.h"
#include "data/models/ModelManager.h"
#include "data/models/Model.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"
#include "mesh/MCDecimation.h"
#include "mesh/MCMarchingCubes.h"
#include "mesh/MCSmallAreasReduction.h"
#include "mesh/MCSmoothing.h"
#include "mesh/MCTriS.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
using tClock = std::chrono::steady_clock;

// Benchmarks the program's "Create Surface Model" command against a VTK pipeline run by a Python
// script on the same volume. main reads the volume path, grid size, voxel spacing and optional
// thresholds into these globals. It then starts wxWidgets with an active event loop and creates
// the examination and model manager so the storage has its entries, and loads the raw file into
// the patient-data entry. BM_CreateSurfaceModel times one run of the whole command; BM_Split
// repeats its stages on a local mesh and records each stage's seconds in g_split. Afterwards
// runPeer reads the script's stage times, and main prints both splits and the pipeline totals.
std::string g_path;
int g_nx = 0, g_ny = 0, g_nz = 0;
double g_dx = 1, g_dy = 1, g_dz = 1;
int g_low = 300, g_high = 3000;

using data::storage;

bool loadVolume()
{
    std::ifstream in(g_path, std::ios::binary);
    std::vector<short> voxels(std::size_t(g_nx) * g_ny * g_nz);
    // Reads nx*ny*nz int16 values at two bytes each; a file shorter than that fails here, before
    // the storage is touched.
    if (!in.read(reinterpret_cast<char*>(voxels.data()), std::streamsize(voxels.size() * 2)))
        return false;
    data::CObjectPtr<data::CDensityData> volume(storage().getEntry(data::Storage::PatientData));
    volume->resize(g_nx, g_ny, g_nz, tvk::img::CDensityVolume::DEFAULT_MARGIN);
    volume->setVoxel(g_dx, g_dy, g_dz);
    std::size_t i = 0;
    for (int z = 0; z < g_nz; ++z)
        for (int y = 0; y < g_ny; ++y)
            for (int x = 0; x < g_nx; ++x) volume->set(x, y, z, voxels[i++]);
    // Runs after every voxel is written, so the margin is filled from final values.
    volume->mirrorMargin();
    // Marks the patient-data entry changed after the direct writes above.
    storage().invalidate(volume.getEntry(), 0);
    return true;
}

int modelTriangles()
{
    data::CObjectPtr<data::CModel> model(storage().getEntry(data::Storage::Model1));
    // A model without a mesh counts as 0 triangles.
    return model->getMesh() ? model->getMesh()->getCount() : 0;
}

void BM_CreateSurfaceModel(benchmark::State& state)
{
    for (auto _ : state)
    {
        const auto t0 = tClock::now();
        // On failure the iteration is flagged as skipped, but its time is still recorded below.
        if (!app::createSurfaceModel(g_low, g_high)) state.SkipWithError("the command failed");
        state.SetIterationTime(std::chrono::duration<double>(tClock::now() - t0).count());
    }
    // Read after the loop, so it counts the model left by the last iteration in entry Model1.
    state.counters["triangles"] = modelTriangles();
}
BENCHMARK(BM_CreateSurfaceModel)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Our split: the command's steps one by one, with the same parameters.
std::map<std::string, double> g_split;
void BM_Split(benchmark::State& state)
{
    for (auto _ : state)
    {
        mshk::MCTriS mesh;
        // t starts at creation and is reset on each call, so each g_split entry holds the seconds
        // since the previous lap and the five entries add up to the whole run.
        auto lap = [t = tClock::now()](const char* name) mutable
        {
            const auto now = tClock::now();
            g_split[name] = std::chrono::duration<double>(now - t).count();
            t = now;
        };
        {
            // Scoped so the marching-cubes object and the volume pointer are released before the
            // later stages.
            mshk::MCMarchingCubes cubes;
            data::CObjectPtr<data::CDensityData> volume(
                storage().getEntry(data::Storage::PatientData));
            cubes.setVolumeGeometry(g_nx, g_ny, g_nz, float(g_dx), float(g_dy), float(g_dz));
            cubes.generate(mesh, mshk::packThresholds(g_low, g_high), *volume);
            lap("marching cubes");
            cubes.reduceFlatAreas(mesh);
            lap("flat areas");
        }
        mshk::MCSmallAreasReduction().removeSmall(mesh, 500);
        lap("small areas");
        mshk::MCSmoothing().smooth(mesh, 10, 0.6073, 0.1);
        lap("smoothing");
        // The target is 20 % of the current count, e.g. 1,000,000 triangles give 200,000.
        mshk::MCDecimation().decimate(mesh, mesh.getCount() * 20 / 100);
        lap("decimation");
        state.counters["triangles"] = mesh.getCount();
    }
}
BENCHMARK(BM_Split)->Iterations(1)->Unit(benchmark::kMillisecond);

std::map<std::string, double> runPeer()
{
    const char* py = std::getenv("OSTRADA_PYTHON");
    const std::string source =
        std::getenv("OSTRADA_SOURCE_DIR") ? std::getenv("OSTRADA_SOURCE_DIR") : OSTRADA_SOURCE_DIR;
    // The process id keeps the output file apart from other runs at the same time.
    const std::string stl = "/tmp/bench_surface_model_" + std::to_string(getpid()) + ".stl";
    std::ostringstream cmd;
    cmd << (py ? py : "/usr/bin/python3") << " " << source << "/bench/peers/vtk_mesh.py " << g_path
        << " " << g_nx << " " << g_ny << " " << g_nz << " " << g_dx << " " << g_dy << " " << g_dz
        << " " << g_low << " 10 0.8 " << stl;
    std::map<std::string, double> peer;
    if (FILE* f = popen(cmd.str().c_str(), "r"))
    {
        char name[128];
        double seconds = 0, cpu = 0;
        int triangles = 0;
        // Each line gives name, wall seconds, CPU seconds and triangles; only wall seconds are
        // kept, and reading stops at the first line without all four fields.
        while (std::fscanf(f, "%127s %lf %lf %d", name, &seconds, &cpu, &triangles) == 4)
            peer[name] = seconds;
        pclose(f);
    }
    // Removed whether or not the script could be started.
    std::remove(stl.c_str());
    return peer;
}
}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc < 8)
    {
        std::fprintf(stderr, "usage: %s VOLUME.raw NX NY NZ DX DY DZ [LOW HIGH]\n", argv[0]);
        return 2;
    }
    g_path = argv[1];
    g_nx = std::atoi(argv[2]);
    g_ny = std::atoi(argv[3]);
    g_nz = std::atoi(argv[4]);
    g_dx = std::atof(argv[5]);
    g_dy = std::atof(argv[6]);
    g_dz = std::atof(argv[7]);
    // Thresholds change only when both are given; a lone LOW is ignored.
    if (argc >= 10)
    {
        g_low = std::atoi(argv[8]);
        g_high = std::atoi(argv[9]);
    }

    // wxWidgets sees only the program name, not the volume arguments.
    int wxArgc = 1;
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(wxArgc, argv) || !wxTheApp->CallOnInit()) return 1;
    {
        // The command runs inside the program's event loop.
        wxEventLoop loop;
        wxEventLoopActivator active(&loop);
        storage().setFactory(data::CStorableFactory::getInstance());
        // As the main frame: the examination registers the entries, the models follow.
        tvk::base::CSharedPtr<data::CExtendedExamination> examination(
            new data::CExtendedExamination);
        tvk::base::CSharedPtr<data::CModelManager> models(new data::CModelManager);
        if (!loadVolume())
        {
            std::fprintf(stderr, "cannot read %s\n", g_path.c_str());
            return 1;
        }
        // Runs inside the block so the examination, models and active loop outlive every
        // benchmark.
        benchmark::RunSpecifiedBenchmarks();
    }

    const std::map<std::string, double> peer = runPeer();
    const auto at = [&](const char* name)
    {
        auto it = peer.find(name);
        // -1 marks a stage the script did not report.
        return it == peer.end() ? -1.0 : it->second;
    };
    double ours = 0;
    // The total comes from BM_Split's laps, not from the whole-command run.
    for (const auto& [name, seconds] : g_split) ours += seconds;
    const double mc = at("vtkMarchingCubes"), fe = at("vtkFlyingEdges3D");
    const double smooth = at("vtkWindowedSincPolyDataFilter"), dec = at("vtkQuadricDecimation");
    std::printf("\nsplit (s): ours");
    for (const char* n : {"marching cubes", "flat areas", "small areas", "smoothing", "decimation"})
        std::printf("  %s %.3f", n, g_split[n]);
    std::printf(
        "\n           VTK   vtkMarchingCubes %.3f  vtkFlyingEdges3D %.3f  "
        "vtkWindowedSincPolyDataFilter %.3f  vtkQuadricDecimation %.3f\n",
        mc, fe, smooth, dec);
    // Example: marching cubes 2.0 + smoothing 1.0 + decimation 0.5 give 3.5 s; against ours at 1.4
    // s the ratio is 2.5x. These sums have no counterpart to the flat- and small-area stages, and
    // a missing stage adds -1.
    const double vtkMc = mc + smooth + dec, vtkFe = fe + smooth + dec;
    std::printf(
        "pipeline (s): ours %.3f  VTK with marching cubes %.3f (%.1fx)  VTK with flying "
        "edges %.3f (%.1fx)\n",
        ours, vtkMc, ours > 0 ? vtkMc / ours : 0.0, vtkFe, ours > 0 ? vtkFe / ours : 0.0);
    // Ends the wxWidgets session started by wxEntryStart.
    wxEntryCleanup();
    return 0;
}
