#pragma once

#include "data/storage/StorableData.h"
#include "data/storage/UndoManager.h"
#include "image/RunLength.h"
#include "image/Volume.h"

#include <climits>
#include <cstdint>

namespace data
{
class CEntryChanges;

//! Run-length code of 16-bit labels held by the region snapshots.
using CRunLengthCode = tvk::img::CRunLengthCode;

//! Snapshot type of every region-volume snapshot.
constexpr int REGION_SNAPSHOT_TYPE = 1;

//! Snapshot of every label of a volume, x fastest, then y, then z.
template <class V>
class CVolumeSnapshot : public CSnapshot
{
public:
    explicit CVolumeSnapshot(CUndoProvider* provider, int type = REGION_SNAPSHOT_TYPE)
        : CSnapshot(type, provider)
    {
    }

    std::int64_t getSize() override { return getCodedSize(); }
    //! Bytes of the coded labels: control bytes plus two per value.
    long long getCodedSize() const { return m_code.getSize(); }

    //! Decodes the labels into volume over its present sizes.
    virtual bool decode(V& volume) const;

    CRunLengthCode& getCode() { return m_code; }
    const CRunLengthCode& getCode() const { return m_code; }

private:
    CRunLengthCode m_code;
};

//! Snapshot of one plane of labels; Axis is the axis the index runs along
//! (2: XY plane z = index, 1: XZ plane y = index, 0: YZ plane x = index).
template <class V, int Axis>
class CPlaneSnapshot : public CSnapshot
{
public:
    CPlaneSnapshot(CUndoProvider* provider, int index, int type = REGION_SNAPSHOT_TYPE)
        : CSnapshot(type, provider), m_index(index)
    {
    }

    std::int64_t getSize() override { return getCodedSize(); }
    long long getCodedSize() const { return m_code.getSize(); }
    int getIndex() const { return m_index; }

    CRunLengthCode& getCode() { return m_code; }
    const CRunLengthCode& getCode() const { return m_code; }

private:
    CRunLengthCode m_code;
    int m_index;
};

//! The plane z = index: x size x y size labels, x fastest.
template <class V>
class CPlaneXYSnapshot : public CPlaneSnapshot<V, 2>
{
    using CPlaneSnapshot<V, 2>::CPlaneSnapshot;
};

//! The plane y = index: x size x z size labels, x fastest.
template <class V>
class CPlaneXZSnapshot : public CPlaneSnapshot<V, 1>
{
    using CPlaneSnapshot<V, 1>::CPlaneSnapshot;
};

//! The plane x = index: y size x z size labels, y fastest.
template <class V>
class CPlaneYZSnapshot : public CPlaneSnapshot<V, 0>
{
    using CPlaneSnapshot<V, 0>::CPlaneSnapshot;
};

//! Undo provider of a label volume: whole-volume and single-plane snapshots.
template <class V>
class CVolumeUndo : public CUndoProvider
{
public:
    using tImage = typename V::tImage;

    CVolumeUndo(V& volume, int entryId, bool invalidate)
        : CUndoProvider(entryId, invalidate), m_volume(volume)
    {
    }

    //! A snapshot of the present labels of the part the given snapshot covers;
    //! null for a snapshot of another kind.
    CSnapshot* makeSnapshot(CSnapshot* snapshot) override;
    //! Puts the snapshot's labels back and, when asked to, invalidates the entry;
    //! a snapshot of another kind changes nothing.
    void restore(CSnapshot* snapshot) override;

    virtual CSnapshot* makeVolumeSnapshot();
    virtual CSnapshot* makePlaneXYSnapshot(int z);
    virtual CSnapshot* makePlaneXZSnapshot(int y);
    virtual CSnapshot* makePlaneYZSnapshot(int x);

    //! Decodes up to count labels into the inner pixels of image, row by row.
    static bool unpackRuns(const CRunLengthCode& code, tImage& image, int count);

private:
    template <int Axis>
    CSnapshot* makePlaneSnapshot(int index, int type);
    template <int Axis>
    bool restorePlane(const CPlaneSnapshot<V, Axis>& snapshot);
    void invalidateEntry();

    V& m_volume;
};

//! Entry 501: one label per voxel of the patient data (0 "Not classified",
//! 1 to 9 the regions of entry 502), the overlay flag and the volume's undo.
class CRegionData : public tvk::img::CVolume<std::uint16_t, tvk::base::CPartedData<std::uint16_t>>
{
public:
    using tVolume = tvk::img::CVolume<std::uint16_t, tvk::base::CPartedData<std::uint16_t>>;
    static constexpr int MIN_MARGIN = 3;

    //! 1 x 1 x 1, margin 3, labels 0, flag false.
    CRegionData();
    CRegionData(const CRegionData&) = delete;
    ~CRegionData() override;

    //! Copies the extent common to both volumes; the rest stays.
    virtual CRegionData& operator=(const tVolume& other);

    //! Whether the region overlay is shown.
    void setColoringFlag(bool shown) { m_coloringFlag = shown; }
    bool getColoringFlag() const { return m_coloringFlag; }

    CVolumeUndo<tVolume>& getUndo() { return m_undo; }

    //! Entry 501's pending update: follows the size of the patient data (entry
    //! 101) and clears the labels when it changed.
    void update(const CEntryChanges& changes);
    //! 1 x 1 x 1, margin 3, labels 0, flag false.
    void reset();
    //! True when the x size exceeds 1.
    bool hasData() const { return getXSize() > 1; }

    //! Makes the volume x by y by z with margin max(margin, 3) when a size
    //! differs; with clear, every label becomes 0.
    void fitTo(int x, int y, int z, int margin, bool clear);

    //! Block after the label volume: the overlay flag as one byte.
    static constexpr const char* BLOCK_NAME = "CRegionData";
    //! The label volume "Volume<tPixel16>", then "CRegionData".
    void serialize(tSerializer& s) const;
    //! Reads both blocks; labels of other sizes than the patient data's (entry
    //! 101, read before them) are refused with CReadFailed.
    void deserialize(tSerializer& s);

    //! Follows the patient data of the storage whose entry holds it.
    void attach(CDataStorage& storage) { m_storage = &storage; }

private:
    //! Sets every margin label to 0, as fitTo leaves them.
    void clearMargin();
    CDataStorage& storage();

    CDataStorage* m_storage = nullptr;
    bool m_coloringFlag = false;
    CVolumeUndo<tVolume> m_undo;
};

}  // namespace data
