#include "system/Condition.h"

#include "base/Exception.h"
#include "base/Log.h"

namespace tvk::sys
{
CCondition::CCondition() : m_event(nullptr)
{
    pthread_mutex_init(&m_lock, nullptr);
    try
    {
        m_event = new CEvent(false, false);
    }
    catch (const base::CError&)
    {
        pthread_mutex_destroy(&m_lock);
        TVK_THROW_ERROR("Constructor CCondition::CCondition() failed");
    }
}

CCondition::~CCondition()
{
    // The event's own destructor logs its failure; this one names the condition.
    delete m_event;
    if (pthread_mutex_destroy(&m_lock) != 0)
        TVK_LOG_WARNING("Destructor CCondition::~CCondition() failed");
}

bool CCondition::wait(CMutex& mutex, unsigned milliseconds)
{
    pthread_mutex_lock(&m_lock);
    ++m_waiters;
    pthread_mutex_unlock(&m_lock);

    mutex.unlock();
    bool woken = m_event->wait(milliseconds);

    pthread_mutex_lock(&m_lock);
    --m_waiters;
    if (woken)
    {
        if (--m_pending != 0) m_event->set();
    }
    pthread_mutex_unlock(&m_lock);
    mutex.lock();
    return woken;
}

void CCondition::notify()
{
    pthread_mutex_lock(&m_lock);
    m_pending = 1;
    if (m_waiters > 0) m_event->set();
    pthread_mutex_unlock(&m_lock);
}

}  // namespace tvk::sys
