/*
 * Cuts a vertical slice through the active density volume along the dental curve's normal at one
 * curve parameter. update gathers the inputs: the curve point and normal, the volume's half
 * diagonal, and the window's lower edge as background. It turns the point into a voxel position
 * moved m_offset along the normal and hands that to sample. sample fills the density image one
 * plane at a time, fills region labels when coloring is on, sets the pixel size, and then
 * colorizes and refreshes the texture.
 */
#include "data/slices/NormalSlice.h"

#include "data/volume/CoordinatesConv.h"
#include "data/volume/DensityData.h"
#include "data/coloring/DensityWindowEntry.h"
#include "data/curve/DentalCurve.h"
#include "data/document/EntryTable.h"
#include "data/document/GlobalSignals.h"
#include "data/storage/ObjectPtr.h"
#include "data/volume/RegionData.h"
#include "data/slices/SliceParallel.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace data
{
namespace
{
// Picks the curve value that places the slice. Index 1 gives the width, 2 the offset and 3 the
// distance; any other index, including the 0 the factory passes, gives the position.
double curveValue(const CDentalCurve& curve, int index)
{
    switch (index)
    {
        case 1:
            return curve.getWidth();
        case 2:
            return curve.getOffset();
        case 3:
            return curve.getDistance();
        default:
            return curve.getPosition();
    }
}

// Slices made by the factory use index 0, so they follow the curve's position value.
CStorableData* createNormalSlice() { return new CObjectHolder<CNormalSlice>(new CNormalSlice(0)); }
}  // namespace

CNormalSlice::CNormalSlice(int curveValueIndex) : m_curveValueIndex(curveValueIndex) {}

void CNormalSlice::reset()
{
    CSlice::reset();
    m_halfDiagonal = 100.0;
}

// The changes are ignored, so every call recomputes the whole slice.
void CNormalSlice::update(const CEntryChanges&)
{
    CObjectPtr<CDentalCurve> curve(storage().getEntry(Storage::DentalCurve, ENTRY_READ));
    {
        const int id = GetActiveDataSetSignal::getInstance()->invoke();
        CObjectPtr<CDensityData> data(storage().getEntry(id, ENTRY_READ));
        const double ex = data->getDX() * data->getXSize();
        const double ey = data->getDY() * data->getYSize();
        // Half the diagonal of the volume's xy extent in physical units; 400 voxels of 0.25 on
        // both axes give ex = ey = 100 and a half diagonal of about 70.7.
        m_halfDiagonal = 0.5 * std::sqrt(ex * ex + ey * ey);
    }
    {
        CObjectPtr<CDensityWindow> window(storage().getEntry(Storage::DensityWindow, ENTRY_READ));
        const SDensityWindow& dw = window->getWindow();
        // The background is the window's centre minus half its width, so centre 400 with width
        // 2000 gives -600.
        m_background = static_cast<short>(dw.centre - dw.width / 2);
    }
    const double p = curveValue(*curve, m_curveValueIndex);
    osg::Vec3d point, normal;
    curve->getPoint(p, point);
    curve->getNormal(p, normal);
    const CCoordinatesConv conv = GetCoordinatesConvSignal::getInstance()->invoke();
    // x and y are scaled into voxel units by the inverse voxel size and shifted by one, while z is
    // used unchanged.
    const osg::Vec3d pv(point.x() * conv.getInvVoxelSizeX() - 1.0,
                        point.y() * conv.getInvVoxelSizeY() - 1.0, point.z());
    const float position[3] = {static_cast<float>(pv.x() + m_offset * normal.x()),
                               static_cast<float>(pv.y() + m_offset * normal.y()),
                               static_cast<float>(pv.z() + m_offset * normal.z())};
    // The direction is the curve normal as given, not rescaled to voxel units.
    const float direction[3] = {static_cast<float>(normal.x()), static_cast<float>(normal.y()),
                                static_cast<float>(normal.z())};
    sample(position, direction);
}

void CNormalSlice::sample(const float position[3], const float direction[3])
{
    const int id = GetActiveDataSetSignal::getInstance()->invoke();
    CObjectPtr<CDensityData> data(storage().getEntry(id, ENTRY_READ));
    const int X = data->getXSize(), Y = data->getYSize(), h = data->getZSize();
    const double g = std::sqrt(static_cast<double>(X) * X + static_cast<double>(Y) * Y);
    // The image has floor(g / 2) columns, and column u lies at s = -g/4 + u along the line. For a
    // 400 x 400 volume, g is about 565.7, giving 282 columns that run from s = -141.4 to 140.6
    // around the position.
    const int m = static_cast<int>(std::floor(g * 0.5));
    m_densityImage.resize(m, h, 0);
    m_densityImage.fill(m_background);

    // The line position of every column; x < 0 marks one outside the volume.
    std::vector<float> qx(static_cast<std::size_t>(m)), qy(static_cast<std::size_t>(m));
    for (int u = 0; u < m; ++u)
    {
        const double s = -g / 4.0 + u;
        qx[u] = static_cast<float>(direction[0] * s + position[0]);
        qy[u] = static_cast<float>(direction[1] * s + position[1]);
    }
    // Both far faces count as inside, which is why nearest sampling clamps to the last voxel.
    auto inside = [](float x, float y, int sx, int sy) {
        return x >= 0.0f && x <= static_cast<float>(sx) && y >= 0.0f && y <= static_cast<float>(sy);
    };

    // Any sampling other than interpolated takes the nearest voxel by truncation.
    const bool interpolated = m_sampling == SAMPLING_INTERPOLATED;
    // When the volume has no extent, the image stays filled with the background.
    if (X > 0 && Y > 0)
    {
        const int rowStride = data->getRowStride();
        std::vector<SPlaneInterpolation> samples(static_cast<std::size_t>(m));
        // Only columns inside the volume are marked used; the rest keep the background in every
        // row.
        std::vector<char> used(static_cast<std::size_t>(m), 0);
        for (int u = 0; u < m; ++u)
        {
            if (!inside(qx[u], qy[u], X, Y)) continue;
            used[u] = 1;
            if (interpolated)
            {
                samples[u] = SPlaneInterpolation(qx[u], qy[u], rowStride);
                continue;
            }
            // A point on the far face belongs to the last voxel, not one past it.
            const int x = std::min(static_cast<int>(qx[u]), X - 1);
            const int y = std::min(static_cast<int>(qy[u]), Y - 1);
            samples[u].offset = y * rowStride + x;
        }
        // Large images pass 16 to parallelChunks and small ones pass h, so the planes of a small
        // image form a single range.
        const bool split = static_cast<long long>(m) * h >= PARALLEL_SAMPLES;
        parallelChunks(h, split ? 16 : h,
                       [&](int z0, int z1)
                       {
                           for (int z = z0; z < z1; ++z)
                           {
                               const CDensityPlane plane(*data, z);
                               short* out = m_densityImage.getPtr(0, z);
                               for (int u = 0; u < m; ++u)
                               {
                                   if (!used[u]) continue;
                                   out[u] = interpolated ? plane.interpolate(samples[u], rowStride)
                                                         : plane[samples[u].offset];
                               }
                           }
                       });
    }

    bool regions = false;
    if (storage().hasEntry(Storage::RegionData))
    {
        CObjectPtr<CRegionData> region(storage().getEntry(Storage::RegionData, ENTRY_READ));
        if (region->getColoringFlag())
        {
            const int rx = region->getXSize(), ry = region->getYSize();
            // Only the planes present in both volumes are filled; the rest keep the 0 from the
            // fill.
            const int rh = std::min(h, region->getZSize());
            m_regionImage.resize(m, h, 0);
            // Columns outside the label volume are "not classified", never stale.
            m_regionImage.fill(0);
            // first holds each column's label index in plane 0, and row z adds z * planeStride. A
            // value of -1 marks a column outside the label volume.
            std::vector<int> first(static_cast<std::size_t>(m), -1);
            for (int u = 0; u < m && rx > 0 && ry > 0; ++u)
            {
                if (!inside(qx[u], qy[u], rx, ry)) continue;
                const int x = std::min(static_cast<int>(qx[u]), rx - 1);
                const int y = std::min(static_cast<int>(qy[u]), ry - 1);
                first[u] = region->getIdx(x, y, 0);
            }
            const int planeStride = region->getPlaneStride();
            const auto& labels = region->getStorage();
            parallelChunks(rh, 16,
                           [&](int z0, int z1)
                           {
                               for (int z = z0; z < z1; ++z)
                               {
                                   unsigned short* out = m_regionImage.getPtr(0, z);
                                   for (int u = 0; u < m; ++u)
                                       if (first[u] >= 0)
                                           out[u] = labels.at(first[u] + z * planeStride);
                               }
                           });
            regions = true;
        }
    }
    // Without coloured region data, the region image is emptied to size zero.
    if (!regions) m_regionImage.resize(0, 0, 0);

    // One column step is the direction scaled by the voxel sizes. With normal (0.6, 0.8) and dx =
    // dy = 0.25, the pixel width is 0.25.
    const double dx = direction[0] * data->getDX(), dy = direction[1] * data->getDY();
    m_pixelWidth = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    m_pixelHeight = static_cast<float>(data->getDZ());

    // The flag returned by colorize decides whether the texture is reloaded.
    const bool reload = colorize(false);
    updateTexture(reload);
}

void registerNormalSliceEntries(CStorableFactory& factory)
{
    // The single normal slice is created through createNormalSlice, which uses curve value index
    // 0.
    factory.registerEntry(Storage::NormalSlice, &createNormalSlice,
                          Storage::getTableDependencies(Storage::NormalSlice));
    factory.registerEntry(Storage::AllNormalSlices, &CObjectHolder<CAllNormalSlices>::create,
                          Storage::getTableDependencies(Storage::AllNormalSlices));
}

}  // namespace data
