#pragma once

#include "base/Object.h"

#include <pthread.h>

namespace tvk::sys
{
//! Recursive lock: the owning thread may lock again and unlocks as often.
class CCriticalSection : public base::CObject
{
public:
    CCriticalSection();
    ~CCriticalSection() override;
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    void lock() { pthread_mutex_lock(&m_mutex); }
    //! True when entered, also when the calling thread already owns it.
    bool tryLock() { return pthread_mutex_trylock(&m_mutex) == 0; }
    void unlock() { pthread_mutex_unlock(&m_mutex); }

private:
    pthread_mutex_t m_mutex;
};

} // namespace tvk::sys
