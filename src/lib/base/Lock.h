#pragma once

#include "system/CriticalSection.h"

namespace tvk::base
{
//! One recursive lock per object.
template <class T>
class CLockableObject
{
public:
    void lock() const { m_lock.lock(); }
    bool tryLock() const { return m_lock.tryLock(); }
    void unlock() const { m_lock.unlock(); }

    //! Scope guard: locks at construction, unlocks at destruction.
    class CLock
    {
    public:
        explicit CLock(const CLockableObject& o) : m_object(o) { m_object.lock(); }
        explicit CLock(const CLockableObject* o) : CLock(*o) {}
        ~CLock() { m_object.unlock(); }
        CLock(const CLock&) = delete;
        CLock& operator=(const CLock&) = delete;

    private:
        const CLockableObject& m_object;
    };

protected:
    CLockableObject() = default;
    // Each object has its own lock: copies get a fresh one.
    CLockableObject(const CLockableObject&) {}
    CLockableObject& operator=(const CLockableObject&) { return *this; }

private:
    mutable sys::CCriticalSection m_lock;
};

//! Form used by the toolkit's own classes.
template <class T>
class CLibraryLockableObject : public CLockableObject<T>
{
public:
    using CLock = typename CLockableObject<T>::CLock;
};

//! One recursive lock shared by all objects of class T, made on first use and
//! kept to the end of the process (singletons destroyed at exit still lock it).
template <class T>
class CLockableClass
{
public:
    static void lock() { section().lock(); }
    static void unlock() { section().unlock(); }

    //! Scope guard of the class lock; the object argument is not otherwise used.
    class CLock
    {
    public:
        CLock() { CLockableClass::lock(); }
        template <class U>
        explicit CLock(const U&)
        {
            CLockableClass::lock();
        }
        ~CLock() { CLockableClass::unlock(); }
        CLock(const CLock&) = delete;
        CLock& operator=(const CLock&) = delete;
    };

private:
    static sys::CCriticalSection& section()
    {
        // Thread-safe one-time creation; never deleted.
        static sys::CCriticalSection* s = new sys::CCriticalSection;
        return *s;
    }
};

template <class T>
class CLibraryLockableClass : public CLockableClass<T>
{
public:
    using CLock = typename CLockableClass<T>::CLock;
};

} // namespace tvk::base
