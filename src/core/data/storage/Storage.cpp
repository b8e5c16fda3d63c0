#include "data/storage/Storage.h"

#include "data/storage/EntryObserver.h"
#include "data/storage/StorableFactory.h"
#include "base/Log.h"

#include <cassert>
#include <vector>

namespace data
{
using CStorageLock = tvk::base::CLibraryLockableClass<CDataStorage>::CLock;
using CEntryLock = tvk::base::CLockableObject<CStorageEntry>::CLock;

CDataStorage::CDataStorage() : m_guiThread(std::this_thread::get_id()) {}

CDataStorage::~CDataStorage() = default;

void CDataStorage::assertGuiThreadImpl() const
{
    assert(std::this_thread::get_id() == m_guiThread &&
           "the data storage is used on the GUI thread only");
}

CStorableFactory& CDataStorage::getFactory()
{
    return m_factory ? *m_factory : *CStorableFactory::getInstance();
}

SEntryRef CDataStorage::firstAccess(int id, int flags)
{
    CStorageLock guard;
    CStorageEntry* entry = m_entries[id].get();
    if (entry->getId() == id) return {entry, flags};
    entry->setId(id);
    m_accessOrder.push_back(id);

    if (flags & ENTRY_CREATE)
    {
        tvk::base::CSharedPtr<CStorableData> holder(getFactory().create(id));
        holder->attach(*this);
        holder->reset();
        entry->setData(holder.get());
        try
        {
            // Does something only for an entry already dirty, as after resetAll.
            entry->update();
        }
        catch (const tvk::base::CException& e)
        {
            tvk::base::logNote(std::string("CDataStorage::getEntry(): ") + e.what() +
                               ", Id = " + std::to_string(id));
        }
    }

    for (int d : getFactory().getDependencies(id))
    {
        // A dependency outside the array has no entry to learn of this one.
        if (d < 0 || d >= ENTRY_COUNT) continue;
        m_entries[d]->addDependant(id);
    }
    return {entry, flags};
}

void CDataStorage::walkDependants(CStorageEntry* from, int flag, std::set<int>& reached)
{
    const int fromId = from->getId();
    // No visited set: an entry reached along several paths is marked once per path.
    for (int d : from->getDependants())
    {
        CStorageEntry* dep = m_entries[d].get();
        CStorableData* data = dep->getData();
        if (data && !data->acceptsChange(from)) continue;
        reached.insert(d);
        dep->addChange(fromId, flag);
        dep->increaseVersion();
        walkDependants(dep, flag, reached);
    }
}

void CDataStorage::invalidate(CStorageEntry* entry, int flag)
{
    if (!entry) return;
    assertGuiThread();
    entry->addChange(entry->getId(), flag);
    entry->increaseVersion();

    std::set<int> reached;
    walkDependants(entry, flag, reached);

    if (flag & FLAG_UPDATE_NOW)
    {
        for (int d : reached)
        {
            try
            {
                m_entries[d]->update();
            }
            catch (const tvk::base::CException&)
            {
                // The entry stays dirty and tries again at its next pending update.
            }
        }
    }

    // Listeners told first may read an entry told later, which runs its pending update
    // and empties its record: each is told the flags it holds now.
    std::vector<std::pair<CStorageEntry*, CEntryFlags>> told;
    told.emplace_back(entry, entry->getChangeFlags());
    for (int d : reached) told.emplace_back(m_entries[d].get(), m_entries[d]->getChangeFlags());
    for (const auto& [e, flags] : told) e->tell(flags);
}

void CDataStorage::resetAll()
{
    assertGuiThread();
    CStorageLock guard;
    for (int i = 0; i < ENTRY_COUNT; ++i)
    {
        CStorageEntry* entry = m_entries[i].get();
        if (CStorableData* data = entry->getData())
        {
            CStorageEntry::CDataLock dataGuard(entry);
            data->reset();
        }
        const int id = entry->getId();
        entry->addChange(id, 0);
        entry->increaseVersion();
        // Every entry is visited anyway, so the dependants are marked without a walk.
        for (int d : entry->getDependants()) m_entries[d]->addChange(id, 0);
    }
    for (int i = 0; i < ENTRY_COUNT; ++i)
    {
        CStorageEntry* entry = m_entries[i].get();
        entry->getSignal().invoke(entry);
    }
}

void CDataStorage::connect(int id, CEntryObserver* observer)
{
    if (!observer || id < Storage::MIN_ID || id > Storage::MAX_ID) return;
    observer->connect(m_entries[id].get());
}

std::vector<int> CDataStorage::getAccessOrder() const
{
    CStorageLock guard;
    return m_accessOrder;
}

bool CDataStorage::hasEntry(int id) const
{
    if (id < Storage::MIN_ID || id > Storage::MAX_ID) return false;
    const CStorageEntry* entry = m_entries[id].get();
    return entry->getId() == id && entry->getData() != nullptr;
}

}  // namespace data
