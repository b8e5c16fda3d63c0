/*
 * Refreshes the held converter from the density entry the change names, setting the voxel size
 * before the counts so the real size is computed from the new voxel size.
 */
#include "data/volume/CoordinatesEntry.h"

#include "data/volume/DensityData.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"

namespace data
{
void CCoordinatesHolder::update(const CEntryChanges& changes)
{
    CDataStorage* storage = CDataStorage::getInstance();
    CObjectPtr<CDensityData> data(storage->getChangedDensityData(changes, ENTRY_READ));
    CCoordinatesConv* conv = getObject();
    conv->setVoxelSize(data->getDX(), data->getDY(), data->getDZ());
    conv->setVoxelCounts(data->getXSize(), data->getYSize(), data->getZSize());
}

}  // namespace data
