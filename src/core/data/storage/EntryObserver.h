#pragma once

#include "base/Lock.h"
#include "data/storage/EntryFlags.h"
#include "data/storage/StorageEntry.h"
#include "base/Log.h"

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace data
{
//! Something connected to entry change signals. Disconnects when destroyed.
class CEntryObserver : public tvk::base::CLockableObject<CEntryObserver>
{
public:
    using CLock = tvk::base::CLockableObject<CEntryObserver>::CLock;

    CEntryObserver() = default;
    CEntryObserver(const CEntryObserver&) = delete;
    CEntryObserver& operator=(const CEntryObserver&) = delete;
    virtual ~CEntryObserver();

    //! Called by the entry's change signal on the invalidating thread.
    virtual void changed(CStorageEntry* entry) = 0;

    //! Connects to the entry's change signal; connecting twice notifies twice.
    void connect(CStorageEntry* entry);

private:
    std::vector<std::pair<CStorageEntry::tSignal*, tvk::mod::CSignalConnection>> m_connections;
};

//! Observer of one entry holding a T: records the entry version and change flags
//! and hands the object over; a consumer compares the versions later.
template <class T>
class CObjectObserver : public CEntryObserver
{
public:
    void changed(CStorageEntry* entry) override
    {
        if (!entry) return;
        try
        {
            T* object = entry->castData<T>()->getObject();
            m_seenVersion = entry->getVersion();
            CStorageEntry::CDataLock guard(entry);
            setChanges(entry->getToldFlags());
            objectChanged(object);
        }
        catch (const tvk::base::CException& e)
        {
            tvk::base::logNote(std::string("CObjectObserver::changed(): ") + e.what());
        }
    }

    virtual void objectChanged(T* object) = 0;

    //! Replaces the recorded flags by the given ones.
    virtual void setChanges(const CEntryFlags& flags)
    {
        CLock guard(this);
        m_changes = flags;
    }

    int getAppliedVersion() const { return m_appliedVersion; }
    void setAppliedVersion(int version) { m_appliedVersion = version; }
    int getSeenVersion() const { return m_seenVersion; }
    //! True while a change has been seen that the consumer has not applied.
    bool isOutdated() const { return m_appliedVersion != m_seenVersion; }

    CEntryFlags getChanges() const
    {
        CLock guard(this);
        return m_changes;
    }
    void clearChanges()
    {
        CLock guard(this);
        m_changes.clear();
    }

protected:
    int m_appliedVersion = 0;
    int m_seenVersion = 1;
    CEntryFlags m_changes;
};

//! Observer of entries holding an A or a B; an entry that holds an A is taken as A.
template <class A, class B>
class CMultiObjectObserver : public CEntryObserver
{
    // The two objectChanged overloads would be one function.
    static_assert(!std::is_same_v<A, B>, "observe one type with CObjectObserver");

public:
    enum : int
    {
        FIRST = 1,
        SECOND = 2,
    };

    void changed(CStorageEntry* entry) override
    {
        if (!entry) return;
        try
        {
            if (entry->holds<A>())
            {
                A* object = entry->castData<A>()->getObject();
                m_seenVersionA = entry->getVersion();
                CStorageEntry::CDataLock guard(entry);
                setChanges(entry->getToldFlags(), FIRST);
                objectChanged(object);
            }
            else if (entry->holds<B>())
            {
                B* object = entry->castData<B>()->getObject();
                m_seenVersionB = entry->getVersion();
                CStorageEntry::CDataLock guard(entry);
                setChanges(entry->getToldFlags(), SECOND);
                objectChanged(object);
            }
        }
        catch (const tvk::base::CException& e)
        {
            tvk::base::logNote(std::string("CMultiObjectObserver::changed(): ") + e.what());
        }
    }

    virtual void objectChanged(B* object) = 0;
    virtual void objectChanged(A* object) = 0;

    //! Replaces the flags of A (which bit 1) and/or of B (bit 2).
    virtual void setChanges(const CEntryFlags& flags, int which)
    {
        CLock guard(this);
        if (which & FIRST) m_changesA = flags;
        if (which & SECOND) m_changesB = flags;
    }

    int getAppliedVersionA() const { return m_appliedVersionA; }
    void setAppliedVersionA(int version) { m_appliedVersionA = version; }
    int getSeenVersionA() const { return m_seenVersionA; }
    int getAppliedVersionB() const { return m_appliedVersionB; }
    void setAppliedVersionB(int version) { m_appliedVersionB = version; }
    int getSeenVersionB() const { return m_seenVersionB; }
    CEntryFlags getChangesA() const
    {
        CLock guard(this);
        return m_changesA;
    }
    CEntryFlags getChangesB() const
    {
        CLock guard(this);
        return m_changesB;
    }
    void clearChanges(int which = FIRST | SECOND)
    {
        CLock guard(this);
        if (which & FIRST) m_changesA.clear();
        if (which & SECOND) m_changesB.clear();
    }

protected:
    int m_appliedVersionA = 0;
    int m_seenVersionA = 1;
    CEntryFlags m_changesA;
    int m_appliedVersionB = 0;
    int m_seenVersionB = 1;
    CEntryFlags m_changesB;
};

}  // namespace data
