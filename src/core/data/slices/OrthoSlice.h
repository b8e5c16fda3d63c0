#pragma once

#include "data/slices/Slice.h"

namespace data
{
class CDensityData;
class CStorageEntry;
class CStorableFactory;

//! An axis-aligned slice of the active density data (entries 21 to 23): a cut
//! at a position along the slice's axis, or a maximum or average projection
//! along it.
class COrthoSlice : public CSlice
{
public:
    //! Imaging modes, named "Default", "MIP" and "RTG" in the ortho-slices panel.
    enum : int
    {
        MODE_DEFAULT = 0,
        MODE_MIP = 1,
        MODE_RTG = 2,
    };

    //! Position the reset sets.
    static constexpr int RESET_POSITION = 32;

    COrthoSlice() = default;

    //! The base's reset, then position 32 and mode 0.
    void reset() override;
    //! Slices are never saved.
    virtual bool hasData() const { return false; }
    virtual bool acceptsChange(CStorageEntry*) const { return true; }

    virtual void projectMaximum(const CDensityData& volume) = 0;
    virtual void projectAverage(const CDensityData& volume) = 0;

    int getPosition() const { return m_position; }
    void setPosition(int position) { m_position = position; }
    int getMode() const { return m_mode; }
    void setMode(int mode) { m_mode = mode; }

protected:
    //! The update shared by the three classes; Axis 2 (XY), 1 (XZ) or 0 (YZ) is the
    //! axis the position and the projections run along.
    template <int Axis>
    void updateSlice(const CEntryChanges& changes);
    template <int Axis>
    void project(const CDensityData& volume, bool maximum);

    int m_position = 0;
    int m_mode = 0;
};

//! The axial slice (entry 21): x by y, position along z.
class COrthoSliceXY : public COrthoSlice
{
public:
    void update(const CEntryChanges& changes) override;
    void projectMaximum(const CDensityData& volume) override;
    void projectAverage(const CDensityData& volume) override;
};

//! The coronal slice (entry 22): x by z, position along y.
class COrthoSliceXZ : public COrthoSlice
{
public:
    void update(const CEntryChanges& changes) override;
    void projectMaximum(const CDensityData& volume) override;
    void projectAverage(const CDensityData& volume) override;
};

//! The sagittal slice (entry 23): y by z, position along x.
class COrthoSliceYZ : public COrthoSlice
{
public:
    void update(const CEntryChanges& changes) override;
    void projectMaximum(const CDensityData& volume) override;
    void projectAverage(const CDensityData& volume) override;
};

//! Registers entries 21, 22 and 23 with their slices and the table's dependencies.
void registerOrthoSliceEntries(CStorableFactory& factory);

}  // namespace data
