/*
 * Holds six voxel limits (min and max per axis), writes and reads them as one serializer block,
 * and resets them either to a fixed 0..64 cube or to the whole extent of changed density data.
 */
#include "data/volume/VolumeOfInterest.h"

#include <algorithm>

#include "data/volume/DensityData.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "module/Serializer.h"

namespace data
{
void CVolumeOfInterest::reset() { setLimits(0, 64, 0, 64, 0, 64); }

void CVolumeOfInterest::setLimits(int minX, int maxX, int minY, int maxY, int minZ, int maxZ)
{
    m_limits[MIN_X] = minX;
    m_limits[MAX_X] = maxX;
    m_limits[MIN_Y] = minY;
    m_limits[MAX_Y] = maxY;
    m_limits[MIN_Z] = minZ;
    m_limits[MAX_Z] = maxZ;
}

void CVolumeOfInterest::serialize(tSerializer& s) const
{
    s.beginWrite("CVolumeOfInterest", 0, 4096);
    for (int v : m_limits) s.writeInt(v);
    s.endWrite();
}

void CVolumeOfInterest::deserialize(tSerializer& s)
{
    s.beginRead("CVolumeOfInterest");
    int limits[6];
    for (int& v : limits) v = s.readInt();
    s.endRead();
    // m_limits changes only after the whole block has been read and closed.
    std::copy(limits, limits + 6, m_limits);
}

void CVolumeOfInterest::update(const CEntryChanges& changes)
{
    CDataStorage* storage = CDataStorage::getInstance();
    CObjectPtr<CDensityData> data(storage->getChangedDensityData(changes, ENTRY_READ));
    // Maxima are inclusive, so an axis of 512 voxels gives the limits 0 and 511.
    setLimits(0, data->getXSize() - 1, 0, data->getYSize() - 1, 0, data->getZSize() - 1);
}

}  // namespace data
