/*
 * Holds the per-axis voxel size, its reciprocal and the real extent of a density volume, and
 * converts between millimetres and voxel indices. The real size is always derived from the voxel
 * size current at the time of setVoxelCounts, so the voxel size has to be set first; setVoxelSize
 * and setVoxelCounts reject bad input and leave the old values. Conversions to voxel indices go
 * through truncate, which saturates before the int conversion.
 */
#include "data/volume/CoordinatesConv.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace data
{
namespace
{
constexpr double DEFAULT_REAL_SIZE = 64.0;
}

CCoordinatesConv::CCoordinatesConv() { reset(); }

CCoordinatesConv::CCoordinatesConv(double dx, double dy, double dz, int nx, int ny, int nz)
{
    reset();
    const double d[3] = {dx, dy, dz};
    for (int i = 0; i < 3; ++i)
    {
        m_voxelSize[i] = d[i];
        // Unlike setVoxelSize, this constructor stores zero or negative sizes as given; only a
        // zero size is special-cased, with an inverse of 0.
        m_invVoxelSize[i] = d[i] != 0.0 ? 1.0 / d[i] : 0.0;
    }
    // Called after the voxel sizes are stored, so the real size uses them: dx 0.5 and nx 512 give
    // a real x size of 256.
    setVoxelCounts(nx, ny, nz);
}

CCoordinatesConv::CCoordinatesConv(const CCoordinatesConv& other) : tvk::base::CObject(other)
{
    *this = other;
}

CCoordinatesConv& CCoordinatesConv::operator=(const CCoordinatesConv& other)
{
    tvk::base::CObject::operator=(other);
    std::copy(other.m_voxelSize, other.m_voxelSize + 3, m_voxelSize);
    std::copy(other.m_invVoxelSize, other.m_invVoxelSize + 3, m_invVoxelSize);
    std::copy(other.m_realSize, other.m_realSize + 3, m_realSize);
    return *this;
}

CCoordinatesConv::~CCoordinatesConv() = default;

void CCoordinatesConv::reset()
{
    for (int i = 0; i < 3; ++i)
    {
        m_voxelSize[i] = 1.0;
        m_invVoxelSize[i] = 1.0;
        m_realSize[i] = DEFAULT_REAL_SIZE;
    }
}

void CCoordinatesConv::setVoxelSize(double dx, double dy, double dz)
{
    // Negated test so that NaN counts as not positive.
    if (!(dx > 0.0 && dy > 0.0 && dz > 0.0)) return;
    const double d[3] = {dx, dy, dz};
    for (int i = 0; i < 3; ++i)
    {
        m_voxelSize[i] = d[i];
        m_invVoxelSize[i] = 1.0 / d[i];
    }
}

void CCoordinatesConv::setVoxelCounts(int nx, int ny, int nz)
{
    if (nx <= 0 || ny <= 0 || nz <= 0) return;
    const int n[3] = {nx, ny, nz};
    // Uses the stored voxel size, so a later setVoxelSize does not update the real size until this
    // is called again.
    for (int i = 0; i < 3; ++i) m_realSize[i] = m_voxelSize[i] * n[i];
}

bool CCoordinatesConv::operator==(const CCoordinatesConv& other) const
{
    // Exact comparison of every double, inverses included.
    return std::equal(m_voxelSize, m_voxelSize + 3, other.m_voxelSize) &&
           std::equal(m_invVoxelSize, m_invVoxelSize + 3, other.m_invVoxelSize) &&
           std::equal(m_realSize, m_realSize + 3, other.m_realSize);
}

int CCoordinatesConv::truncate(double v)
{
    // A float-to-int conversion out of range is undefined; coordinates from a mouse ray
    // far off the volume can get there.
    if (std::isnan(v)) return 0;
    // Saturates at the int limits; inside them the cast truncates toward zero, so -0.7 gives 0 and
    // 2.9 gives 2.
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace data
