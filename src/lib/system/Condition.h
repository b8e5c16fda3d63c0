#pragma once

#include "base/Object.h"
#include "system/Event.h"
#include "system/Mutex.h"

#include <pthread.h>

#include <functional>

namespace tvk::sys
{
//! Condition variable. A notify wakes one thread that was waiting when it came;
//! notifies that come before that thread returns fold into its wake, and a notify
//! with nobody waiting is not kept.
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
    //! Runs in a woken waiter before it takes the caller's mutex again: lets a test
    //! hold it there while others notify.
    void setWakeHook(std::function<void()> hook) { m_wakeHook = std::move(hook); }

private:
    //! One waiting thread, on its own stack, queued in the order the waits began.
    struct SWaiter
    {
        SWaiter* next = nullptr;
        bool notified = false;
    };
    void unlink(SWaiter* waiter);

    SWaiter* m_first = nullptr;
    pthread_mutex_t m_lock;  // guards the queue
    pthread_cond_t m_cond;
    std::function<void()> m_wakeHook;
};

}  // namespace tvk::sys
