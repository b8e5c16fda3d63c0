// The tissue segmentation from strokes on the 512 x 512 x 432 head, end to end: the
// strokes sampled into the two classes, both classes fitted, the whole region volume
// labelled (its former labels kept for undo first), and the three orthogonal slices
// coloured by the new labels as the views draw them. Beside it, the same work in
// numpy/scikit-learn on the same strokes (bench/peers/stroke_segmentation.py): a
// GaussianMixture(n_components=4) fit per class, the decision table over every
// density, one look-up per voxel, the three slices blended with the label colour.
// bench_classifier prints the labelling alone beside its numpy peer.
//
// Usage: bench_stroke_segmentation [benchmark flags] VOLUME.raw [NX NY NZ]
//   OSTRADA_PYTHON names the interpreter with python3-sklearn (default /usr/bin/python3).

#include "data/volume/DensityData.h"
#include "data/document/Examination.h"
#include "data/storage/ObjectPtr.h"
#include "data/slices/OrthoSlice.h"
#include "data/volume/RegionData.h"
#include "data/storage/Storage.h"
#include "data/storage/UndoManager.h"
#include "seg/StrokeSegmentation.h"

#include "RawVolume.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using data::storage;

std::string g_path;
int g_nx = 512, g_ny = 512, g_nz = 432;
std::vector<osg::Vec3f> g_bone, g_soft;

//! Marks on the middle axial slice, every fourth voxel along rows through bone (left
//! button) and through soft tissue (right button). Each is its own stroke: the line
//! between two marks would cross other tissue.
void makeStrokes()
{
    data::CObjectPtr<data::CDensityData> v(storage().getEntry(data::Storage::PatientData));
    const int z = g_nz / 2;
    for (int y = 0; y < g_ny; y += 4)
        for (int x = 0; x < g_nx; x += 4)
        {
            const int d = v->get(x, y, z);
            if (d >= 1100 && g_bone.size() < 400) g_bone.push_back(osg::Vec3f(x, y, z));
            if (d >= -50 && d <= 150 && g_soft.size() < 400 && (x + y) % 24 == 0)
                g_soft.push_back(osg::Vec3f(x, y, z));
        }
}

void colourSlices()
{
    data::CObjectPtr<data::COrthoSliceXY> xy(storage().getEntry(data::Storage::SliceXY));
    data::CObjectPtr<data::COrthoSliceXZ> xz(storage().getEntry(data::Storage::SliceXZ));
    data::CObjectPtr<data::COrthoSliceYZ> yz(storage().getEntry(data::Storage::SliceYZ));
    benchmark::DoNotOptimize(xy->getColorImage().getPtr(0, 0));
    benchmark::DoNotOptimize(xz->getColorImage().getPtr(0, 0));
    benchmark::DoNotOptimize(yz->getColorImage().getPtr(0, 0));
}

void BM_StrokeSegmentation(benchmark::State& state)
{
    for (auto _ : state)
    {
        seg::CVoxelNeighbourhoodSampler a, b;
        seg::CStrokeSegmentation segmentation(a, b);
        for (const osg::Vec3f& p : g_bone) segmentation.addStroke({p}, 1);
        for (const osg::Vec3f& p : g_soft)
            segmentation.addStroke({p}, seg::CStrokeSegmentation::BUTTON_RIGHT);
        if (!segmentation.run()) state.SkipWithError(segmentation.getError().c_str());
        colourSlices();
        // The history would otherwise fill with one snapshot per run.
        data::CObjectPtr<data::CUndoManager> undo(storage().getEntry(data::Storage::UndoManager));
        state.PauseTiming();
        undo->clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(g_nx) * g_ny * g_nz);
}

bool writeStrokes(const std::string& path)
{
    std::ofstream out(path);
    for (const auto& p : g_bone)
        out << "A " << int(p.x()) << ' ' << int(p.y()) << ' ' << int(p.z()) << '\n';
    for (const auto& p : g_soft)
        out << "B " << int(p.x()) << ' ' << int(p.y()) << ' ' << int(p.z()) << '\n';
    return bool(out);
}

void runPeer()
{
    const std::string strokes = "/tmp/bench_stroke_segmentation_strokes.txt";
    if (!writeStrokes(strokes)) return;
    const char* python = std::getenv("OSTRADA_PYTHON");
    std::ostringstream command;
    command << (python ? python : "/usr/bin/python3") << ' ' << OSTRADA_SOURCE_DIR
            << "/bench/peers/stroke_segmentation.py " << g_path << ' ' << g_nx << ' ' << g_ny << ' '
            << g_nz << ' ' << strokes;
    FILE* p = popen(command.str().c_str(), "r");
    if (!p) return;
    char line[512];
    std::cout << "\npeer (numpy + scikit-learn, same strokes, same volume):\n";
    while (fgets(line, sizeof line, p)) std::cout << "  " << line;
    pclose(p);
}
}  // namespace

BENCHMARK(BM_StrokeSegmentation)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(false)
    ->Iterations(1);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::unique_ptr<tvk::img::CDensityVolume> volume;
    if (!loadRawVolumeArgs(argc, argv, g_path, g_nx, g_ny, g_nz, volume)) return 1;
    data::CExtendedExamination exam;
    {
        data::CObjectPtr<data::CDensityData> v(
            storage().getEntry(data::Storage::PatientData, data::ENTRY_CREATE));
        v->resize(g_nx, g_ny, g_nz, 3);
        for (int z = 0; z < g_nz; ++z)
            for (int y = 0; y < g_ny; ++y)
                for (int x = 0; x < g_nx; ++x) v->set(x, y, z, volume->get(x, y, z));
    }
    volume.reset();
    exam.densityDataChanged(data::Storage::PatientData);
    {
        data::CObjectPtr<data::CDensityData> v(storage().getEntry(data::Storage::PatientData));
        storage().invalidate(v.getEntry(), 0);
    }
    colourSlices();
    makeStrokes();
    std::cout << "strokes: " << g_bone.size() << " bone voxels, " << g_soft.size()
              << " soft-tissue voxels\n";
    benchmark::RunSpecifiedBenchmarks();
    runPeer();
    benchmark::Shutdown();
    return 0;
}
