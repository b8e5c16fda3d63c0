#pragma once

#include "base/Lock.h"
#include "base/Object.h"
#include "base/SharedPtr.h"
#include "data/storage/EntryFlags.h"
#include "data/storage/StorableData.h"
#include "data/storage/StorageIds.h"
#include "base/Serializable.h"
#include "module/Signal.h"
#include "system/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <set>

namespace data
{
class CDataStorage;

//! One numbered slot of the data storage: the held object, its version, what
//! changed since the object last caught up, its dependants and its change signal.
//! The entry lock (of the CLockableObject base) guards the change record, the
//! dirty bit and the held-object pointer; the data lock guards the held object.
class CStorageEntry : public tvk::base::CObject,
                      public tvk::base::CLockableObject<CStorageEntry>,
                      public tvk::mod::CSerializable
{
public:
    using tSignal = tvk::mod::CSignal<void, CStorageEntry*>;
    using tIdSet = std::set<int>;

    static constexpr std::uint32_t DIRTY = 1;
    //! Version of an entry that has not changed since its creation.
    static constexpr int INITIAL_VERSION = 2;

    CStorageEntry() = default;
    CStorageEntry(const CStorageEntry&) = delete;
    CStorageEntry& operator=(const CStorageEntry&) = delete;
    ~CStorageEntry() override;

    //! Whether the held object has data worth saving; false without one.
    virtual bool hasData();
    virtual void serialize(tSerializer& s);
    virtual void deserialize(tSerializer& s);

    //! The pending update: hands the change record to the held object when dirty.
    void update();
    //! Replaces the held object (used on creation only).
    void setData(CStorableData* data);
    //! Records a change arriving through id with the flag and sets the dirty bit.
    void addChange(int id, int flag);
    //! Forgets the recorded changes and clears the dirty bit.
    void clearChanges();

    //! 0 until the first access, then the entry's id for good.
    int getId() const { return m_id.load(std::memory_order_acquire); }
    int getVersion() const { return m_version; }
    bool isDirty() const { return (m_state & DIRTY) != 0; }
    //! Copies of the change record and flags, taken under the entry lock.
    CEntryChanges getChanges() const;
    CEntryFlags getChangeFlags() const;
    //! The flags the change signal now running tells of: the record as it stood when
    //! the storage began telling, even after a listener ran the pending update. Outside
    //! a signal, the record itself.
    CEntryFlags getToldFlags() const;
    //! Copy of the dependants' ids, taken under the entry lock.
    tIdSet getDependants() const;

    CStorableData* getData() const { return m_data.get(); }
    //! The held object as a holder of T; throws Storage::CTypecastFailed otherwise.
    template <class T>
    CObjectHolder<T>* castData() const
    {
        auto* holder = dynamic_cast<CObjectHolder<T>*>(m_data.get());
        if (!holder) throw Storage::CTypecastFailed();
        return holder;
    }
    //! True when the held object is a holder of T.
    template <class T>
    bool holds() const
    {
        return dynamic_cast<CObjectHolder<T>*>(m_data.get()) != nullptr;
    }

    tSignal& getSignal() { return m_signal; }
    void lockData() { m_dataLock.lock(); }
    void unlockData() { m_dataLock.unlock(); }
    bool tryLockData() { return m_dataLock.tryLock(); }

    //! Scope guard of the data lock.
    class CDataLock
    {
    public:
        explicit CDataLock(CStorageEntry* e) : m_entry(e) { m_entry->lockData(); }
        ~CDataLock() { m_entry->unlockData(); }
        CDataLock(const CDataLock&) = delete;
        CDataLock& operator=(const CDataLock&) = delete;

    private:
        CStorageEntry* m_entry;
    };

private:
    friend class CDataStorage;

    void setId(int id);
    void addDependant(int id);
    void increaseVersion() { ++m_version; }
    //! Invokes the change signal telling its listeners the given flags.
    void tell(const CEntryFlags& flags);

    // Read without a lock on the fast path of getEntry, possibly while the
    // first access of the id is being finished on the same or another thread.
    std::atomic<int> m_id{0};
    std::uint32_t m_state = 0;
    int m_version = INITIAL_VERSION;
    tvk::base::CSharedPtr<CStorableData> m_data{nullptr};
    tIdSet m_dependants;
    tSignal m_signal;
    CEntryChanges m_changes;
    CEntryFlags m_told;
    int m_telling = 0;
    tvk::sys::CCriticalSection m_dataLock;
};

}  // namespace data
