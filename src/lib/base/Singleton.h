#pragma once

#include "base/Lock.h"

#include <atomic>
#include <type_traits>

namespace tvk::base
{
//! Record of one living singleton in the program-wide lifetime list.
class CSingletonLifetime
{
public:
    explicit CSingletonLifetime(int longevity) : m_longevity(longevity) {}
    virtual ~CSingletonLifetime() = default;
    int getLongevity() const { return m_longevity; }

private:
    int m_longevity;
};

//! Lifetime record whose destruction destroys its singleton.
template <class T>
class CSingletonDestroyer : public CSingletonLifetime
{
public:
    CSingletonDestroyer(int longevity, T* instance, void (*destroy)())
        : CSingletonLifetime(longevity), m_instance(instance), m_destroy(destroy)
    {
    }
    ~CSingletonDestroyer() override { m_destroy(); }

private:
    T* m_instance;
    void (*m_destroy)();
};

namespace detail
{
//! Inserts the record behind every record of equal or greater longevity and
//! registers one exit callback; the callback destroys the last record.
void registerSingletonLifetime(CSingletonLifetime* record);
}  // namespace detail

//! Singleton base: T is made on first getInstance() and destroyed at exit in
//! ascending longevity N, the later-created first among equals. T befriends
//! CSingleton<T, N> when its constructor is not public.
template <class T, int N>
class CSingleton
{
public:
    static constexpr int LONGEVITY = N;

    static T* getInstance()
    {
        T* p = s_instance.load(std::memory_order_acquire);
        if (p) return p;
        typename CLibraryLockableClass<CSingleton>::CLock guard;
        if (!s_instance.load(std::memory_order_relaxed)) createInstance();
        return s_instance.load(std::memory_order_relaxed);
    }

    //! Puts instance in the singleton's place and hands back the one it replaces
    //! (null when none was made), which the caller then owns. Lets a test run
    //! against services of its own; the program never calls it.
    static T* exchangeInstance(T* instance)
    {
        typename CLibraryLockableClass<CSingleton>::CLock guard;
        return s_instance.exchange(instance, std::memory_order_acq_rel);
    }

protected:
    CSingleton() = default;

private:
    static void createInstance()
    {
        T* p = new T;
        s_instance.store(p, std::memory_order_release);
        detail::registerSingletonLifetime(new CSingletonDestroyer<T>(N, p, &destroyInstance));
    }

    static void destroyInstance()
    {
        T* p = s_instance.exchange(nullptr, std::memory_order_acq_rel);
        delete p;
    }

    static std::atomic<T*> s_instance;
};

template <class T, int N>
std::atomic<T*> CSingleton<T, N>::s_instance{nullptr};

}  // namespace tvk::base
