/*
 * Computes the voxel box an implant cylinder covers, copies that box out of a density volume,
 * writes the implant density into the voxels inside the cylinder, and copies the box back later.
 * findBox, save and burn apply the same checks in the same order: usable refuses radii and
 * coordinates that cannot be turned into int, boundingBox converts millimetres to voxel indices,
 * and inside requires the whole box to lie in the volume. A caller saves first, burns, then
 * restores. m_corner records where the saved copy belongs and stays -1 after a failed save, so
 * restore then writes nothing.
 */
#include "data/implants/ImplantVolume.h"

#include "data/volume/CoordinatesConv.h"

#include <algorithm>
#include <cmath>

namespace data
{
namespace
{
// Voxel indices of the box per axis, both corners inclusive; whether low <= high is checked by
// inside, not here.
struct SBox
{
    int low[3];
    int high[3];
};

// Indices truncate toward zero, as the rest of the program converts millimetres.
SBox boundingBox(const osg::Vec3f& a, const osg::Vec3f& b, double radius,
                 const CCoordinatesConv& coords)
{
    const float r = static_cast<float>(radius);
    const double inv[3] = {coords.getInvVoxelSizeX(), coords.getInvVoxelSizeY(),
                           coords.getInvVoxelSizeZ()};
    SBox box;
    for (int i = 0; i < 3; ++i)
    {
        // Example: a.x = 10, b.x = 12, r = 1 and voxel size 0.5 (inv 2): lo = 9 gives 18 and hi =
        // 13 gives 26, so x runs 18..26 inclusive.
        const float lo = std::min(a[i], b[i]) - r;
        const float hi = std::max(a[i], b[i]) + r;
        box.low[i] = static_cast<int>(lo * inv[i]);
        box.high[i] = static_cast<int>(hi * inv[i]);
    }
    return box;
}

bool inside(const SBox& box, const tvk::img::CVolumeBase& volume)
{
    const int size[3] = {volume.getXSize(), volume.getYSize(), volume.getZSize()};
    for (int i = 0; i < 3; ++i)
        if (box.low[i] < 0 || box.high[i] >= size[i] || box.high[i] < box.low[i]) return false;
    return true;
}

// The float to int conversion of a huge or NaN coordinate is undefined: such a
// box is refused before it is converted.
bool usable(const osg::Vec3f& a, const osg::Vec3f& b, double radius, const CCoordinatesConv& coords)
{
    const double inv[3] = {coords.getInvVoxelSizeX(), coords.getInvVoxelSizeY(),
                           coords.getInvVoxelSizeZ()};
    // The negated comparison also rejects a NaN radius, which radius < 0.0 alone would let
    // through.
    if (!(radius >= 0.0)) return false;
    for (int i = 0; i < 3; ++i)
    {
        const double lo = (std::min(a[i], b[i]) - radius) * inv[i];
        const double hi = (std::max(a[i], b[i]) + radius) * inv[i];
        // 2e9 stays below the int limit of about 2.147e9, so the casts in boundingBox get
        // representable values; the sums are done in double so they cannot overflow here.
        if (!std::isfinite(lo) || !std::isfinite(hi) || lo < -2e9 || hi > 2e9) return false;
    }
    return true;
}
}  // namespace

// m_saved starts as an empty volume, so getSaved and restore can dereference it before any save.
CImplantVolume::CImplantVolume() : m_saved(new tVolume) {}

bool CImplantVolume::findBox(const osg::Vec3f& entry, const osg::Vec3f& apex, double radius,
                             const tvk::img::CVolumeBase& volume, const CCoordinatesConv& coords,
                             int low[3], int high[3])
{
    // usable must come before boundingBox, whose float to int casts are only defined for the
    // values usable accepts.
    if (!usable(entry, apex, radius, coords)) return false;
    const SBox box = boundingBox(entry, apex, radius, coords);
    if (!inside(box, volume)) return false;
    for (int i = 0; i < 3; ++i)
    {
        low[i] = box.low[i];
        high[i] = box.high[i];
    }
    return true;
}

bool CImplantVolume::save(const osg::Vec3f& entry, const osg::Vec3f& apex, double radius,
                          const tVolume& volume, const CCoordinatesConv& coords)
{
    // The corner is reset first, so a failed save leaves a negative corner and restore writes
    // nothing instead of an older copy at its old place.
    m_corner[0] = m_corner[1] = m_corner[2] = -1;
    SBox box;
    if (!findBox(entry, apex, radius, volume, coords, box.low, box.high)) return false;
    // The extent is high - low + 1 because both corners are inclusive: x from 18 to 26 copies 9
    // voxels.
    m_saved->copyRegion(volume, box.low[0], box.low[1], box.low[2], box.high[0] - box.low[0] + 1,
                        box.high[1] - box.low[1] + 1, box.high[2] - box.low[2] + 1);
    for (int i = 0; i < 3; ++i) m_corner[i] = box.low[i];
    return true;
}

void CImplantVolume::burn(const osg::Vec3f& entry, const osg::Vec3f& apex, double radius,
                          tVolume& volume, const CCoordinatesConv& coords)
{
    if (!usable(entry, apex, radius, coords)) return;
    const SBox box = boundingBox(entry, apex, radius, coords);
    if (!inside(box, volume)) return;
    const float d[3] = {float(coords.getVoxelSizeX()), float(coords.getVoxelSizeY()),
                        float(coords.getVoxelSizeZ())};
    // Only voxels in the box are tested; p is the voxel index times the voxel size, the same
    // millimetre scale boundingBox divided by.
    for (int z = box.low[2]; z <= box.high[2]; ++z)
        for (int y = box.low[1]; y <= box.high[1]; ++y)
            for (int x = box.low[0]; x <= box.high[0]; ++x)
            {
                const osg::Vec3f p(x * d[0], y * d[1], z * d[2]);
                if (isInside(p, entry, apex, radius)) volume.set(x, y, z, IMPLANT_DENSITY);
            }
}

void CImplantVolume::restore(tVolume& volume) const
{
    const tVolume& saved = *m_saved;
    const int size[3] = {volume.getXSize(), volume.getYSize(), volume.getZSize()};
    const int extent[3] = {saved.getXSize(), saved.getYSize(), saved.getZSize()};
    // The saved copy must fit the target at the recorded corner; a corner of -1 from a failed save
    // stops here.
    for (int i = 0; i < 3; ++i)
        if (m_corner[i] < 0 || m_corner[i] + extent[i] > size[i]) return;
    // An empty saved volume writes nothing.
    if (extent[2] < 1) return;
    for (int z = 0; z < extent[2]; ++z)
        for (int y = 0; y < extent[1]; ++y)
            for (int x = 0; x < extent[0]; ++x)
                volume.set(m_corner[0] + x, m_corner[1] + y, m_corner[2] + z, saved.get(x, y, z));
}

// t is the projection of p - a on the axis, d its distance from a, and sqrt(d² - t²) its distance
// from the axis. Example: a = (0, 0, 0), b = (0, 0, 10), radius 2: p = (1, 0, 5) gives t = 5, d ≈
// 5.10, distance 1, inside; p = (0, 0, 11) has d = 11 > 10, outside.
bool CImplantVolume::isInside(const osg::Vec3f& p, const osg::Vec3f& a, const osg::Vec3f& b,
                              double radius)
{
    if (!(radius >= 0.0)) return false;
    const osg::Vec3f axis = b - a;
    const float len = axis.length();
    const osg::Vec3f ap = p - a;
    const float d = ap.length();
    // A zero-length axis is a point: only a voxel at the entry point itself can match.
    const float t = len > 0.0f ? (ap * axis) / len : 0.0f;
    // A point behind the entry point is outside: the cylinder is cut flat at a.
    if (t < 0.0f) return false;
    if (len < d) return false;
    // Rounding can make t slightly larger than d on the axis.
    const float h2 = std::max(d * d - t * t, 0.0f);
    return std::sqrt(h2) < radius;
}

}  // namespace data
