/*
 * Construction binds the interface to the shared data storage and registers the dummy entry's
 * creator with the storable factory.
 */
#include "data/StorageInterface.h"

#include "data/StorableFactory.h"
#include "data/Storage.h"
#include "data/StorageIds.h"

namespace data
{
CStorageInterface::CStorageInterface() : m_storage(CDataStorage::getInstance())
{
    CStorableFactory::getInstance()->registerEntry(Storage::DummyEntry, &CDummyStorable::create);
}

}  // namespace data
