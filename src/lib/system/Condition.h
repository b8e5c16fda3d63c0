#pragma once

#include "base/Object.h"
#include "system/Event.h"
#include "system/Mutex.h"

#include <pthread.h>

namespace tvk::sys
{
//! Condition variable over an automatic-reset event. Notifies that come before
//! a waiter wakes fold into one; a notify with nobody waiting is not kept.
class CCondition : public base::CObject
{
public:
    //! Throws CError "Constructor CCondition::CCondition() failed".
    CCondition();
    ~CCondition() override;
    CCondition(const CCondition&) = delete;
    CCondition& operator=(const CCondition&) = delete;

    //! The caller holds the mutex (once). Releases it for the wait and takes it
    //! again; true when notified, false on time-out or failure.
    bool wait(CMutex& mutex, unsigned milliseconds = INFINITE_TIMEOUT);
    //! Wakes one waiting thread.
    void notify();

private:
    CEvent* m_event;
    int m_waiters = 0;
    int m_pending = 0;
    pthread_mutex_t m_lock;  // guards the two counts only
};

}  // namespace tvk::sys
