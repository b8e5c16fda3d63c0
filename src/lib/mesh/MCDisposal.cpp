/*
 * Frees meshes on one worker thread, started at the first give. give() queues a mesh, and run()
 * takes meshes front first whenever no hold is active, destroying each with the mutex released.
 * m_freeing counts the mesh being destroyed, so pending() and waitUntilFreed() still see it. The
 * destructor forces a final drain and joins the worker.
 */
#include "mesh/MCDisposal.h"

#include "base/Singleton.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace mshk
{
namespace
{
//! The freeing thread and its queue. Its longevity is below the pool allocator's, so
//! that at the program's end it frees what is left while the pool is still there.
class CDisposalThread : public tvk::base::CSingleton<CDisposalThread, 60000>
{
public:
    ~CDisposalThread()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
            // Holds still alive at shutdown are dropped so that the worker drains the queue
            // instead of waiting on them.
            m_holds = 0;
        }
        m_changed.notify_all();
        if (m_worker.joinable()) m_worker.join();
    }

    void give(std::unique_ptr<MCTriS> mesh)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(std::move(mesh));
            // Checked and started under the mutex, so at most one worker thread exists.
            if (!m_worker.joinable()) m_worker = std::thread(&CDisposalThread::run, this);
        }
        m_changed.notify_all();
    }

    int pending()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(m_queue.size()) + (m_freeing ? 1 : 0);
    }

    void waitUntilFreed()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // With a CHold alive and meshes queued, run() frees nothing, so this wait lasts until the
        // hold ends.
        m_changed.wait(lock, [this] { return m_queue.empty() && !m_freeing; });
    }

    void hold(bool on)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_holds += on ? 1 : -1;
        }
        m_changed.notify_all();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;)
        {
            m_changed.wait(lock,
                           [this] { return m_stopping || (!m_queue.empty() && m_holds == 0); });
            // Once stopping, the predicate holds even with meshes queued, so leftover meshes are
            // still freed one by one before the thread returns.
            if (m_queue.empty()) return;  // stopping, nothing left
            std::unique_ptr<MCTriS> mesh = std::move(m_queue.front());
            m_queue.pop_front();
            m_freeing = true;
            // The slow teardown runs unlocked so that give(), pending() and hold() are not blocked
            // for its duration.
            lock.unlock();
            mesh.reset();
            lock.lock();
            m_freeing = false;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<MCTriS>> m_queue;
    std::thread m_worker;
    bool m_freeing = false;
    bool m_stopping = false;
    int m_holds = 0;
};
}  // namespace

void MCDisposal::dispose(std::unique_ptr<MCTriS> mesh)
{
    if (mesh) CDisposalThread::getInstance()->give(std::move(mesh));
}

int MCDisposal::pending() { return CDisposalThread::getInstance()->pending(); }

void MCDisposal::waitUntilFreed() { CDisposalThread::getInstance()->waitUntilFreed(); }

MCDisposal::CHold::CHold() { CDisposalThread::getInstance()->hold(true); }

MCDisposal::CHold::~CHold() { CDisposalThread::getInstance()->hold(false); }

}  // namespace mshk
