#include "mesh/MCSmoothing.h"

#include "base/MappedMemory.h"
#include "mesh/MCPoll.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include <omp.h>

namespace mshk
{
namespace
{
// Work arrays are written before they are read: no zero fill by one thread,
// so the pages are first touched by the threads that use them.
template <class T>
tvk::base::tMappedArray<T> uninitialised(std::size_t n)
{
    return tvk::base::mappedArray<T>(n);
}

// Vertices per unit of the neighbour gathering: large enough that a block's
// share of the neighbour array is one allocation, small enough to balance.
constexpr int GATHER_BLOCK = 4096;
// Vertices per chunk of a smoothing pass.
constexpr int PASS_CHUNK = 2048;
// Vertices the calling thread walks or gathers between two cancel questions:
// some tens of milliseconds.
constexpr int SMOOTHING_SETUP_PERIOD = 1 << 17;

inline void spinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}
}  // namespace

bool MCSmoothing::smooth(MCTriS& mesh, int n, double lambda, double kpb)
{
    MCVerticeS& vs = *mesh.getVerticeS();
    const int count = vs.getCount();
    const double factors[2] = {lambda, mu(lambda, kpb)};
    setMax(2 * n);
    setCounter(0);
    if (n <= 0)
    {
        resetProgressFunc();
        return true;
    }
    const bool parallel = count > 20000;

    // The topology does not change while smoothing, so the one-rings are
    // gathered once into flat arrays and the passes run over positions only.
    // Everything runs in one parallel region as a sequence of stages cut into
    // tickets, handed out in order by one counter: walking the list (from both
    // ends, as the walk waits on every load), gathering the neighbours' numbers
    // per block of vertices, the passes.
    // A thread holding a ticket of a later stage waits until the calling
    // thread has seen the stage before complete (and has reported progress
    // after a pass). Unlike a barrier per stage, a thread that the system
    // takes off its core then holds up the others only while inside a ticket:
    // the rest of its share goes to the threads that run.
    const int passes = 2 * n;
    const int blocks = (count + GATHER_BLOCK - 1) / GATHER_BLOCK;
    const int chunks = (count + PASS_CHUNK - 1) / PASS_CHUNK;
    static_assert(GATHER_BLOCK % PASS_CHUNK == 0, "a pass chunk lies in one block");
    // Stage s holds the tickets [stageEnd(s - 1), stageEnd(s)).
    enum
    {
        WALK,
        GATHER,
        FIRST_PASS
    };
    // The stage after the passes has no tickets: it is the last progress report.
    const int stages = FIRST_PASS + passes + 1;
    const std::int64_t passTickets = 2 + std::int64_t(blocks);
    auto stageEnd = [&](int s) -> std::int64_t
    {
        if (s == WALK) return 2;
        if (s == GATHER) return passTickets;
        return passTickets + std::int64_t(std::min(s - FIRST_PASS + 1, passes)) * chunks;
    };

    tvk::base::tMappedArray<MCVertex*> vertexList = uninitialised<MCVertex*>(std::size_t(count));
    MCVertex** const list = vertexList.get();
    tvk::base::tMappedArray<double> buffers[2] = {uninitialised<double>(std::size_t(count) * 3),
                                                  uninitialised<double>(std::size_t(count) * 3)};
    // Per vertex the end of its neighbours in its block's array (the start is
    // the end of the vertex before, or 0 for the block's first vertex).
    tvk::base::tMappedArray<int> ends = uninitialised<int>(std::size_t(count));
    std::vector<std::vector<int>> blockNeighbours(static_cast<std::size_t>(blocks));

    // The set-up before the first pass asks for a cancel on the calling thread
    // (the callback's thread), after a bounded number of its own vertices.
    MCPoll setUpPoll(*this, false, SMOOTHING_SETUP_PERIOD);
    bool cancelled = false;
    std::atomic<bool> stop{false};
    auto setUpGoesOn = [&](bool caller)
    {
        if (!caller || setUpPoll.step()) return !stop.load(std::memory_order_relaxed);
        cancelled = true;
        stop.store(true, std::memory_order_release);
        return false;
    };

    // Numbers the vertices from one end of the list.
    const int half = count / 2;
    auto walk = [&](int side, bool caller)
    {
        MCVertex* v = side == 0 ? vs.getFirst() : vs.getLast();
        const int step = side == 0 ? 1 : -1;
        const int end = side == 0 ? half : half - 1;
        for (int i = side == 0 ? 0 : count - 1; i != end; i += step)
        {
            if (!setUpGoesOn(caller)) return;
            list[i] = v;
            v->index = i;
            v = side == 0 ? v->getNext() : v->getPrev();
        }
    };
    // Neighbours in ring order: for each triangle the vertex after v in winding
    // order, a neighbour shared by several triangles (open or non-manifold
    // fans) once. Each block gathers into its own array.
    auto gather = [&](int b, bool caller)
    {
        const int lo = b * GATHER_BLOCK, hi = std::min(count, lo + GATHER_BLOCK);
        double* const pos = buffers[0].get();
        std::vector<int>& share = blockNeighbours[std::size_t(b)];
        share.reserve(std::size_t(hi - lo) * 7);
        for (int i = lo; i < hi; ++i)
        {
            if (!setUpGoesOn(caller)) return;
            const MCVertex* v = list[i];
            pos[3 * std::size_t(i)] = v->x;
            pos[3 * std::size_t(i) + 1] = v->y;
            pos[3 * std::size_t(i) + 2] = v->z;
            const std::size_t first = share.size();
            for (const MCTri* t = v->getTriHead(); t; t = t->nextAround(v))
            {
                MCVertex *o1, *o2;
                t->otherVertices(v, o1, o2);
                if (o1 == v) continue;  // a vertex repeated in its triangle
                const int o = o1->index;
                if (std::find(share.begin() + std::ptrdiff_t(first), share.end(), o) == share.end())
                    share.push_back(o);
            }
            ends[i] = static_cast<int>(share.size());
        }
    };
    // The result of the passes done (all of them, or those before a cancel).
    auto writeBack = [&](int passesDone, int lo, int hi)
    {
        const double* const result = buffers[passesDone & 1].get();
        for (int i = lo; i < hi; ++i)
        {
            list[i]->x = result[3 * std::size_t(i)];
            list[i]->y = result[3 * std::size_t(i) + 1];
            list[i]->z = result[3 * std::size_t(i) + 2];
        }
    };
    // One umbrella step for the vertices of chunk c of the pass; the last pass
    // writes its chunk back to the vertices while it is at hand.
    auto step = [&](int pass, int c)
    {
        const int lo = c * PASS_CHUNK, hi = std::min(count, lo + PASS_CHUNK);
        const int blockFirst = lo - lo % GATHER_BLOCK;
        const double f = factors[pass & 1];
        const double* const p0 = buffers[pass & 1].get();
        double* const q0 = buffers[(pass + 1) & 1].get();
        const int* const e0 = ends.get();
        const int* const nb = blockNeighbours[std::size_t(lo / GATHER_BLOCK)].data();
        for (int i = lo; i < hi; ++i)
        {
            const int b = i == blockFirst ? 0 : e0[i - 1], e = e0[i];
            const double* p = p0 + 3 * std::size_t(i);
            double* q = q0 + 3 * std::size_t(i);
            if (b == e)
            {
                q[0] = p[0];
                q[1] = p[1];
                q[2] = p[2];
                continue;
            }
            double sx = 0, sy = 0, sz = 0;
            for (int k = b; k < e; ++k)
            {
                const double* o = p0 + 3 * std::size_t(nb[k]);
                sx += o[0] - p[0];
                sy += o[1] - p[1];
                sz += o[2] - p[2];
            }
            const double w = f / (e - b);
            q[0] = p[0] + w * sx;
            q[1] = p[1] + w * sy;
            q[2] = p[2] + w * sz;
        }
        if (pass == passes - 1) writeBack(passes, lo, hi);
    };

    alignas(64) std::atomic<std::int64_t> nextTicket{0};
    alignas(64) std::atomic<std::int64_t> finished{0};  // tickets done
    alignas(64) std::atomic<int> released{1};           // stages allowed to start
    std::atomic_flag failing = ATOMIC_FLAG_INIT;
    std::exception_ptr failure;
    int passesDone = 0;
    auto fail = [&]()
    {
        if (!failing.test_and_set()) failure = std::current_exception();
        stop.store(true, std::memory_order_release);
    };
    // Calling thread only: finishes every complete stage and lets the next
    // one start; false once stopped.
    auto drive = [&]()
    {
        for (int r = released.load(std::memory_order_relaxed);
             r < stages && finished.load(std::memory_order_acquire) >= stageEnd(r - 1); ++r)
        {
            if (stop.load(std::memory_order_acquire)) return false;
            try
            {
                if (r > FIRST_PASS)
                {
                    passesDone = r - FIRST_PASS;
                    if (!progress())
                    {
                        cancelled = true;
                        stop.store(true, std::memory_order_release);
                        return false;
                    }
                }
            }
            catch (...)
            {
                fail();
                return false;
            }
            released.store(r + 1, std::memory_order_release);
        }
        return !stop.load(std::memory_order_acquire);
    };
#pragma omp parallel if (parallel)
    {
        const bool caller = omp_get_thread_num() == 0;
        auto waitFor = [&](int stage)
        {
            for (int k = 0; released.load(std::memory_order_acquire) <= stage; ++k)
            {
                if (stop.load(std::memory_order_acquire)) return false;
                if (caller && !drive()) return false;
                if (k < 4000)
                    spinPause();
                else
                    std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
            return !stop.load(std::memory_order_acquire);
        };
        int stage = 0;
        for (;;)
        {
            const std::int64_t t = nextTicket.fetch_add(1, std::memory_order_relaxed);
            while (stage < stages && t >= stageEnd(stage)) ++stage;
            if (stage == stages || !waitFor(stage)) break;
            const int k = static_cast<int>(t - (stage == 0 ? 0 : stageEnd(stage - 1)));
            try
            {
                if (stage == WALK)
                    walk(k, caller);
                else if (stage == GATHER)
                    gather(k, caller);
                else
                    step(stage - FIRST_PASS, k);
            }
            catch (...)
            {
                fail();
                break;
            }
            finished.fetch_add(1, std::memory_order_release);
        }
        // Out of tickets: the calling thread still finishes the stages the
        // others are working on.
        if (caller) waitFor(stages - 1);
    }
    if (failure) std::rethrow_exception(failure);
    if (cancelled)
    {
        // Cancelled in the set-up: no vertex has moved.
        if (passesDone > 0) writeBack(passesDone, 0, count);
        return false;
    }
    resetProgressFunc();
    return true;
}

}  // namespace mshk
