#pragma once

#include "base/Object.h"
#include "system/Event.h"

#include <pthread.h>

namespace tvk::sys
{
//! Periodic timer on the monotonic clock that sets an automatic-reset event at
//! every period; users wait on getEvent().
class CTimer : public base::CObject
{
public:
    //! Throws CError "Constructor CTimer::CTimer() failed".
    explicit CTimer(unsigned periodMs, bool startNow = false);
    ~CTimer() override;
    CTimer(const CTimer&) = delete;
    CTimer& operator=(const CTimer&) = delete;

    //! Restarts; a period of 0 sets the event once. Throws CError
    //! "Method CTimer::start() failed".
    void start();
    void stop();
    bool isRunning() const { return m_running; }

    CEvent& getEvent() { return m_event; }
    unsigned getPeriod() const { return m_period; }
    void setPeriod(unsigned periodMs) { m_period = periodMs; }

private:
    static void* run(void* arg);

    CEvent m_event{false, false};
    unsigned m_period;
    bool m_running = false;
    pthread_t m_thread{};
    int m_timerFd = -1;
    int m_stopFd = -1;
};

}  // namespace tvk::sys
