// Slice images of a CT volume, as the views ask for them: the three ortho cuts
// coloured by the density window and the region overlay, the maximum and
// average projections along each axis, the panoramic image along the default
// arch in its fast (4) and full (8) modes and the normal slice at the curve's
// middle. Each figure is one pending update of its storage entry; every figure on
// both sides is the median and minimum of five runs after a warm one. Beside it
// the peer from the same run: VTK's vtkImageReslice with
// vtkImageMapToWindowLevelColors for the cuts and the normal slice, numpy for the
// projections, numpy doing the same samples on the same lines for the panoramic
// image (and vtkProbeFilter over the same points, for reference). The thread
// counts of both sides are printed; under "taskset -c 0" both run on one core.
//
// Usage: bench_slices [benchmark flags] VOLUME.vlm
//        bench_slices [benchmark flags] VOLUME.raw [NX NY NZ DX DY DZ]
//   A raw volume is little-endian int16, x fastest; the default sizes are those of
//   tools/make_head_series.py --cbct --raw (512 x 512 x 432, 0.48 x 0.48 x 0.375 mm).
//   OSTRADA_PYTHON names the interpreter with Debian's python3-vtk9 (default
//   /usr/bin/python3).

#include "PeerScript.h"
#include "Statistics.h"
#include "data/volume/CoordinatesConv.h"
#include "data/slices/CurvedSlice.h"
#include "data/volume/DensityData.h"
#include "data/curve/DentalCurve.h"
#include "data/document/Examination.h"
#include "data/document/GlobalSignals.h"
#include "data/slices/NormalSlice.h"
#include "data/storage/ObjectPtr.h"
#include "data/slices/OrthoSlice.h"
#include "data/volume/RegionData.h"
#include "data/storage/Storage.h"
#include "image/StorageCopy.h"

#include "RawVolume.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace data;

std::string g_rawPath;
bool g_ownRaw = false;
int g_nx = 512, g_ny = 512, g_nz = 432;
double g_dx = 0.48, g_dy = 0.48, g_dz = 0.375;
std::unique_ptr<CExtendedExamination> g_exam;
std::map<std::string, std::vector<double>> g_ours;  // seconds of every run
struct SPeerFigure
{
    double median = -1, minimum = -1;
    int threads = 0;
};
std::map<std::string, SPeerFigure> g_peer;

using data::storage;

bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool keepGoing(int, int) { return true; }

bool loadRaw()
{
    CObjectPtr<CDensityData> data(storage().getEntry(Storage::PatientData, ENTRY_READ));
    data->resize(g_nx, g_ny, g_nz, 3);
    data->setVoxel(g_dx, g_dy, g_dz);
    if (!readRawVoxels(g_rawPath, *data)) return false;
    data->clearDicomInfo();
    data->mirrorMargin();
    data->setPatientData(true);
    storage().invalidate(data.getEntry(), 0);
    return true;
}

//! Writes entry 101's voxels as raw int16 for the peer.
bool writeRaw(const std::string& path)
{
    CObjectPtr<CDensityData> data(storage().getEntry(Storage::PatientData, ENTRY_READ));
    g_nx = data->getXSize(), g_ny = data->getYSize(), g_nz = data->getZSize();
    g_dx = data->getDX(), g_dy = data->getDY(), g_dz = data->getDZ();
    std::ofstream out(path, std::ios::binary);
    std::vector<short> row(static_cast<std::size_t>(g_nx));
    for (int z = 0; z < g_nz; ++z)
        for (int y = 0; y < g_ny; ++y)
        {
            tvk::img::readElements(data->getStorage(), data->getIdx(0, y, z), row.data(), g_nx);
            out.write(reinterpret_cast<const char*>(row.data()),
                      std::streamsize(row.size() * sizeof(short)));
        }
    return bool(out);
}

//! Bone becomes region 1 and the overlay is shown, so that the cuts blend.
void markBone()
{
    {
        CObjectPtr<CRegionData> region(storage().getEntry(Storage::RegionData, ENTRY_READ));
        CObjectPtr<CDensityData> data(storage().getEntry(Storage::PatientData, ENTRY_READ));
        for (int z = 0; z < g_nz; ++z)
            for (int y = 0; y < g_ny; ++y)
                for (int x = 0; x < g_nx; ++x)
                    region->set(x, y, z, data->get(x, y, z) > 1200 ? 1 : 0);
        storage().invalidate(region.getEntry(), 0);
    }
    SetRegionsShownSignal::getInstance()->invoke(true);
}

//! The panoramic columns (curve point and normal in voxels, as the panoramic
//! update spreads them) and the normal slice's line, for the peer.
bool writeGrid(const std::string& path)
{
    CObjectPtr<CDentalCurve> curve(storage().getEntry(Storage::DentalCurve, ENTRY_READ));
    CObjectPtr<CDensityData> data(storage().getEntry(Storage::PatientData, ENTRY_READ));
    const int w = CCurvedSlice::computeWidth(*curve, *data);
    const int n = static_cast<int>(curve->getControlArray()->size());
    const int nseg = n - 1;
    std::vector<double> lengths;
    double total = 0;
    for (int i = 0; i < nseg; ++i)
    {
        lengths.push_back(curve->getSegmentLength(i, nullptr));
        total += lengths.back();
    }
    std::vector<osg::Vec3d> points, normals;
    double t = 0;
    int k = 0;
    for (int i = 0; i < nseg && total > 0; ++i)
    {
        const double c = lengths[i] / total * w;
        const double dt = (1.0 / nseg) / c;
        for (const double end = k + c; k < end && static_cast<int>(points.size()) < w; ++k)
        {
            t += dt;
            osg::Vec3d p, nrm;
            curve->getPoint(t, p);
            curve->getNormal(t, nrm);
            points.emplace_back(p.x() / g_dx, p.y() / g_dy, 0);
            normals.push_back(nrm);
        }
    }
    std::ofstream out(path);
    out << "columns " << points.size() << " " << curve->getWidth() / g_dx << "\n";
    for (std::size_t q = 0; q < points.size(); ++q)
        out << points[q].x() << " " << points[q].y() << " " << normals[q].x() << " "
            << normals[q].y() << "\n";
    osg::Vec3d p, nrm;
    curve->getPoint(curve->getPosition(), p);
    curve->getNormal(curve->getPosition(), nrm);
    const int m =
        static_cast<int>(std::floor(0.5 * std::sqrt(double(g_nx) * g_nx + double(g_ny) * g_ny)));
    out << "normal " << p.x() / g_dx - 1 << " " << p.y() / g_dy - 1 << " " << nrm.x() << " "
        << nrm.y() << " " << m << "\n";
    return bool(out);
}

bool runPeer(const std::string& grid)
{
    const char* python = std::getenv("OSTRADA_PYTHON");
    const std::string script = bench::peerScript("vtk_slices.py");
    const SDensityWindow window = GetDensityWindowSignal::getInstance()->invoke();
    char sizes[256];
    std::snprintf(sizes, sizeof sizes, " %d %d %d %.9g %.9g %.9g %d %d ", g_nx, g_ny, g_nz, g_dx,
                  g_dy, g_dz, window.centre, window.width);
    const std::string command = std::string(python && *python ? python : "/usr/bin/python3") + " " +
                                script + " " + g_rawPath + sizes + grid;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return false;
    char name[64];
    SPeerFigure f;
    while (std::fscanf(p, "%63s %lf %lf %d", name, &f.median, &f.minimum, &f.threads) == 4)
        g_peer[name] = f;
    return pclose(p) == 0 && !g_peer.empty();
}

//! One pending update of entry id after invalidating it with flag, timed.
template <class T>
double updateOnce(int id, int flag)
{
    const auto t0 = std::chrono::steady_clock::now();
    {
        CObjectPtr<T> slice(storage().getEntry(id, ENTRY_CREATE));
        storage().invalidate(slice.getEntry(), flag);
        slice.doUpdate();
        benchmark::DoNotOptimize(slice->getColorImage().getPtr(0, 0));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void record(const std::string& name, double seconds) { g_ours[name].push_back(seconds); }

using bench::median;

template <class T>
void orthoCut(benchmark::State& state, const std::string& name, int id, int depth,
              void (*position)(int))
{
    int k = depth / 2;
    for (auto _ : state)
    {
        // A new position each time, as the slider moves it.
        k = (k + 7) % depth;
        const auto t0 = std::chrono::steady_clock::now();
        position(k);
        CObjectPtr<T> slice(storage().getEntry(id, ENTRY_READ));
        benchmark::DoNotOptimize(slice->getColorImage().getPtr(0, 0));
        slice.release();
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        record(name, s);
        state.SetIterationTime(s);
    }
}

template <class T>
void projection(benchmark::State& state, const std::string& name, int id, int mode)
{
    {
        CObjectPtr<T> slice(storage().getEntry(id, ENTRY_READ));
        slice->setMode(mode);
    }
    for (auto _ : state)
    {
        // Flag 2 is what a mode change records: the projection is recomputed.
        const double s = updateOnce<T>(id, 2);
        record(name, s);
        state.SetIterationTime(s);
    }
    CObjectPtr<T> slice(storage().getEntry(id, ENTRY_READ));
    slice->setMode(COrthoSlice::MODE_DEFAULT);
    storage().invalidate(slice.getEntry(), 2);
}

void panoramic(benchmark::State& state, const std::string& name, int mode)
{
    {
        CObjectPtr<CCurvedSlice> slice(storage().getEntry(Storage::CurvedSlice, ENTRY_READ));
        slice->setMode(mode);
    }
    for (auto _ : state)
    {
        const double s = updateOnce<CCurvedSlice>(Storage::CurvedSlice, 0);
        record(name, s);
        state.SetIterationTime(s);
    }
    CObjectPtr<CCurvedSlice> slice(storage().getEntry(Storage::CurvedSlice, ENTRY_READ));
    state.counters["columns"] = slice->getDensityImage().getXSize();
}

void normal(benchmark::State& state)
{
    for (auto _ : state)
    {
        const double s = updateOnce<CNormalSlice>(Storage::NormalSlice, 0);
        record("normal", s);
        state.SetIterationTime(s);
    }
}

void registerAll()
{
    auto reg = [](const std::string& name, std::function<void(benchmark::State&)> fn)
    {
        benchmark::RegisterBenchmark(("BM_" + name).c_str(), [fn](benchmark::State& s) { fn(s); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(6);
    };
    reg("cut_xy",
        [](benchmark::State& s)
        {
            orthoCut<COrthoSliceXY>(s, "cut_xy", Storage::SliceXY, g_nz,
                                    [](int k)
                                    { SetSliceXYPositionSignal::getInstance()->invoke(k); });
        });
    reg("cut_xz",
        [](benchmark::State& s)
        {
            orthoCut<COrthoSliceXZ>(s, "cut_xz", Storage::SliceXZ, g_ny,
                                    [](int k)
                                    { SetSliceXZPositionSignal::getInstance()->invoke(k); });
        });
    reg("cut_yz",
        [](benchmark::State& s)
        {
            orthoCut<COrthoSliceYZ>(s, "cut_yz", Storage::SliceYZ, g_nx,
                                    [](int k)
                                    { SetSliceYZPositionSignal::getInstance()->invoke(k); });
        });
    reg("mip_xy",
        [](benchmark::State& s) { projection<COrthoSliceXY>(s, "mip_xy", Storage::SliceXY, 1); });
    reg("mip_xz",
        [](benchmark::State& s) { projection<COrthoSliceXZ>(s, "mip_xz", Storage::SliceXZ, 1); });
    reg("mip_yz",
        [](benchmark::State& s) { projection<COrthoSliceYZ>(s, "mip_yz", Storage::SliceYZ, 1); });
    reg("avg_xy",
        [](benchmark::State& s) { projection<COrthoSliceXY>(s, "avg_xy", Storage::SliceXY, 2); });
    reg("avg_xz",
        [](benchmark::State& s) { projection<COrthoSliceXZ>(s, "avg_xz", Storage::SliceXZ, 2); });
    reg("avg_yz",
        [](benchmark::State& s) { projection<COrthoSliceYZ>(s, "avg_yz", Storage::SliceYZ, 2); });
    reg("panoramic_fast", [](benchmark::State& s) { panoramic(s, "panoramic_fast", 4); });
    reg("panoramic_full", [](benchmark::State& s) { panoramic(s, "panoramic_full", 8); });
    reg("normal", [](benchmark::State& s) { normal(s); });
}

void printTable()
{
    // Goals in milliseconds; the projections have none of their own.
    const std::map<std::string, double> goals{{"cut_xy", 40},         {"cut_xz", 40},
                                              {"cut_yz", 40},         {"normal", 40},
                                              {"panoramic_fast", 40}, {"panoramic_full", 100}};
    const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::printf("\n%-20s %9s %9s %4s %9s %9s %4s %7s %7s %s\n", "operation", "ours med", "ours min",
                "thr", "peer med", "peer min", "thr", "ratio", "goal", "verdict");
    std::map<std::string, bool> names;
    for (const auto& [name, runs] : g_ours) names[name] = true;
    for (const auto& [name, figure] : g_peer) names[name] = true;
    for (const auto& [name, unused] : names)
    {
        // The first run warms the caches, as the peer's untimed run does.
        std::vector<double> runs = g_ours.count(name) ? g_ours[name] : std::vector<double>();
        if (!runs.empty()) runs.erase(runs.begin());
        const double ours = median(runs);
        const double best = runs.empty() ? -1 : *std::min_element(runs.begin(), runs.end());
        const SPeerFigure p = g_peer.count(name) ? g_peer[name] : SPeerFigure();
        const auto goal = goals.find(name);
        char goalText[16] = "-";
        if (goal != goals.end()) std::snprintf(goalText, sizeof goalText, "%.0f", goal->second);
        const bool fastEnough = goal == goals.end() || (ours > 0 && ours * 1000 < goal->second);
        const bool beatsPeer = p.median < 0 || (ours > 0 && ours <= p.median);
        std::printf("%-20s %9.2f %9.2f %4d %9.2f %9.2f %4d %7.2f %7s %s\n", name.c_str(),
                    ours * 1000, best * 1000, ours > 0 ? threads : 0, p.median * 1000,
                    p.minimum * 1000, p.threads, p.median > 0 && ours > 0 ? p.median / ours : 0.0,
                    goalText,
                    ours < 0 ? "reference" : (fastEnough && beatsPeer ? "met" : "MISSED"));
    }
    std::printf(
        "(milliseconds; ratio = peer median / our median, above 1 means faster than the "
        "peer; our thread count is the cores the system reports)\n");
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc != 2 && argc != 8)
    {
        std::cerr << "usage: " << argv[0]
                  << " [benchmark flags] VOLUME.vlm | VOLUME.raw [NX NY NZ DX DY DZ]\n";
        return 2;
    }
    const std::string path = argv[1];
    if (argc == 8)
    {
        g_nx = std::atoi(argv[2]), g_ny = std::atoi(argv[3]), g_nz = std::atoi(argv[4]);
        g_dx = std::atof(argv[5]), g_dy = std::atof(argv[6]), g_dz = std::atof(argv[7]);
    }

    g_exam = std::make_unique<CExtendedExamination>();
    storage().getEntry(Storage::NormalSlice, ENTRY_READ);  // the normal view's first access
    if (endsWith(path, ".vlm"))
    {
        if (!g_exam->loadVolume(path, tvk::base::CFunctor<bool, int, int>(&keepGoing),
                                Storage::PatientData))
        {
            std::cerr << "cannot load " << path << "\n";
            return 1;
        }
        g_rawPath = "/tmp/bench_slices_" + std::to_string(::getpid()) + ".raw";
        g_ownRaw = true;
        if (!writeRaw(g_rawPath)) return 1;
    }
    else
    {
        g_rawPath = path;
        if (!loadRaw())
        {
            std::cerr << "cannot read " << g_nx << " x " << g_ny << " x " << g_nz << " voxels from "
                      << path << "\n";
            return 1;
        }
        g_exam->densityDataChanged(Storage::PatientData);
    }
    markBone();

    const std::string grid = "/tmp/bench_slices_" + std::to_string(::getpid()) + ".grid";
    if (!writeGrid(grid) || !runPeer(grid))
        std::cerr << "the VTK peer failed (apt-get install python3-vtk9); ours only\n";
    std::remove(grid.c_str());
    if (g_ownRaw) std::remove(g_rawPath.c_str());

    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    printTable();
    g_exam.reset();
    benchmark::Shutdown();
    return 0;
}
