#pragma once

#include "image/Volume.h"

namespace tvk::img
{
//! Density volume (signed 16-bit Hounsfield units) with its voxel size in
//! millimetres; the form in which volumes are filtered and saved.
class CDensityVolume : public CVolume<tDensityPixel, tvk::base::CPartedData<tDensityPixel>>
{
public:
    using tVolume = CVolume<tDensityPixel, tvk::base::CPartedData<tDensityPixel>>;
    static constexpr int DEFAULT_MARGIN = 3;

    //! 0 x 0 x 0 with margin 3, voxel size 1 x 1 x 1.
    CDensityVolume() : tVolume(0, 0, 0, DEFAULT_MARGIN) {}
    CDensityVolume(int x, int y, int z, int margin = DEFAULT_MARGIN) : tVolume(x, y, z, margin) {}
    CDensityVolume(const CDensityVolume& other) = default;
    CDensityVolume& operator=(const CDensityVolume& other)
    {
        tVolume::operator=(other);
        setVoxel(other.m_dX, other.m_dY, other.m_dZ);
        return *this;
    }
    ~CDensityVolume() override = default;

    //! Shares other's block and layout, and takes its voxel size.
    void makeRef(const CDensityVolume& other)
    {
        tVolume::makeRef(other);
        setVoxel(other.m_dX, other.m_dY, other.m_dZ);
    }
    using tVolume::makeRef;

    double getDX() const { return m_dX; }
    double getDY() const { return m_dY; }
    double getDZ() const { return m_dZ; }
    void setVoxel(double dx, double dy, double dz)
    {
        m_dX = dx;
        m_dY = dy;
        m_dZ = dz;
    }

protected:
    double m_dX = 1.0;
    double m_dY = 1.0;
    double m_dZ = 1.0;
};

}  // namespace tvk::img
