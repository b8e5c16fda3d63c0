/*
 * Drives a periodic event from a helper thread that polls a monotonic timerfd together with an
 * eventfd used only to stop it. start tears down any previous run, arms the timer with equal first
 * delay and interval, and spawns the thread. stop writes to the eventfd, joins the thread and
 * closes both descriptors.
 */
#include "system/Timer.h"

#include "base/Exception.h"
#include "base/Log.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace tvk::sys
{
CTimer::CTimer(unsigned periodMs, bool startNow) : m_period(periodMs)
{
    // A monotonic timerfd already ticks at nanosecond resolution: nothing to set.
    if (startNow) start();
}

CTimer::~CTimer() { stop(); }

void CTimer::start()
{
    stop();
    // A zero period only sets the event; no thread runs and isRunning stays false.
    if (m_period == 0)
    {
        m_event.set();
        return;
    }
    m_event.reset();
    // Any failure below closes whichever descriptors exist and throws, leaving the timer stopped.
    m_timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    m_stopFd = eventfd(0, EFD_CLOEXEC);
    struct itimerspec spec
    {
    };
    spec.it_interval.tv_sec = static_cast<time_t>(m_period / 1000);
    spec.it_interval.tv_nsec = static_cast<long>(m_period % 1000) * 1000000L;
    spec.it_value = spec.it_interval;
    bool ok = m_timerFd >= 0 && m_stopFd >= 0 &&
              timerfd_settime(m_timerFd, 0, &spec, nullptr) == 0 &&
              pthread_create(&m_thread, nullptr, &CTimer::run, this) == 0;
    if (!ok)
    {
        if (m_timerFd >= 0) close(m_timerFd);
        if (m_stopFd >= 0) close(m_stopFd);
        m_timerFd = m_stopFd = -1;
        TVK_THROW_ERROR("Method CTimer::start() failed");
    }
    m_running = true;
}

void* CTimer::run(void* arg)
{
    auto* self = static_cast<CTimer*>(arg);
    struct pollfd fds[2] = {{self->m_timerFd, POLLIN, 0}, {self->m_stopFd, POLLIN, 0}};
    for (;;)
    {
        int n = poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (fds[1].revents & POLLIN)) break;
        // The read returns the number of periods since the last read, so several missed periods
        // still set the event once.
        if (fds[0].revents & POLLIN)
        {
            std::uint64_t expirations;
            if (read(self->m_timerFd, &expirations, sizeof expirations) == sizeof expirations)
                self->m_event.set();
        }
    }
    return nullptr;
}

void CTimer::stop()
{
    if (!m_running) return;
    std::uint64_t one = 1;
    bool ok = write(m_stopFd, &one, sizeof one) == sizeof one;
    ok = pthread_join(m_thread, nullptr) == 0 && ok;
    ok = close(m_timerFd) == 0 && ok;
    ok = close(m_stopFd) == 0 && ok;
    if (!ok) TVK_LOG_WARNING("Method CTimer::stop() failed");
    m_timerFd = m_stopFd = -1;
    m_running = false;
}

}  // namespace tvk::sys
