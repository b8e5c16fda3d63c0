#pragma once

#include "base/Object.h"
#include "system/Event.h"

#include <memory>

namespace tvk::sys
{
//! Worker thread with cooperative stop and pause.
//!
//! A thread that does not stop in time is never killed (a killed thread may
//! hold a lock): it is left running detached, and what it touches through
//! this class stays alive until its function returns.
class CThread : public base::CObject
{
public:
    using tThreadFunc = int (*)(CThread* thread);

    //! The function receives a handle that shares this thread's state (data,
    //! events, result) and stays valid while the function runs.
    //! Starts the system thread at once; it runs the function after resume()
    //! when startNow is false. Throws CError "Constructor CThread::CThread() failed".
    //! keepAlive (optional) is held until the function returns, also when the
    //! thread outlives this object; a std::shared_ptr because two threads drop it.
    CThread(tThreadFunc function, void* data, bool startNow,
            std::shared_ptr<void> keepAlive = nullptr);
    //! terminate(true, 2000).
    ~CThread() override;
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    void* getData() const;
    //! -1 until the function returns.
    int getResult() const;
    //! Set when the function has returned.
    CEvent& getFinishedEvent();
    bool isSuspended() const;
    //! False once terminate() was called.
    bool isRunning() const;

    void resume();
    //! The thread pauses at its next checkTermination().
    void suspend();
    //! Called by the thread function between pieces of work: waits while
    //! suspended, then answers whether a stop was requested.
    bool checkTermination();
    //! Requests the stop (waking a suspended thread) and, with wait, waits up to
    //! the time-out for the function to return; a thread still running then is
    //! logged as "Method CThread::terminate() failed" and left detached.
    //! Does nothing the second time.
    void terminate(bool wait, unsigned timeoutMs);

    struct SState;

private:
    explicit CThread(std::shared_ptr<SState> state);
    static void* run(void* arg);

    std::shared_ptr<SState> m_state;
    bool m_owner = true;  // false for the handle the thread function receives
};

//! Suspends the calling thread.
void sleep(unsigned milliseconds);

}  // namespace tvk::sys
