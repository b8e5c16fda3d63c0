#pragma once

#include "data/volume/CoordinatesConv.h"
#include "data/storage/StorableData.h"

namespace data
{
//! Holder of entries 102 and 202: the converter follows the voxel size and the
//! sizes of the density data the change came through.
class CCoordinatesHolder : public CObjectHolder<CCoordinatesConv>
{
public:
    static CStorableData* create() { return new CCoordinatesHolder; }
    void update(const CEntryChanges& changes) override;
};

}  // namespace data
