/*
 * Implements the event as a mutex-guarded flag with a monotonic-clock condition: set raises the
 * flag and wakes waiters, and an automatic event is cleared by the wait that sees it.
 */
#include "system/Event.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "system/MonotonicWait.h"

#include <cerrno>
#include <ctime>

namespace tvk::sys
{
CEvent::CEvent(bool initialState, bool manualReset)
    : m_manualReset(manualReset), m_state(initialState)
{
    if (pthread_mutex_init(&m_mutex, nullptr) != 0)
        TVK_THROW_ERROR("Constructor CEvent::CEvent() failed");
    if (!initMonotonicCondition(m_cond))
    {
        pthread_mutex_destroy(&m_mutex);
        TVK_THROW_ERROR("Constructor CEvent::CEvent() failed");
    }
}

CEvent::~CEvent()
{
    bool ok = pthread_cond_destroy(&m_cond) == 0;
    ok = pthread_mutex_destroy(&m_mutex) == 0 && ok;
    if (!ok) TVK_LOG_WARNING("Destructor CEvent::~CEvent() failed");
}

bool CEvent::set()
{
    if (pthread_mutex_lock(&m_mutex) != 0) return false;
    m_state = true;
    // A manual event wakes all waiters, as the flag stays set for each; an automatic one wakes
    // one.
    int rc = m_manualReset ? pthread_cond_broadcast(&m_cond) : pthread_cond_signal(&m_cond);
    pthread_mutex_unlock(&m_mutex);
    return rc == 0;
}

bool CEvent::reset()
{
    if (pthread_mutex_lock(&m_mutex) != 0) return false;
    m_state = false;
    pthread_mutex_unlock(&m_mutex);
    return true;
}

bool CEvent::wait(unsigned milliseconds)
{
    if (pthread_mutex_lock(&m_mutex) != 0) return false;
    // A time-out of 0 runs neither loop: the flag is only sampled, and an automatic one found set
    // is cleared.
    if (milliseconds == INFINITE_TIMEOUT)
    {
        while (!m_state)
            if (pthread_cond_wait(&m_cond, &m_mutex) != 0) break;
    }
    else if (!m_state && milliseconds > 0)
    {
        // Computed once, so repeated wakes never extend the total wait.
        const struct timespec deadline = monotonicDeadline(milliseconds);
        while (!m_state)
            if (pthread_cond_timedwait(&m_cond, &m_mutex, &deadline) != 0) break;
    }
    bool got = m_state;
    if (got && !m_manualReset) m_state = false;
    pthread_mutex_unlock(&m_mutex);
    return got;
}

}  // namespace tvk::sys
