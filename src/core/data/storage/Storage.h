#pragma once

#include "base/Lock.h"
#include "base/SharedPtr.h"
#include "base/Singleton.h"
#include "data/storage/StorageEntry.h"
#include "data/storage/StorageIds.h"

#include <set>
#include <thread>
#include <vector>

namespace data
{
class CEntryObserver;
class CStorableFactory;

//! Result of CDataStorage::getEntry: the entry and the request flags passed in.
struct SEntryRef
{
    CStorageEntry* entry = nullptr;
    int flags = 0;
};

//! Request flags of getEntry.
enum : int
{
    //! Creates the held object on the entry's first access.
    ENTRY_CREATE = 8,
    //! Makes a typed pointer run the pending update first.
    ENTRY_UPDATE = 0x10,
    //! What readers and updaters pass.
    ENTRY_READ = ENTRY_CREATE | ENTRY_UPDATE,
};

//! Invalidation flag bit that runs the pending updates of the reached dependants at once.
constexpr int FLAG_UPDATE_NOW = 2;

//! The keyed store of every document object of the program: entries 1 to 2047.
//! Used from the GUI thread only; the locks make re-entry from observers safe.
class CDataStorage : public tvk::base::CSingleton<CDataStorage, 1024>,
                     public tvk::base::CLibraryLockableClass<CDataStorage>
{
public:
    //! Size of the entry array: indices 0 to 2048, of which 1 to 2047 are reachable.
    static constexpr int ENTRY_COUNT = 2049;

    //! The program uses the singleton; tests may build their own storage.
    CDataStorage();
    ~CDataStorage();
    CDataStorage(const CDataStorage&) = delete;
    CDataStorage& operator=(const CDataStorage&) = delete;

    //! The entry of id, creating its held object on first access when flags has 8.
    //! Throws Storage::CUnknowEntry for an id outside 1 to 2047.
    SEntryRef getEntry(int id, int flags = ENTRY_READ)
    {
        if (static_cast<unsigned>(id - 1) > static_cast<unsigned>(Storage::MAX_ID - 1))
            throw Storage::CUnknowEntry();
        assertGuiThread();
        CStorageEntry* entry = m_entries[id].get();
        if (entry->getId() == id) return {entry, flags};
        return firstAccess(id, flags);
    }

    //! Marks a change of entry with flag, spreads it to the dependants and fires
    //! the change signals. A null entry is ignored.
    void invalidate(CStorageEntry* entry, int flag = 0);

    //! Resets every held object and marks every entry changed.
    void resetAll();

    //! Connects an observer to the change signal of entry id; other ids are ignored.
    void connect(int id, CEntryObserver* observer);

    //! True when id is accessed and holds an object (an optional entry need not be created).
    bool hasEntry(int id) const;

    //! The density data entry through which a change arrived, highest id first.
    //! Throws Storage::CUnknowEntry when none of the changed ids holds density data.
    SEntryRef getChangedDensityData(const CEntryChanges& changes, int flags = ENTRY_READ);

    //! Ids in the order of their first access.
    std::vector<int> getAccessOrder() const;

    //! Uses factory instead of the factory singleton; null goes back to the singleton.
    void setFactory(CStorableFactory* factory) { m_factory = factory; }
    //! The factory that makes this storage's held objects.
    CStorableFactory& getFactory();

private:
    SEntryRef firstAccess(int id, int flags);
    void walkDependants(CStorageEntry* from, int flag, std::set<int>& reached);

    void assertGuiThread() const
    {
#ifndef NDEBUG
        assertGuiThreadImpl();
#endif
    }
    void assertGuiThreadImpl() const;

    tvk::base::CSharedPtr<CStorageEntry> m_entries[ENTRY_COUNT];
    CStorableFactory* m_factory = nullptr;
    std::vector<int> m_accessOrder;
    std::thread::id m_guiThread;
};

//! The program's storage.
inline CDataStorage& storage() { return *CDataStorage::getInstance(); }

}  // namespace data
