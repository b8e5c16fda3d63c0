/*
 * Builds a small preview surface of the patient density data. build resamples the volume to an N ×
 * N × N grid by interpolation, findThreshold picks Otsu's threshold from a density histogram, the
 * grid is split into 0 and 1, and marching cubes makes a mesh that is reduced to its largest part,
 * smoothed and shifted towards the centre. update rebuilds when the patient data changed, and
 * reset clears and makes the colour white again. Every early return in build leaves the model
 * hidden with the empty mesh created at its start.
 */
#include "data/models/PreviewModel.h"

#include "data/volume/DensityData.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "image/DensityVolume.h"
#include "mesh/MCMarchingCubes.h"
#include "mesh/MCSmallAreasReduction.h"
#include "mesh/MCSmoothing.h"
#include "mesh/MCTriS.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace data
{
namespace
{
constexpr int MIN_DENSITY = -1500;
constexpr int MAX_DENSITY = 7000;
// One bin per integer density: 7000 - (-1500) + 1 = 8501 bins; densities outside that range are
// not counted.
constexpr int BINS = MAX_DENSITY - MIN_DENSITY + 1;
constexpr int N = CPreviewModel::PREVIEW_SIZE;
}  // namespace

void CPreviewModel::reset()
{
    clear();
    m_color = CColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

void CPreviewModel::update(const CEntryChanges& changes)
{
    if (!changes.hasChanged(Storage::PatientData) || changes.checkFlagsAll(4)) return;
    m_visible = false;
    createMesh();
    CObjectPtr<CDensityData> data(
        CDataStorage::getInstance()->getEntry(Storage::PatientData, ENTRY_READ));
    // The empty default is uniform, but the interpolation's truncated terms would
    // give it a few near values to split: no patient data, no preview.
    if (!data->hasData()) return;
    build(*data);
}

template <class V>
bool CPreviewModel::findThreshold(const V& volume, int& threshold)
{
    std::vector<int> histogram(BINS, 0);
    for (int z = 0; z < volume.getZSize(); ++z)
        for (int y = 0; y < volume.getYSize(); ++y)
            for (int x = 0; x < volume.getXSize(); ++x)
            {
                const int v = volume.get(x, y, z);
                if (v >= MIN_DENSITY && v <= MAX_DENSITY) ++histogram[v - MIN_DENSITY];
            }

    long long total = 0;
    for (int c : histogram) total += c;
    if (total == 0) return false;
    std::vector<double> p(BINS);
    double mean = 0.0;
    for (int i = 0; i < BINS; ++i)
    {
        p[i] = double(histogram[i]) / double(total);
        mean += i * p[i];
    }

    // The 1e-6 offset keeps w0n above zero, so the division for mean0 stays finite even for the
    // first occupied bin.
    double w0 = 0.000001, w1 = 0.999999, mean0 = 0.0, best = -1.0;
    for (int i = 0; i < BINS - 1; ++i)
    {
        // An empty bin adds nothing to either class, so it cannot give a new split.
        if (histogram[i] == 0) continue;
        const double w0n = w0 + p[i];
        // Running mean of the lower class in bin units: the old mean weighted by w0 plus bin i
        // weighted by p[i].
        mean0 = (i * p[i] + w0 * mean0) / w0n;
        w1 -= p[i];
        // The upper class mean is (mean - w0n·mean0) / w1; v is the between-class variance
        // w0·w1·(mean0 - mean1)².
        const double d = mean0 - (mean - w0n * mean0) / w1;
        const double v = d * d * w0n * w1;
        if (v > best)
        {
            best = v;
            // The threshold is the first density above bin i, so densities >= threshold form the
            // upper class: bin 2500 gives -1500 + 2500 + 1 = 1001.
            threshold = MIN_DENSITY + i + 1;
        }
        w0 = w0n;
    }
    // When all voxels fall in one bin, d is 0 for every split, best ends at 0 and the result is
    // false.
    return best > 0.0;
}

void CPreviewModel::build(const CDensityData& data)
{
    m_visible = false;
    createMesh();

    const int nx = data.getXSize(), ny = data.getYSize(), nz = data.getZSize();
    // A flat axis has no extent to resample along and would make the scale 0.
    if (nx < 2 || ny < 2 || nz < 2) return;
    // Source voxels per preview voxel: nx = 97 and N = 48 give 96 / 47 ≈ 2.04, so index 47 lands
    // on source voxel 96.
    const double sx = (nx - 1) / double(N - 1), sy = (ny - 1) / double(N - 1),
                 sz = (nz - 1) / double(N - 1);
    // Physical extents in the source's units; dividing the voxel sizes by the largest, m, makes
    // the longest side of the preview measure 1.
    const double ex = N * sx * data.getDX(), ey = N * sy * data.getDY(), ez = N * sz * data.getDZ();
    const double m = std::max({ex, ey, ez});
    if (!(m > 0.0)) return;

    // The interpolation reads the next voxel along each axis: the margin holds it, and a
    // volume without margins keeps its last sample just inside its last voxel.
    const auto last = [&data](int n)
    { return data.getMargin() > 0 ? double(n - 1) : std::nextafter(double(n - 1), 0.0); };
    const double xMax = last(nx), yMax = last(ny), zMax = last(nz);
    tvk::img::CDensityVolume preview(N, N, N, 3);
    preview.setVoxel(sx * data.getDX() / m, sy * data.getDY() / m, sz * data.getDZ() / m);
    double pz = 0.0;
    for (int k = 0; k < N; ++k, pz += sz)
    {
        double py = 0.0;
        for (int j = 0; j < N; ++j, py += sy)
        {
            double px = 0.0;
            for (int i = 0; i < N; ++i, px += sx)
                preview.set(i, j, k, data.interpolate(std::min(px, xMax), std::min(py, yMax),
                                                      std::min(pz, zMax)));
        }
    }

    int threshold = 0;
    if (!findThreshold(preview, threshold)) return;
    for (int k = 0; k < N; ++k)
        for (int j = 0; j < N; ++j)
            for (int i = 0; i < N; ++i)
                preview.set(i, j, k, preview.get(i, j, k) >= threshold ? 1 : 0);

    auto mesh = std::make_unique<mshk::MCTriS>();
    {
        mshk::MCMarchingCubes cubes;
        cubes.setVolumeGeometry(N, N, N, float(preview.getDX()), float(preview.getDY()),
                                float(preview.getDZ()));
        // On failure unique_ptr deletes the partial mesh and the model stays hidden and empty.
        if (!cubes.generate(*mesh, mshk::packThresholds(1, 1), preview)) return;
        cubes.freeBuffers();
    }
    mshk::MCSmallAreasReduction().keepLargest(*mesh);
    if (!mshk::MCSmoothing().smooth(*mesh, 10, 0.999, 0.001)) return;

    // Centre: for many vertices this puts their mean at (0.5, 0.5, 0.5).
    double sum[3] = {0.0, 0.0, 0.0};
    int n = 0;
    for (mshk::MCVertex* v = mesh->getVerticeS()->getFirst(); v; v = v->getNext(), ++n)
    {
        sum[0] += v->x;
        sum[1] += v->y;
        sum[2] += v->z;
    }
    for (mshk::MCVertex* v = mesh->getVerticeS()->getFirst(); v; v = v->getNext())
    {
        // The shift averages in one extra vertex at 0.5, so an empty mesh divides by 1 instead of
        // 0. Example: 3 vertices with x summing to 0.3 (mean 0.1) move by 0.5 - 0.8 / 4 = 0.3, to
        // a mean of 0.4.
        v->x += 0.5 - (0.5 + sum[0]) / (n + 1);
        v->y += 0.5 - (0.5 + sum[1]) / (n + 1);
        v->z += 0.5 - (0.5 + sum[2]) / (n + 1);
    }

    // setMesh drops the empty mesh made by createMesh at the start of build.
    setMesh(mesh.release(), true);
    m_visible = true;
}

}  // namespace data
