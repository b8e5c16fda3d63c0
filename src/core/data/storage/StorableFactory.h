#pragma once

#include "base/Lock.h"
#include "base/Singleton.h"
#include "base/Exception.h"
#include "data/storage/StorableData.h"

#include <map>
#include <set>
#include <vector>

namespace data
{
//! Makes the held object of each entry id on its first access and knows the
//! ids each id depends on.
class CStorableFactory : public tvk::base::CSingleton<CStorableFactory, 1024>,
                         public tvk::base::CLibraryLockableClass<CStorableFactory>
{
public:
    //! Returns a new holder with reference count 0.
    using tCreator = CStorableData* (*)();
    using tIdSet = std::set<int>;

    //! Registers id; the first registration of an id wins. False for a null creator.
    bool registerEntry(int id, tCreator creator, const tIdSet& dependencies = tIdSet());

    //! A new holder for id; throws tvk::base::Factory::CCannotCreate when unregistered.
    CStorableData* create(int id);

    //! The registered dependencies of id, or an empty set.
    const tIdSet& getDependencies(int id);

    bool isRegistered(int id);
    //! Registered ids in the order of their first registration.
    std::vector<int> getRegistrationOrder();

    //! The program uses the singleton; a storage may be given its own factory.
    CStorableFactory() = default;
    CStorableFactory(const CStorableFactory&) = delete;
    CStorableFactory& operator=(const CStorableFactory&) = delete;

private:
    std::vector<int> m_order;
    std::map<int, tCreator> m_creators;
    std::map<int, tIdSet> m_dependencies;
    tIdSet m_empty;
};

}  // namespace data
