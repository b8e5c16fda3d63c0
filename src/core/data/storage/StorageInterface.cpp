/*
 * Each construction binds the storage singleton and registers entry 1's dummy holder; repeat
 * registrations change nothing.
 */
#include "data/storage/StorageInterface.h"

#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"
#include "data/storage/StorageIds.h"

namespace data
{
CStorageInterface::CStorageInterface() : m_storage(CDataStorage::getInstance())
{
    CStorableFactory::getInstance()->registerEntry(Storage::DummyEntry, &CDummyStorable::create);
}

}  // namespace data
