#pragma once

#include "base/Object.h"

namespace data
{
//! Voxel size, its inverse and the real (millimetre) extent of a density data set.
//! Positions in volume millimetres put voxel (0, 0, 0) at the origin; a voxel stands
//! at its corner, with no half-voxel offset.
class CCoordinatesConv : public tvk::base::CObject
{
public:
    //! Voxel size 1, inverse 1 and real size 64 on every axis.
    CCoordinatesConv();
    //! Voxel size (dx, dy, dz); real size voxel size times count when all three counts
    //! are positive, else the default 64. A zero voxel size gets inverse 0, so that
    //! conversions stay finite.
    CCoordinatesConv(double dx, double dy, double dz, int nx, int ny, int nz);
    CCoordinatesConv(const CCoordinatesConv& other);
    CCoordinatesConv& operator=(const CCoordinatesConv& other);
    ~CCoordinatesConv() override;

    //! Back to the defaults of the default constructor.
    void reset();
    //! Stores the voxel size and its inverse when all three are positive; otherwise
    //! changes nothing.
    void setVoxelSize(double dx, double dy, double dz);
    //! Sets the real size to the voxel counts times the current voxel size when all
    //! three counts are positive; otherwise changes nothing.
    void setVoxelCounts(int nx, int ny, int nz);

    double getVoxelSizeX() const { return m_voxelSize[0]; }
    double getVoxelSizeY() const { return m_voxelSize[1]; }
    double getVoxelSizeZ() const { return m_voxelSize[2]; }
    double getInvVoxelSizeX() const { return m_invVoxelSize[0]; }
    double getInvVoxelSizeY() const { return m_invVoxelSize[1]; }
    double getInvVoxelSizeZ() const { return m_invVoxelSize[2]; }
    double getRealSizeX() const { return m_realSize[0]; }
    double getRealSizeY() const { return m_realSize[1]; }
    double getRealSizeZ() const { return m_realSize[2]; }

    //! Voxel index of a millimetre coordinate: times the inverse voxel size, truncated
    //! toward zero (saturated to the int range; NaN gives 0).
    int toVoxelX(double mm) const { return truncate(mm * m_invVoxelSize[0]); }
    int toVoxelY(double mm) const { return truncate(mm * m_invVoxelSize[1]); }
    int toVoxelZ(double mm) const { return truncate(mm * m_invVoxelSize[2]); }

    //! Millimetre position of a voxel index (also fractional) along an axis.
    double toRealX(double voxel) const { return voxel * m_voxelSize[0]; }
    double toRealY(double voxel) const { return voxel * m_voxelSize[1]; }
    double toRealZ(double voxel) const { return voxel * m_voxelSize[2]; }

    bool operator==(const CCoordinatesConv& other) const;
    bool operator!=(const CCoordinatesConv& other) const { return !(*this == other); }

private:
    static int truncate(double v);

    double m_voxelSize[3];
    double m_invVoxelSize[3];
    double m_realSize[3];
};

}  // namespace data
