#pragma once

#include "base/Object.h"

#include <type_traits>

namespace tvk::base
{
//! Intrusive smart pointer over CObject: every non-null pointer held is one
//! counted reference.
template <class T>
class CSharedPtr
{
public:
    //! Makes and holds a new T, so containers that create missing values get a fresh object.
    CSharedPtr() : m_p(new T) { m_p->addReference(); }
    CSharedPtr(T* p) : m_p(p)
    {
        if (m_p) m_p->addReference();
    }
    CSharedPtr(const CSharedPtr& other) : CSharedPtr(other.m_p) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    CSharedPtr(const CSharedPtr<U>& other) : CSharedPtr(other.get())
    {
    }
    ~CSharedPtr() { release(); }

    //! Takes the new reference before dropping the old one: the old object may own
    //! the new one (p = p->next), and releasing it first would free what is assigned.
    CSharedPtr& operator=(T* p)
    {
        if (p == m_p) return *this;
        if (p) p->addReference();
        T* old = m_p;
        m_p = p;
        if (old) old->delReference();
        return *this;
    }
    CSharedPtr& operator=(const CSharedPtr& other) { return *this = other.m_p; }

    //! Drops the reference held (deleting the object at its last one) and holds null.
    void release()
    {
        if (m_p)
        {
            T* p = m_p;
            m_p = nullptr;
            p->delReference();
        }
    }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool operator!() const { return m_p == nullptr; }
    bool operator==(const CSharedPtr& o) const { return m_p == o.m_p; }
    bool operator!=(const CSharedPtr& o) const { return m_p != o.m_p; }
    bool operator<(const CSharedPtr& o) const { return m_p < o.m_p; }

private:
    T* m_p;
};

}  // namespace tvk::base
