/*
 * Scans every voxel of the active data set for its smallest and largest density; a volume with a
 * zero or negative size leaves the previous values.
 */
#include "data/volume/DataStats.h"

#include "data/volume/DensityData.h"
#include "data/storage/ObjectPtr.h"
#include "data/document/SmallObjects.h"
#include "data/storage/Storage.h"

#include <algorithm>

namespace data
{
void CDataStats::update(const CEntryChanges&)
{
    CDataStorage* storage = CDataStorage::getInstance();
    int active = Storage::PatientData;
    {
        CObjectPtr<CActiveDataSet> set(storage->getEntry(Storage::ActiveDataSet, ENTRY_READ));
        // The active data set's id decides which density entry is read.
        active = set->getId();
    }
    CObjectPtr<CDensityData> data(storage->getEntry(active, ENTRY_READ));
    const int nx = data->getXSize(), ny = data->getYSize(), nz = data->getZSize();
    if (nx <= 0 || ny <= 0 || nz <= 0) return;

    // Seeded from the first voxel rather than from the limits of short, so a uniform volume of
    // -1500 gives both minimum and maximum -1500.
    short lo = data->at(0, 0, 0);
    short hi = lo;
    for (int z = 0; z < nz; ++z)
    {
        for (int y = 0; y < ny; ++y)
        {
            for (int x = 0; x < nx; ++x)
            {
                const short v = data->at(x, y, z);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
    }
    m_min = lo;
    m_max = hi;
}

}  // namespace data
