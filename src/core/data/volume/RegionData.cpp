/*
 * Implements undo for a 16-bit label volume and the label entry itself. CVolumeUndo codes the
 * whole volume or one plane as run-length snapshots; restore dispatches on the snapshot's dynamic
 * type, decodes it back and invalidates the storage entry. CRegionData keeps its size in step with
 * the patient data through update and fitTo, writes its overlay flag after the label volume and
 * refuses loaded labels whose sizes differ from the patient data's.
 */
#include "data/volume/RegionData.h"

#include "data/volume/DensityData.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "module/Compressor.h"
#include "module/Serializer.h"
#include "module/VolumeForms.h"

#include <algorithm>
#include <memory>
#include <type_traits>
#include <vector>

namespace data
{
template <class V>
bool CVolumeSnapshot<V>::decode(V& volume) const
{
    tvk::img::CGridSink<V> sink(volume);
    // Computed in 64 bits: 1024 x 1024 x 4096 voxels already exceed the int range.
    const std::int64_t n =
        static_cast<std::int64_t>(volume.getXSize()) * volume.getYSize() * volume.getZSize();
    return tvk::img::unpackRuns(m_code, sink, n);
}

template <class V>
bool CVolumeUndo<V>::unpackRuns(const CRunLengthCode& code, tImage& image, int count)
{
    return tvk::img::unpackRunsToImage(code, image, count);
}

template <class V>
CSnapshot* CVolumeUndo<V>::makeVolumeSnapshot()
{
    // An allocation failure while coding must not leak the snapshot.
    std::unique_ptr<CVolumeSnapshot<V>> snapshot(new CVolumeSnapshot<V>(this));
    tvk::img::encodeGrid(snapshot->getCode(), m_volume);
    return snapshot.release();
}

template <class V>
template <int Axis>
CSnapshot* CVolumeUndo<V>::makePlaneSnapshot(int index, int type)
{
    using tSnapshot =
        std::conditional_t<Axis == 2, CPlaneXYSnapshot<V>,
                           std::conditional_t<Axis == 1, CPlaneXZSnapshot<V>, CPlaneYZSnapshot<V>>>;
    // The plane's sizes follow its axis: XY is x by y, XZ is x by z, YZ is y by z; a 512 x 512 x
    // 300 volume gives a 512 x 300 XZ plane.
    const int width = Axis == 0 ? m_volume.getYSize() : m_volume.getXSize();
    const int height = Axis == 2 ? m_volume.getYSize() : m_volume.getZSize();
    tImage plane(width, height, 0);
    // An index outside the volume copies nothing; the snapshot then holds zeros.
    plane.fill(0);
    if (Axis == 2) m_volume.getPlaneXY(index, plane);
    if (Axis == 1) m_volume.getPlaneXZ(index, plane);
    if (Axis == 0) m_volume.getPlaneYZ(index, plane);
    std::unique_ptr<tSnapshot> snapshot(new tSnapshot(this, index, type));
    tvk::img::encodeGrid(snapshot->getCode(), plane);
    return snapshot.release();
}

template <class V>
CSnapshot* CVolumeUndo<V>::makePlaneXYSnapshot(int z)
{
    // These three always use REGION_SNAPSHOT_TYPE, whereas makeSnapshot copies the type of the
    // snapshot it is given.
    return makePlaneSnapshot<2>(z, REGION_SNAPSHOT_TYPE);
}

template <class V>
CSnapshot* CVolumeUndo<V>::makePlaneXZSnapshot(int y)
{
    return makePlaneSnapshot<1>(y, REGION_SNAPSHOT_TYPE);
}

template <class V>
CSnapshot* CVolumeUndo<V>::makePlaneYZSnapshot(int x)
{
    return makePlaneSnapshot<0>(x, REGION_SNAPSHOT_TYPE);
}

template <class V>
CSnapshot* CVolumeUndo<V>::makeSnapshot(CSnapshot* snapshot)
{
    // Each branch covers the same part and plane index as the given snapshot, so the state a
    // restore of it would overwrite can be kept.
    if (dynamic_cast<CVolumeSnapshot<V>*>(snapshot)) return makeVolumeSnapshot();
    if (auto* p = dynamic_cast<CPlaneXYSnapshot<V>*>(snapshot))
        return makePlaneSnapshot<2>(p->getIndex(), p->getType());
    if (auto* p = dynamic_cast<CPlaneXZSnapshot<V>*>(snapshot))
        return makePlaneSnapshot<1>(p->getIndex(), p->getType());
    if (auto* p = dynamic_cast<CPlaneYZSnapshot<V>*>(snapshot))
        return makePlaneSnapshot<0>(p->getIndex(), p->getType());
    // Snapshots of any other kind give null.
    return nullptr;
}

template <class V>
template <int Axis>
bool CVolumeUndo<V>::restorePlane(const CPlaneSnapshot<V, Axis>& snapshot)
{
    const int width = Axis == 0 ? m_volume.getYSize() : m_volume.getXSize();
    const int height = Axis == 2 ? m_volume.getYSize() : m_volume.getZSize();
    tImage plane(width, height, 0);
    // Zeroed first: when the code holds fewer than width times height labels, the rest of the
    // plane stays 0.
    plane.fill(0);
    unpackRuns(snapshot.getCode(), plane, width * height);
    if (Axis == 2) return m_volume.setPlaneXY(snapshot.getIndex(), plane);
    if (Axis == 1) return m_volume.setPlaneXZ(snapshot.getIndex(), plane);
    return m_volume.setPlaneYZ(snapshot.getIndex(), plane);
}

template <class V>
void CVolumeUndo<V>::restore(CSnapshot* snapshot)
{
    // The chain ends in return, so an unknown snapshot neither changes the volume nor invalidates
    // the entry.
    if (auto* s = dynamic_cast<CVolumeSnapshot<V>*>(snapshot))
        s->decode(m_volume);
    else if (auto* p = dynamic_cast<CPlaneXYSnapshot<V>*>(snapshot))
        restorePlane<2>(*p);
    else if (auto* p = dynamic_cast<CPlaneXZSnapshot<V>*>(snapshot))
        restorePlane<1>(*p);
    else if (auto* p = dynamic_cast<CPlaneYZSnapshot<V>*>(snapshot))
        restorePlane<0>(*p);
    else
        return;
    invalidateEntry();
}

template <class V>
void CVolumeUndo<V>::invalidateEntry()
{
    // Only providers built with invalidate set mark their entry; the region data's undo is built
    // with it set.
    if (!m_invalidate) return;
    CDataStorage* storage = CDataStorage::getInstance();
    storage->invalidate(storage->getEntry(m_entryId, ENTRY_READ).entry, 0);
}

// Explicit instantiations for the label volume type, since the template members are defined in
// this file.
template class CVolumeSnapshot<CRegionData::tVolume>;
template class CVolumeUndo<CRegionData::tVolume>;

// Undo bound to this volume with invalidation on, so each restore invalidates entry RegionData.
CRegionData::CRegionData() : tVolume(1, 1, 1, MIN_MARGIN), m_undo(*this, Storage::RegionData, true)
{
    fill(0);
}

CRegionData::~CRegionData() = default;

CDataStorage& CRegionData::storage()
{
    // Falls back to the global storage until attach is called.
    return m_storage ? *m_storage : *CDataStorage::getInstance();
}

CRegionData& CRegionData::operator=(const tVolume& other)
{
    copyFrom(other);
    return *this;
}

void CRegionData::reset()
{
    resize(1, 1, 1, MIN_MARGIN);
    fill(0);
    m_coloringFlag = false;
}

void CRegionData::update(const CEntryChanges& changes)
{
    // Sizes always come from entry PatientData, whatever entry the change came through; labels are
    // cleared only when PatientData is among the changes.
    CObjectPtr<CDensityData> density(storage().getEntry(Storage::PatientData, ENTRY_READ));
    fitTo(density->getXSize(), density->getYSize(), density->getZSize(), density->getMargin(),
          changes.hasChanged(Storage::PatientData));
}

void CRegionData::fitTo(int x, int y, int z, int margin, bool clear)
{
    // Example: the same 512 x 512 x 300 patient data reloaded keeps the sizes, but clear is true,
    // so every label is zeroed and the present margin kept.
    const bool resized = x != getXSize() || y != getYSize() || z != getZSize();
    // New storage holds whatever the block held before: it is cleared too.
    if (!resized && !clear) return;
    // A fresh zeroed block rather than a fill: labels of a whole CT would otherwise be
    // written (and kept in memory) before the user paints any.
    resizeZeroed(x, y, z, resized ? std::max(margin, MIN_MARGIN) : getMargin());
}

void CRegionData::serialize(tSerializer& s) const
{
    tvk::mod::serialize(s, static_cast<const tVolume&>(*this));
    // The one-byte flag block is stored without compression.
    s.beginWrite(BLOCK_NAME, tvk::mod::Compression::RAW, tvk::mod::Entity::CHUNK_SIZE);
    s.writeBool(m_coloringFlag);
    s.endWrite();
}

void CRegionData::deserialize(tSerializer& s)
{
    tvk::mod::deserialize(s, static_cast<tVolume&>(*this));
    // The margin is zeroed again after the read, so margin labels are 0, as fitTo leaves them.
    clearMargin();
    // Labels read from a file are written whole: those that are 0 go back to the
    // system, as after a save.
    getStorage().releaseZeroPages();
    {
        // Labels of another size would be cleared by the next update: refused
        // instead, so that a damaged file does not lose them quietly.
        CObjectPtr<CDensityData> density(storage().getEntry(Storage::PatientData, ENTRY_READ));
        if (getXSize() != density->getXSize() || getYSize() != density->getYSize() ||
            getZSize() != density->getZSize())
            throw tvk::mod::Serializer::CReadFailed();
    }
    // The flag is read only after the size check passes.
    s.beginRead(BLOCK_NAME);
    m_coloringFlag = s.readBool();
    s.endRead();
}

void CRegionData::clearMargin()
{
    const int m = getMargin();
    const int x = getXSize(), y = getYSize(), z = getZSize();
    // One zero row as wide as the volume plus both margins: x 512 and margin 3 give 518 values.
    const std::vector<std::uint16_t> zeros(static_cast<std::size_t>(x + 2 * m), 0);
    for (int k = -m; k < z + m; ++k)
        for (int j = -m; j < y + m; ++j)
        {
            // Rows lying in a margin slab of y or z are zeroed whole; rows inside the volume only
            // at their two ends, m labels each, so inner labels stay as read.
            if (k < 0 || k >= z || j < 0 || j >= y)
            {
                tvk::img::writeElements(getStorage(), getIdx(-m, j, k), zeros.data(), x + 2 * m);
                continue;
            }
            tvk::img::writeElements(getStorage(), getIdx(-m, j, k), zeros.data(), m);
            tvk::img::writeElements(getStorage(), getIdx(x, j, k), zeros.data(), m);
        }
}

}  // namespace data
