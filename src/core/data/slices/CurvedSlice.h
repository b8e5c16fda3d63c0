#pragma once

#include "base/SharedPtr.h"
#include "data/slices/Slice.h"

#include <osg/Vec3d>
#include <osg/Vec3f>

#include <vector>

namespace data
{
class CDensityData;
class CDentalCurve;
class CCoordinatesConv;
class CImplant;
class CImplantBurnIn;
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
//!
//! When only implants changed since the last cut, a slab image is cut again only
//! in the columns whose slab lines cross the boxes the changed implants left or
//! took, and only in those boxes' planes: every other pixel would come out the
//! same. The other modes do not show implants and keep their image as it is.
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

    //! Columns the last update cut: all of them for a whole cut, 0 when it kept the image.
    int getRecutColumns() const { return m_recutColumns; }

    //! An implant as the last slab cut burnt it, with the voxel box it could change.
    struct SBurntImplant
    {
        int slot = 0;
        osg::Vec3f entry;
        osg::Vec3f apex;
        double radius = 0.0;
        int low[3] = {0, 0, 0};
        int high[3] = {0, 0, 0};
    };

private:
    //! What a cut depends on besides the implants.
    struct SCutKey
    {
        int dataId = -1;
        int dataVersion = -1;
        int curveVersion = -1;
        int mode = -1;
        short background = 0;
        double halfWidth = 0.0;
        bool operator==(const SCutKey& o) const
        {
            return dataId == o.dataId && dataVersion == o.dataVersion &&
                   curveVersion == o.curveVersion && mode == o.mode && background == o.background &&
                   halfWidth == o.halfWidth;
        }
    };

    //! Cuts rows z0 <= z < z1 of the listed columns from the slab lines.
    void cutSlabColumns(const CDensityData& data, const std::vector<int>& columns, int z0, int z1,
                        short background);
    //! Cuts again what the implants that changed since the last cut can have changed,
    //! burning in only the implants that reach the columns it cuts; rows gets the
    //! rows it cut, first and one past the last.
    void recutImplantColumns(const CDensityData& data, const CCoordinatesConv& conv,
                             CImplantBurnIn& burnIn, short background, int rows[2]);

    int m_mode = MODE_SLAB_AVERAGE;
    int m_fastMode = MODE_INTERPOLATED;
    int m_fullMode = MODE_SLAB_AVERAGE;
    double m_halfWidth = 15.0;
    std::vector<tvk::base::CSharedPtr<CImplantVolume>> m_buffers;

    // The last cut, kept for cutting again where implants moved: its key (valid only
    // once the cut finished), the implants it burnt, and every column's slab line as
    // voxel offsets in a plane, column q's from m_lineFirst[q] to m_lineFirst[q + 1].
    SCutKey m_cutKey;
    bool m_cutValid = false;
    std::vector<SBurntImplant> m_burnt;
    std::vector<int> m_lineFirst;
    std::vector<int> m_lineOffsets;
    int m_lineRowStride = 0;
    int m_recutColumns = 0;
};

//! Registers entry 1001 with the table's dependencies.
void registerCurvedSliceEntry(CStorableFactory& factory);

}  // namespace data
