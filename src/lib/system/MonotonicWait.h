#pragma once

#include <pthread.h>

#include <ctime>

namespace tvk::sys
{
//! The moment milliseconds from now on the monotonic clock, as a timed wait takes it.
inline struct timespec monotonicDeadline(unsigned milliseconds)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += static_cast<time_t>(milliseconds / 1000);
    t.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L)
    {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
    return t;
}

//! Makes a condition whose timed waits run on the monotonic clock, so that a wall-clock
//! change neither shortens nor stretches them; false when it cannot be made.
inline bool initMonotonicCondition(pthread_cond_t& cond)
{
    pthread_condattr_t attr;
    if (pthread_condattr_init(&attr) != 0) return false;
    const bool ok = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 &&
                    pthread_cond_init(&cond, &attr) == 0;
    pthread_condattr_destroy(&attr);
    return ok;
}

}  // namespace tvk::sys
