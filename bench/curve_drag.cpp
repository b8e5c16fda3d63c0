// One drag step of the dental curve in the axial view, end to end on the CPU, for
// the two handles a person drags: a control point, and the whole-curve handle
// that moves every point together. A step moves the handle, the curve entry takes
// the points (spline and samples recomputed), the panoramic image is recomputed in
// its fast mode and the curve node runs its update (line, panoramic band,
// handles) as the axial view's next frame does. Beside it the peer from the same
// run: the same steps with VTK (vtkCardinalSpline through the moved points,
// vtkProbeFilter at every column and plane of the panoramic image),
// peers/vtk_curve_drag.py. Both sides print the median and minimum of their steps.
//
// Usage: bench_curve_drag [benchmark flags] VOLUME.raw [NX NY NZ DX DY DZ]
//   A raw volume is little-endian int16, x fastest; the default sizes are those of
//   tools/make_head_series.py --cbct --raw (512 x 512 x 432, 0.48 x 0.48 x 0.375 mm).
//   OSTRADA_PYTHON names the interpreter with Debian's python3-vtk9.

#include "PeerScript.h"
#include "Statistics.h"

#include "data/curve/DentalCurve.h"
#include "data/document/Examination.h"
#include "data/document/GlobalSignals.h"
#include "data/slices/CurvedSlice.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/volume/DensityData.h"
#include "graph/dental/DentalCurveVisualizer.h"

#include "RawVolume.h"

#include <benchmark/benchmark.h>
#include <osgManipulator/Command>
#include <osgUtil/UpdateVisitor>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace data;

int g_nx = 512, g_ny = 512, g_nz = 432;
double g_dx = 0.48, g_dy = 0.48, g_dz = 0.375;
std::string g_rawPath;
constexpr double GOAL_MS = 16.0;

//! The step times of one handle, ours and the peer's.
struct SFigures
{
    std::vector<double> ours;
    double peerMedian = -1, peerMin = -1;
};
SFigures g_point, g_curve;
int g_peerThreads = 0;

using data::storage;

//! What every step ends with: the panoramic image read and the curve node updated.
void finishStep(osg::CDentalCurveVisualizer* curve, osgUtil::UpdateVisitor& update)
{
    {
        CObjectPtr<CCurvedSlice> slice(storage().getEntry(Storage::CurvedSlice, ENTRY_READ));
        benchmark::DoNotOptimize(slice->getColorImage().getPtr(0, 0));
    }
    curve->accept(update);
}

void pointDragStep(benchmark::State& state, osg::CDentalCurveVisualizer* curve)
{
    osg::CControlPointVisualizer* node = curve->findPointNode(2);
    const osg::Vec3d home = node->getPosition();
    osg::ref_ptr<osgUtil::UpdateVisitor> update = new osgUtil::UpdateVisitor;
    int i = 0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        node->setPosition(home + osg::Vec3d(++i % 2 ? 0.5 : -0.5, 0, 0));
        curve->onPointMoved(2);
        finishStep(curve, *update);
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        g_point.ours.push_back(s);
        state.SetIterationTime(s);
    }
    node->setPosition(home);
    curve->onPointMoved(2);
    curve->onPointDragFinished(2);
}

// The whole-curve handle's motion as its dragger gives it: start, moves by the
// translation from where the drag began, finish.
void curveDragStep(benchmark::State& state, osg::CDentalCurveVisualizer* curve)
{
    auto* handle = curve->getTranslationDragger();
    osg::ref_ptr<osgManipulator::TranslateInPlaneCommand> motion =
        new osgManipulator::TranslateInPlaneCommand(osg::Plane(0, 0, 1, 0));
    motion->setStage(osgManipulator::MotionCommand::START);
    handle->onMotion(*motion);
    motion->setStage(osgManipulator::MotionCommand::MOVE);
    osg::ref_ptr<osgUtil::UpdateVisitor> update = new osgUtil::UpdateVisitor;
    int i = 0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        motion->setTranslation(osg::Vec3d(++i % 2 ? 0.5 : -0.5, 0, 0));
        handle->onMotion(*motion);
        finishStep(curve, *update);
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        g_curve.ours.push_back(s);
        state.SetIterationTime(s);
    }
    motion->setTranslation(osg::Vec3d(0, 0, 0));
    handle->onMotion(*motion);
    motion->setStage(osgManipulator::MotionCommand::FINISH);
    handle->onMotion(*motion);
}

bool runPeer(const std::string& pointsPath)
{
    {
        CObjectPtr<CDentalCurve> curve(storage().getEntry(Storage::DentalCurve, ENTRY_READ));
        CObjectPtr<CDensityData> data(storage().getEntry(Storage::PatientData, ENTRY_READ));
        std::ofstream out(pointsPath);
        out << "columns " << CCurvedSlice::computeWidth(*curve, *data) << "\n";
        for (const osg::Vec3d& p : *curve->getControlArray()) out << p.x() << " " << p.y() << "\n";
        if (!out) return false;
    }
    const char* python = std::getenv("OSTRADA_PYTHON");
    const std::string script = bench::peerScript("vtk_curve_drag.py");
    char sizes[160];
    std::snprintf(sizes, sizeof sizes, " %d %d %d %.9g %.9g %.9g ", g_nx, g_ny, g_nz, g_dx, g_dy,
                  g_dz);
    const std::string command = std::string(python && *python ? python : "/usr/bin/python3") + " " +
                                script + " " + g_rawPath + sizes + pointsPath;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return false;
    char name[64];
    double median, minimum;
    int threads;
    while (std::fscanf(p, "%63s %lf %lf %d", name, &median, &minimum, &threads) == 4)
    {
        SFigures& f = std::string(name) == "curve_step" ? g_curve : g_point;
        f.peerMedian = median;
        f.peerMin = minimum;
        g_peerThreads = threads;
    }
    const int status = pclose(p);
    const bool ok = status == 0 && g_point.peerMedian > 0 && g_curve.peerMedian > 0;
    if (!ok) std::fprintf(stderr, "peer failed (%d): %s\n", status, command.c_str());
    return ok;
}

//! One line of the table; true when the goal is met.
bool report(const char* name, const SFigures& f, bool peer)
{
    const double median = bench::median(f.ours) * 1000, minimum = bench::minimum(f.ours) * 1000;
    const double peerMedian = f.peerMedian * 1000, peerMin = f.peerMin * 1000;
    const bool met = median <= GOAL_MS && (!peer || median <= peerMedian);
    std::printf("%-12s %10.2f %10.2f %10.2f %10.2f %8.2f %8.0f %s\n", name, median, minimum,
                peer ? peerMedian : -1.0, peer ? peerMin : -1.0, peer ? peerMedian / median : 0.0,
                GOAL_MS, met ? "met" : "MISSED");
    return met;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::unique_ptr<tvk::img::CDensityVolume> raw;
    if (argc == 8)
    {
        g_dx = std::atof(argv[5]);
        g_dy = std::atof(argv[6]);
        g_dz = std::atof(argv[7]);
        argc = 5;
    }
    if (!loadRawVolumeArgs(argc, argv, g_rawPath, g_nx, g_ny, g_nz, raw)) return 2;

    auto exam = std::make_unique<CExtendedExamination>();
    SetActiveDataSetSignal::getInstance()->invoke(Storage::PatientData);
    SetDensityWindowSignal::getInstance()->invoke(500, 2000);
    {
        CObjectPtr<CDensityData> data(storage().getEntry(Storage::PatientData, ENTRY_READ));
        data->resize(g_nx, g_ny, g_nz, 3);
        data->setVoxel(g_dx, g_dy, g_dz);
        for (int z = 0; z < g_nz; ++z)
            for (int y = 0; y < g_ny; ++y)
                for (int x = 0; x < g_nx; ++x) data->set(x, y, z, raw->get(x, y, z));
        data->mirrorMargin();
        data->setPatientData(true);
        storage().invalidate(data.getEntry(), 0);
    }
    raw.reset();
    exam->densityDataChanged(Storage::PatientData);
    int result = 0;
    {
        osg::ref_ptr<osg::CDentalCurveVisualizer> curve = osg::addDentalCurve(nullptr, nullptr);
        const std::string points = "/tmp/bench_curve_drag." + std::to_string(getpid()) + ".txt";
        const bool peer = runPeer(points);
        std::remove(points.c_str());
        benchmark::RegisterBenchmark("BM_point_drag_step",
                                     [&](benchmark::State& s) { pointDragStep(s, curve.get()); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
        benchmark::RegisterBenchmark("BM_curve_drag_step",
                                     [&](benchmark::State& s) { curveDragStep(s, curve.get()); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
        benchmark::RunSpecifiedBenchmarks();
        std::printf("\n%-12s %10s %10s %10s %10s %8s %8s %s\n", "operation", "median ms", "min ms",
                    "peer med", "peer min", "ratio", "goal ms", "verdict");
        const bool met = report("point_step", g_point, peer) & report("curve_step", g_curve, peer);
        std::printf("(ratio = peer median / our median; every step of each side)\n");
        std::printf("threads: ours, the panoramic cut on %u (one per core); peer, VTK's SMP %d\n",
                    std::max(1u, std::thread::hardware_concurrency()), g_peerThreads);
        if (!peer) std::printf("peer: vtk_curve_drag.py did not run\n");
        result = met ? 0 : 1;
    }
    exam.reset();
    return result;
}
