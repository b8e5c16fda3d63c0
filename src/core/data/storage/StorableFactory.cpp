/*
 * Keeps, under the class lock, a creator and a dependency set per entry id, plus the ids in
 * first-registration order; create calls the stored creator.
 */
#include "data/storage/StorableFactory.h"

namespace data
{
using CClassLock = tvk::base::CLibraryLockableClass<CStorableFactory>::CLock;

bool CStorableFactory::registerEntry(int id, tCreator creator, const tIdSet& dependencies)
{
    if (!creator) return false;
    CClassLock guard;
    m_dependencies.emplace(id, dependencies);
    // Emplace leaves an existing id untouched, so a repeat registration keeps the first creator
    // and dependencies and never adds the id to the order twice.
    if (m_creators.emplace(id, creator).second) m_order.push_back(id);
    return true;
}

CStorableData* CStorableFactory::create(int id)
{
    CClassLock guard;
    auto it = m_creators.find(id);
    if (it == m_creators.end()) throw tvk::base::Factory::CCannotCreate();
    return it->second();
}

const CStorableFactory::tIdSet& CStorableFactory::getDependencies(int id)
{
    CClassLock guard;
    auto it = m_dependencies.find(id);
    return it == m_dependencies.end() ? m_empty : it->second;
}

bool CStorableFactory::isRegistered(int id)
{
    CClassLock guard;
    return m_creators.count(id) != 0;
}

std::vector<int> CStorableFactory::getRegistrationOrder()
{
    CClassLock guard;
    return m_order;
}

}  // namespace data
