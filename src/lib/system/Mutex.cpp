/*
 * Wraps a recursive pthread mutex, so the owning thread may lock it again but needs one unlock per
 * lock. A creation failure throws, while lock and unlock failures are only logged.
 */
#include "system/Mutex.h"

#include "base/Exception.h"
#include "base/Log.h"

namespace tvk::sys
{
CMutex::CMutex(bool initiallyOwned)
{
    pthread_mutexattr_t attr;
    bool ok = pthread_mutexattr_init(&attr) == 0;
    ok = ok && pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0;
    ok = ok && pthread_mutex_init(&m_mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    if (!ok) TVK_THROW_ERROR("Constructor CMutex::CMutex() failed");
    // With initiallyOwned the constructing thread holds one lock level.
    if (initiallyOwned) lock();
}

CMutex::~CMutex()
{
    if (pthread_mutex_destroy(&m_mutex) != 0)
        TVK_LOG_WARNING("Destructor CMutex::~CMutex() failed");
}

void CMutex::lock()
{
    if (pthread_mutex_lock(&m_mutex) != 0) TVK_LOG_WARNING("Method CMutex::lock() failed");
}

void CMutex::unlock()
{
    if (pthread_mutex_unlock(&m_mutex) != 0) TVK_LOG_WARNING("Method CMutex::unlock() failed");
}

}  // namespace tvk::sys
