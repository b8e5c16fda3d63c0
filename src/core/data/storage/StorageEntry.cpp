/*
 * Implements a storage slot: the entry lock guards the change record, dependants and pointer, and
 * the data lock wraps every call into the held object. Changes pile up in the record with the
 * dirty bit until update hands them over and clears both.
 */
#include "data/storage/StorageEntry.h"

namespace data
{
using CEntryLock = tvk::base::CLockableObject<CStorageEntry>::CLock;

CStorageEntry::~CStorageEntry() = default;

bool CStorageEntry::hasData()
{
    if (!m_data) return false;
    CDataLock guard(this);
    return m_data->hasData();
}

void CStorageEntry::serialize(tSerializer& s)
{
    if (!m_data) return;
    CDataLock guard(this);
    m_data->serialize(s);
}

void CStorageEntry::deserialize(tSerializer& s)
{
    if (!m_data) return;
    CDataLock guard(this);
    m_data->deserialize(s);
}

void CStorageEntry::update()
{
    // The unlocked check spares a clean entry the locks; the dirty bit is checked again under the
    // entry lock because another caller may have run the update meanwhile.
    if (!m_data || !isDirty()) return;
    CEntryLock entryGuard(this);
    if (!isDirty()) return;
    CDataLock dataGuard(this);
    // A throwing update leaves the record, the dirty bit and the version as
    // they were, so the next pending update tries again.
    m_data->update(m_changes);
    // A successful catch-up raises the version once more, beyond the rise each invalidation gave.
    ++m_version;
    clearChanges();
}

void CStorageEntry::setData(CStorableData* data)
{
    CEntryLock guard(this);
    m_data = data;
}

void CStorageEntry::addChange(int id, int flag)
{
    CEntryLock guard(this);
    m_changes.add(id, flag);
    m_state |= DIRTY;
}

void CStorageEntry::clearChanges()
{
    CEntryLock guard(this);
    m_changes.clear();
    m_state &= ~DIRTY;
}

CEntryChanges CStorageEntry::getChanges() const
{
    CEntryLock guard(this);
    return m_changes;
}

CEntryFlags CStorageEntry::getChangeFlags() const
{
    CEntryLock guard(this);
    return m_changes.getFlags();
}

CEntryFlags CStorageEntry::getToldFlags() const
{
    CEntryLock guard(this);
    return m_telling > 0 ? m_told : m_changes.getFlags();
}

void CStorageEntry::tell(const CEntryFlags& flags)
{
    // A listener may invalidate this entry again: the inner telling gives ours back.
    struct SRestore
    {
        CStorageEntry* entry;
        CEntryFlags outer;
        ~SRestore()
        {
            CEntryLock guard(entry);
            entry->m_told = outer;
            --entry->m_telling;
        }
    };
    // The destructor puts back the outer flags and counter even when a listener throws, so nested
    // tellings unwind in reverse order.
    SRestore restore{this, {}};
    {
        CEntryLock guard(this);
        restore.outer = m_told;
        m_told = flags;
        ++m_telling;
    }
    m_signal.invoke(this);
}

CStorageEntry::tIdSet CStorageEntry::getDependants() const
{
    CEntryLock guard(this);
    return m_dependants;
}

void CStorageEntry::setId(int id)
{
    m_changes.setEntryId(id);
    // Published last, with release order, so a reader whose acquire load sees the id also sees the
    // record's entry id.
    m_id.store(id, std::memory_order_release);
}

void CStorageEntry::addDependant(int id)
{
    CEntryLock guard(this);
    m_dependants.insert(id);
}

}  // namespace data
