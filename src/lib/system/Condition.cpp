#include "system/Condition.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "system/MonotonicWait.h"

#include <cerrno>

namespace tvk::sys
{
CCondition::CCondition()
{
    if (pthread_mutex_init(&m_lock, nullptr) != 0)
        TVK_THROW_ERROR("Constructor CCondition::CCondition() failed");
    if (!initMonotonicCondition(m_cond))
    {
        pthread_mutex_destroy(&m_lock);
        TVK_THROW_ERROR("Constructor CCondition::CCondition() failed");
    }
}

CCondition::~CCondition()
{
    bool ok = pthread_cond_destroy(&m_cond) == 0;
    ok = pthread_mutex_destroy(&m_lock) == 0 && ok;
    if (!ok) TVK_LOG_WARNING("Destructor CCondition::~CCondition() failed");
}

void CCondition::unlink(SWaiter* waiter)
{
    for (SWaiter** at = &m_first; *at; at = &(*at)->next)
        if (*at == waiter)
        {
            *at = waiter->next;
            return;
        }
}

bool CCondition::wait(CMutex& mutex, unsigned milliseconds)
{
    const struct timespec deadline = monotonicDeadline(milliseconds);
    SWaiter self;
    pthread_mutex_lock(&m_lock);
    // Queued before the caller's mutex is let go: a notify made under that mutex
    // after this wait began always finds this waiter.
    SWaiter** tail = &m_first;
    while (*tail) tail = &(*tail)->next;
    *tail = &self;
    mutex.unlock();
    while (!self.notified)
    {
        const int rc = milliseconds == INFINITE_TIMEOUT
                           ? pthread_cond_wait(&m_cond, &m_lock)
                           : pthread_cond_timedwait(&m_cond, &m_lock, &deadline);
        if (rc != 0 && rc != EINTR) break;
    }
    // Leaving the queue ends what this waiter can take: later notifies find it gone.
    const bool notified = self.notified;
    unlink(&self);
    pthread_mutex_unlock(&m_lock);
    if (m_wakeHook) m_wakeHook();
    mutex.lock();
    return notified;
}

void CCondition::notify()
{
    pthread_mutex_lock(&m_lock);
    SWaiter* waiter = m_first;
    while (waiter && waiter->notified) waiter = waiter->next;
    if (waiter)
    {
        waiter->notified = true;
        // The waiters share one condition: only the chosen one leaves its loop.
        pthread_cond_broadcast(&m_cond);
    }
    pthread_mutex_unlock(&m_lock);
}

}  // namespace tvk::sys
