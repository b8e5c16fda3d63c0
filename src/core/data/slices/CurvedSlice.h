#pragma once

#include "base/SharedPtr.h"
#include "data/slices/Slice.h"

#include <osg/Vec3d>

#include <vector>

namespace data
{
class CDensityData;
class CDentalCurve;
class CImplant;
class CImplantVolume;
class CStorageEntry;
class CStorableFactory;

//! An integer point of a rasterised line.
struct SLinePoint
{
    int x = 0;
    int y = 0;
    bool operator==(const SLinePoint& o) const { return x == o.x && y == o.y; }
};

//! Moves a along the line towards b onto the rectangle 0 <= x <= maxX,
//! 0 <= y <= maxY (b lies inside). Two passes, the ends swapping roles.
void clipSegment(osg::Vec3d& a, const osg::Vec3d& b, double maxX, double maxY);

//! The integer points of the line from a to b (Bresenham), both ends included;
//! out is emptied first and ends with max(|dx|, |dy|) + 1 points.
void rasterizeLine(std::vector<SLinePoint>& out, SLinePoint a, SLinePoint b);

//! The panoramic image (entry 1001): the active density volume unrolled along the
//! dental curve, one column per curve point spread by arc length, one row per
//! axial plane. Modes 8 and 16 sample a slab along the curve's normal with the
//! visible implants burnt in for the time of the computation.
class CCurvedSlice : public CSlice
{
public:
    //! Sampling modes.
    enum : int
    {
        MODE_NEAREST = 0,
        MODE_INTERPOLATED = 4,
        MODE_SLAB_AVERAGE = 8,
        MODE_SLAB_MAXIMUM = 16,
    };
    static constexpr int IMPLANT_BUFFERS = 20;

    CCurvedSlice();
    ~CCurvedSlice() override;

    //! The base's reset, half-width 15, modes 8 / 4 / 8 and 20 new implant buffers.
    void reset() override;
    //! Recomputes the image unless every recorded flag carries 32, or every one 64.
    void update(const CEntryChanges& changes) override;
    virtual bool acceptsChange(CStorageEntry*) const { return true; }
    virtual bool hasData() const { return false; }

    //! The curve's length in voxels of the active density data, truncated.
    int getWidth();
    //! Place of an implant in the image: entry (column, row) and the axis to the apex.
    void projectImplant(const CImplant& implant, double entry[2], double axis[2]);

    int getMode() const { return m_mode; }
    void setMode(int mode) { m_mode = mode; }
    int getFastMode() const { return m_fastMode; }
    int getFullMode() const { return m_fullMode; }
    double getHalfWidth() const { return m_halfWidth; }

    //! Curve length in voxels of the volume (segment lengths scaled by the inverse voxel size).
    static int computeWidth(const CDentalCurve& curve, const CDensityData& volume);

private:
    int m_mode = MODE_SLAB_AVERAGE;
    int m_fastMode = MODE_INTERPOLATED;
    int m_fullMode = MODE_SLAB_AVERAGE;
    double m_halfWidth = 15.0;
    std::vector<tvk::base::CSharedPtr<CImplantVolume>> m_buffers;
};

//! Registers entry 1001 with the table's dependencies.
void registerCurvedSliceEntry(CStorableFactory& factory);

}  // namespace data
