#pragma once

#include "data/slices/Slice.h"

namespace data
{
class CStorageEntry;
class CStorableFactory;

//! The cross-section of the jaw at one point of the dental curve (entry 1006):
//! a vertical slice along the curve's normal, about a quarter of the volume's
//! x-y diagonal to each side of the curve.
class CNormalSlice : public CSlice
{
public:
    //! Sampling value for trilinear interpolation; any other takes the nearest voxel.
    static constexpr int SAMPLING_INTERPOLATED = 4;

    //! curveValueIndex picks the curve parameter: 0 position, 1 width, 2 offset, 3 distance.
    explicit CNormalSlice(int curveValueIndex = 0);

    //! The base's reset, then half diagonal 100.
    void reset() override;
    //! Recomputes the slice at the dental curve's selected parameter.
    void update(const CEntryChanges& changes) override;
    virtual bool acceptsChange(CStorageEntry*) const { return true; }
    virtual bool hasData() const { return false; }

    //! Fills the density and region images along position + s * direction, in voxels.
    void sample(const float position[3], const float direction[3]);

    double getHalfDiagonal() const { return m_halfDiagonal; }
    float getPixelWidth() const { return m_pixelWidth; }
    float getPixelHeight() const { return m_pixelHeight; }
    double getOffset() const { return m_offset; }
    void setOffset(double offset) { m_offset = offset; }
    int getSampling() const { return m_sampling; }
    void setSampling(int sampling) { m_sampling = sampling; }
    int getCurveValueIndex() const { return m_curveValueIndex; }
    void setCurveValueIndex(int index) { m_curveValueIndex = index; }

private:
    double m_halfDiagonal = 100.0;
    float m_pixelWidth = 1.0f;
    float m_pixelHeight = 1.0f;
    double m_offset = 0.0;
    int m_sampling = SAMPLING_INTERPOLATED;
    int m_curveValueIndex = 0;
    // The density window's lower bound at the last update: the value of columns outside the volume.
    short m_background = -1500;
};

//! Entry 1005: an empty object that follows the normal slice.
class CAllNormalSlices : public tvk::base::CObject
{
};

//! Registers entries 1006 and 1005 with the table's dependencies.
void registerNormalSliceEntries(CStorableFactory& factory);

}  // namespace data
