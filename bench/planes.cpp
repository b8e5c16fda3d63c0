// Plane copies of a CT-sized density volume (512 x 512 x 400, margin 3): the
// three orthogonal cuts the slice views take on every slice move. Each
// operation is timed beside a plain per-voxel loop over the same plane.
#include "image/DensityVolume.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using tvk::img::CDensityVolume;
using CImg = CDensityVolume::tImage;

constexpr int SX = 512, SY = 512, SZ = 400;

CDensityVolume& volume()
{
    // Built once on the first call and shared by every benchmark, so the planes that BM_SetPlane
    // writes stay in the volume that later benchmarks read.
    static std::unique_ptr<CDensityVolume> v = []
    {
        auto vol = std::make_unique<CDensityVolume>(SX, SY, SZ, 3);
        auto& data = vol->getStorage();
        // Voxel values cycle through -1000..3000; for example, i = 4000 gives 3000 and i = 4001
        // wraps to -1000.
        for (int i = 0; i < data.getCount(); ++i) data.at(i) = static_cast<short>(i % 4001 - 1000);
        return vol;
    }();
    return *v;
}

enum Plane
{
    XY,
    XZ,
    YZ
};

// The image takes the two in-plane axes: XZ is SX wide and SZ tall, and YZ is SY wide and SZ tall,
// matching the voxel order in BM_GetPlanePerVoxel.
CImg makeImage(Plane p)
{
    switch (p)
    {
        case XY:
            return CImg(SX, SY, 0);
        case XZ:
            return CImg(SX, SZ, 0);
        default:
            return CImg(SY, SZ, 0);
    }
}

// The number of planes along the axis normal to the cut: 400 for XY and 512 for XZ and YZ.
int planeCount(Plane p) { return p == XY ? SZ : (p == XZ ? SY : SX); }

void BM_GetPlane(benchmark::State& state)
{
    const Plane p = static_cast<Plane>(state.range(0));
    const CDensityVolume& v = volume();
    CImg img = makeImage(p);
    int index = 0;
    for (auto _ : state)
    {
        // A stride of 37 is coprime with 400 and 512, so every plane is visited. For XY the
        // sequence runs 370, then 407 % 400 = 7.
        index = (index + 37) % planeCount(p);
        const bool ok = p == XY ? v.getPlaneXY(index, img)
                                : (p == XZ ? v.getPlaneXZ(index, img) : v.getPlaneYZ(index, img));
        benchmark::DoNotOptimize(ok);
        // Marking the image as used keeps the copy from being optimised away.
        benchmark::DoNotOptimize(img.getPtr(0, 0));
    }
    // Items are the voxels in one plane, so the reported rate is in voxels per second.
    state.SetItemsProcessed(state.iterations() * img.getXSize() * img.getYSize());
}

void BM_SetPlane(benchmark::State& state)
{
    const Plane p = static_cast<Plane>(state.range(0));
    CDensityVolume& v = volume();
    CImg img = makeImage(p);
    // Every set writes the same constant plane, so the value does not depend on the index.
    img.fill(7);
    int index = 0;
    for (auto _ : state)
    {
        index = (index + 37) % planeCount(p);
        const bool ok = p == XY ? v.setPlaneXY(index, img)
                                : (p == XZ ? v.setPlaneXZ(index, img) : v.setPlaneYZ(index, img));
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations() * img.getXSize() * img.getYSize());
}

// Peer: the same cut read voxel by voxel through the part index.
void BM_GetPlanePerVoxel(benchmark::State& state)
{
    const Plane p = static_cast<Plane>(state.range(0));
    const CDensityVolume& v = volume();
    CImg img = makeImage(p);
    int index = 0;
    for (auto _ : state)
    {
        index = (index + 37) % planeCount(p);
        for (int j = 0; j < img.getYSize(); ++j)
        {
            short* row = img.getPtr(0, j);
            for (int i = 0; i < img.getXSize(); ++i)
            {
                row[i] = p == XY ? v.get(i, j, index)
                                 : (p == XZ ? v.get(i, index, j) : v.get(index, i, j));
            }
        }
        benchmark::DoNotOptimize(img.getPtr(0, 0));
    }
    state.SetItemsProcessed(state.iterations() * img.getXSize() * img.getYSize());
}

void planeArgs(benchmark::internal::Benchmark* b)
{
    // Each benchmark runs once for each plane, with 0, 1 and 2 standing for XY, XZ and YZ.
    b->ArgName("plane")->Arg(XY)->Arg(XZ)->Arg(YZ)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_GetPlane)->Apply(planeArgs);
BENCHMARK(BM_SetPlane)->Apply(planeArgs);
BENCHMARK(BM_GetPlanePerVoxel)->Apply(planeArgs);
}  // namespace

BENCHMARK_MAIN();
