#pragma once

#include "base/Object.h"

#include <pthread.h>

namespace tvk::sys
{
//! Time-out value meaning "wait without limit".
constexpr unsigned INFINITE_TIMEOUT = 0xFFFFFFFFu;

//! Waitable flag: a manual-reset event stays set until reset; an automatic one
//! is cleared by the wait it releases (one waiter per set).
class CEvent : public base::CObject
{
public:
    //! Throws CError "Constructor CEvent::CEvent() failed".
    explicit CEvent(bool initialState = false, bool manualReset = true);
    ~CEvent() override;
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    bool set();
    bool reset();
    //! True when set within the time (INFINITE_TIMEOUT: no limit).
    bool wait(unsigned milliseconds = INFINITE_TIMEOUT);
    bool isSet() { return wait(0); }
    bool isManualReset() const { return m_manualReset; }

private:
    bool m_manualReset;
    bool m_state;
    pthread_mutex_t m_mutex;
    pthread_cond_t m_cond;
};

}  // namespace tvk::sys
