#pragma once

#include "base/SharedPtr.h"
#include "data/storage/Storage.h"
#include "base/Log.h"

#include <string>

namespace data
{
//! Typed, locked access to the object held by one entry: keeps the entry and its
//! data lock for its life. Made, used and dropped within one operation.
template <class T>
class CObjectPtr
{
public:
    //! Throws Storage::CNullEntry for a null entry and Storage::CTypecastFailed when
    //! the entry holds no T; with flag 0x10 runs the pending update first.
    explicit CObjectPtr(const SEntryRef& ref) : m_entry(ref.entry)
    {
        if (!m_entry) throw Storage::CNullEntry();
        m_entry->lockData();
        auto* holder = dynamic_cast<CObjectHolder<T>*>(m_entry->getData());
        if (!holder)
        {
            m_entry->unlockData();
            m_entry.release();
            throw Storage::CTypecastFailed();
        }
        m_object = holder->getObject();
        if (!(ref.flags & ENTRY_UPDATE)) return;
        try
        {
            doUpdate();
        }
        catch (...)
        {
            // No destructor runs for a throwing constructor: give the lock back here.
            release();
            throw;
        }
    }
    ~CObjectPtr() { release(); }
    CObjectPtr(const CObjectPtr&) = delete;
    CObjectPtr& operator=(const CObjectPtr&) = delete;

    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    T* get() const { return m_object; }
    CStorageEntry* getEntry() const { return m_entry.get(); }

    //! Runs the entry's pending update; a toolkit exception is logged and the entry stays dirty.
    void doUpdate()
    {
        if (!m_entry) return;
        try
        {
            m_entry->update();
        }
        catch (const tvk::base::CException& e)
        {
            tvk::base::logNote(std::string("CObjectPtr::doUpdate(): ") + e.what() +
                               ", Id = " + std::to_string(m_entry->getId()));
        }
    }

    //! Gives the data lock and the entry back before the pointer goes out of scope.
    void release()
    {
        if (!m_entry) return;
        m_object = nullptr;
        m_entry->unlockData();
        m_entry.release();
    }

private:
    tvk::base::CSharedPtr<CStorageEntry> m_entry;
    T* m_object = nullptr;
};

}  // namespace data
