/*
 * Runs a function on a pthread that first waits on a run event, which gives pause and resume, and
 * asks it to stop through a stop event the function reads via checkTermination. Both sides share
 * an SState held by the owner and by the thread. A thread detached after a stop time-out therefore
 * keeps valid state until its function returns. The owner's destructor requests the stop and waits
 * up to 2000 ms. It then joins a finished thread or detaches one still running.
 */
#include "system/Thread.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "system/CriticalSection.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <pthread.h>

namespace tvk::sys
{
// Everything the running thread touches. Shared by the owning object and the
// thread itself, so a thread left running after a failed stop never reaches
// freed memory.
struct CThread::SState
{
    CThread::tThreadFunc function = nullptr;
    void* data = nullptr;
    std::shared_ptr<void> keepAlive;
    bool suspended = false;
    CEvent stopEvent{false, true};
    CEvent finishedEvent{false, true};
    CEvent runEvent{false, true};
    CCriticalSection lock;
    std::atomic<int> result{-1};
    pthread_t handle{};
    bool started = false;
    bool terminated = false;
};

namespace
{
struct SStart
{
    // Carries a shared reference into the new thread; run frees it, or the constructor does when
    // pthread_create fails.
    std::shared_ptr<CThread::SState> state;
};
}  // namespace

// The handle given to the thread function: its destructor does nothing, so leaving scope in run
// neither stops nor joins the thread.
CThread::CThread(std::shared_ptr<SState> state) : m_state(std::move(state)), m_owner(false) {}

CThread::CThread(tThreadFunc function, void* data, bool startNow, std::shared_ptr<void> keepAlive)
{
    try
    {
        m_state = std::make_shared<SState>();
    }
    catch (const std::exception&)
    {
        TVK_THROW_ERROR("Constructor CThread::CThread() failed");
    }
    m_state->function = function;
    m_state->data = data;
    m_state->keepAlive = std::move(keepAlive);
    // While suspended, the thread waits on runEvent before calling the function until resume sets
    // it.
    m_state->suspended = !startNow;
    auto* start = new SStart{m_state};
    if (pthread_create(&m_state->handle, nullptr, &CThread::run, start) != 0)
    {
        delete start;
        m_state->terminated = true;
        TVK_THROW_ERROR("Constructor CThread::CThread() failed");
    }
    m_state->started = true;
    if (startNow)
    {
        std::lock_guard<CCriticalSection> guard(m_state->lock);
        m_state->runEvent.set();
        m_state->suspended = false;
    }
}

void* CThread::run(void* arg)
{
    std::shared_ptr<SState> state = std::move(static_cast<SStart*>(arg)->state);
    delete static_cast<SStart*>(arg);
    {
        // The function sees a handle of its own over the shared state, valid for
        // as long as it runs whatever happens to the owner.
        CThread self(state);
        state->runEvent.wait(INFINITE_TIMEOUT);
        state->result.store(state->function(&self));
        state->finishedEvent.set();
        // keepAlive is dropped on this thread after the function returns, so what it holds can
        // outlive the owning object.
        state->keepAlive.reset();
    }
    return nullptr;
}

CThread::~CThread()
{
    if (!m_owner) return;
    terminate(true, 2000);
    std::lock_guard<CCriticalSection> guard(m_state->lock);
    if (m_state->started)
    {
        // After terminate(false, ...) the function may still be running: it
        // keeps its state and is left to end on its own.
        if (m_state->finishedEvent.isSet())
            pthread_join(m_state->handle, nullptr);
        else
            pthread_detach(m_state->handle);
        m_state->started = false;
    }
}

void* CThread::getData() const { return m_state->data; }

int CThread::getResult() const { return m_state->result.load(); }

CEvent& CThread::getFinishedEvent() { return m_state->finishedEvent; }

bool CThread::isSuspended() const
{
    std::lock_guard<CCriticalSection> guard(m_state->lock);
    return m_state->suspended;
}

bool CThread::isRunning() const
{
    std::lock_guard<CCriticalSection> guard(m_state->lock);
    return !m_state->terminated;
}

void CThread::resume()
{
    std::lock_guard<CCriticalSection> guard(m_state->lock);
    m_state->runEvent.set();
    m_state->suspended = false;
}

void CThread::suspend()
{
    std::lock_guard<CCriticalSection> guard(m_state->lock);
    if (m_state->suspended) return;
    m_state->runEvent.reset();
    m_state->suspended = true;
}

bool CThread::checkTermination()
{
    m_state->runEvent.wait(INFINITE_TIMEOUT);
    return m_state->stopEvent.isSet();
}

void CThread::terminate(bool wait, unsigned timeoutMs)
{
    // The lock is held across the wait, so isRunning, suspend and resume on other threads block
    // until it ends.
    std::lock_guard<CCriticalSection> guard(m_state->lock);
    if (m_state->terminated) return;
    m_state->stopEvent.set();
    // Setting runEvent too wakes a suspended thread so it can see the stop.
    m_state->runEvent.set();
    if (wait && m_state->started && !m_state->finishedEvent.wait(timeoutMs))
    {
        TVK_LOG_WARNING("Method CThread::terminate() failed");
        pthread_detach(m_state->handle);
        m_state->started = false;
    }
    m_state->terminated = true;
}

void sleep(unsigned milliseconds)
{
    struct timespec t;
    t.tv_sec = static_cast<time_t>(milliseconds / 1000);
    t.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // nanosleep writes the time left into t, so after a signal the sleep resumes with the
    // remainder.
    while (nanosleep(&t, &t) != 0 && errno == EINTR)
    {
    }
}

}  // namespace tvk::sys
