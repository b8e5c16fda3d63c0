#include "data/slices/SliceParallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace data
{
namespace
{
struct SJob
{
    std::function<void(int, int)> body;
    int n = 0;
    int grain = 1;
    int chunks = 0;
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    //! Helpers that may still take part.
    std::atomic<int> seats{0};
    std::mutex errorLock;
    std::exception_ptr error;

    //! True when a helper may take part: a seat was free.
    bool takeSeat() { return seats.fetch_sub(1, std::memory_order_relaxed) > 0; }

    void run()
    {
        for (int c = next.fetch_add(1); c < chunks; c = next.fetch_add(1))
        {
            try
            {
                body(c * grain, std::min(n, (c + 1) * grain));
            }
            catch (...)
            {
                std::lock_guard<std::mutex> guard(errorLock);
                if (!error) error = std::current_exception();
            }
            done.fetch_add(1, std::memory_order_release);
        }
    }
};

class CHelpers
{
public:
    CHelpers()
    {
        // One thread per core, as for the toolkit's copy loops; slices are
        // memory-bound, so more than sixteen would only wait for each other.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 1; i < std::min(cores, MAX_THREADS); ++i)
            m_threads.emplace_back([this] { work(); });
    }
    ~CHelpers()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads) t.join();
    }

    bool empty() const { return m_threads.empty(); }
    int size() const { return static_cast<int>(m_threads.size()); }

    void post(const std::shared_ptr<SJob>& job)
    {
        int sleepers;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_job = job;
            m_generation.fetch_add(1, std::memory_order_release);
            sleepers = m_sleepers;
        }
        // Helpers still spinning from the last job see the new one without a system call.
        if (sleepers > 0) m_wake.notify_all();
    }

    void retire(const std::shared_ptr<SJob>& job)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_job == job) m_job.reset();
    }

private:
    void work()
    {
        unsigned long seen = 0;
        for (;;)
        {
            // Slices come in bursts (a dragged cut colours and copies in a row):
            // look for the next job a little while before going to sleep.
            for (int spin = 0; spin < SPIN && m_generation.load(std::memory_order_acquire) == seen;
                 ++spin)
                pause();
            std::shared_ptr<SJob> job;
            {
                std::unique_lock<std::mutex> guard(m_lock);
                ++m_sleepers;
                m_wake.wait(
                    guard,
                    [&] { return m_stop || m_generation.load(std::memory_order_relaxed) != seen; });
                --m_sleepers;
                if (m_stop) return;
                seen = m_generation.load(std::memory_order_relaxed);
                job = m_job;
            }
            if (job && job->takeSeat()) job->run();
        }
    }

    static void pause()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    static constexpr int SPIN = 20000;
    static constexpr unsigned MAX_THREADS = 16;

    std::vector<std::thread> m_threads;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::shared_ptr<SJob> m_job;
    std::atomic<unsigned long> m_generation{0};
    int m_sleepers = 0;
    bool m_stop = false;
};

CHelpers& helpers()
{
    static CHelpers instance;
    return instance;
}
}  // namespace

void parallelChunks(int n, int grain, const std::function<void(int, int)>& body)
{
    parallelChunks(n, grain, body, 0);
}

void parallelChunks(int n, int grain, const std::function<void(int, int)>& body, int threads)
{
    if (n <= 0) return;
    grain = std::max(1, grain);
    const int chunks = (n + grain - 1) / grain;
    CHelpers& pool = helpers();
    const int seats = threads > 0 ? std::min(threads - 1, pool.size()) : pool.size();
    if (chunks == 1 || seats <= 0)
    {
        body(0, n);
        return;
    }
    auto job = std::make_shared<SJob>();
    job->body = body;
    job->n = n;
    job->grain = grain;
    job->chunks = chunks;
    job->seats = seats;
    pool.post(job);
    job->run();
    // Only chunks that a helper has begun are left; they are short.
    while (job->done.load(std::memory_order_acquire) < chunks) std::this_thread::yield();
    pool.retire(job);
    if (job->error) std::rethrow_exception(job->error);
}

}  // namespace data
