#pragma once

#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"

#include <memory>

namespace data::test
{
//! A new storage and storable factory in place of the program's singletons for as
//! long as it lives, so that a test sees only the entries it registers and creates
//! itself, whichever tests ran before it. The previous ones come back afterwards.
//! Objects connected to global signals must be gone before it is destroyed.
class CFreshStorage
{
public:
    CFreshStorage()
        : m_factory(std::make_unique<CStorableFactory>()),
          m_storage(std::make_unique<CDataStorage>())
    {
        m_previousFactory = CStorableFactory::exchangeInstance(m_factory.get());
        m_previousStorage = CDataStorage::exchangeInstance(m_storage.get());
    }
    ~CFreshStorage()
    {
        CDataStorage::exchangeInstance(m_previousStorage);
        CStorableFactory::exchangeInstance(m_previousFactory);
    }
    CFreshStorage(const CFreshStorage&) = delete;
    CFreshStorage& operator=(const CFreshStorage&) = delete;

    CStorableFactory& factory() { return *m_factory; }
    CDataStorage& storage() { return *m_storage; }

private:
    std::unique_ptr<CStorableFactory> m_factory;
    std::unique_ptr<CDataStorage> m_storage;
    CStorableFactory* m_previousFactory = nullptr;
    CDataStorage* m_previousStorage = nullptr;
};

}  // namespace data::test
