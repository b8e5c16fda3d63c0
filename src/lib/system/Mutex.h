#pragma once

#include "base/Object.h"

#include <pthread.h>

namespace tvk::sys
{
//! Recursive mutex: every lock by the owning thread needs its unlock.
class CMutex : public base::CObject
{
public:
    //! Throws CError "Constructor CMutex::CMutex() failed".
    explicit CMutex(bool initiallyOwned = false);
    ~CMutex() override;
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    //! Waits without limit; a failure is logged.
    void lock();
    //! A failure (for example by a thread that does not own it) is logged.
    void unlock();

private:
    pthread_mutex_t m_mutex;
};

}  // namespace tvk::sys
