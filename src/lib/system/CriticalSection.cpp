/*
 * Creates the wrapped pthread mutex as recursive, so the owning thread can lock it again, and
 * destroys it with the object.
 */
#include "system/CriticalSection.h"

namespace tvk::sys
{
CCriticalSection::CCriticalSection()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

CCriticalSection::~CCriticalSection()
{
    pthread_mutex_destroy(&m_mutex);
}

} // namespace tvk::sys
