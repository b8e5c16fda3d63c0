#include "mesh/MCSmoothing.h"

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
std::unique_ptr<T[]> uninitialised(std::size_t n)
{
    return std::unique_ptr<T[]>(new T[n]);
}

// Vertices per unit of the neighbour gathering: large enough that a block's
// share of the neighbour array is one allocation, small enough to balance.
constexpr int GATHER_BLOCK = 4096;
// Vertices per chunk of a smoothing pass.
constexpr int PASS_CHUNK = 2048;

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
    // ends, as the walk waits on every load), gathering the neighbours per
    // block of vertices, joining the blocks, the passes.
    // A thread holding a ticket of a later stage waits until the calling
    // thread has seen the stage before complete (and has reported progress
    // after a pass). Unlike a barrier per stage, a thread that the system
    // takes off its core then holds up the others only while inside a ticket:
    // the rest of its share goes to the threads that run.
    const int passes = 2 * n;
    const int blocks = (count + GATHER_BLOCK - 1) / GATHER_BLOCK;
    const int chunks = (count + PASS_CHUNK - 1) / PASS_CHUNK;
    // Stage s holds the tickets [stageEnd(s - 1), stageEnd(s)).
    enum
    {
        GATHER,
        JOIN,
        FIRST_PASS
    };
    // The stage after the passes has no tickets: it is the last progress report.
    const int stages = FIRST_PASS + passes + 1;
    const std::int64_t passTickets = 2 + 2 * std::int64_t(blocks);
    auto stageEnd = [&](int s) -> std::int64_t
    {
        if (s == GATHER) return 2 + blocks;  // the two walkers first
        if (s == JOIN) return passTickets;
        return passTickets + std::int64_t(std::min(s - FIRST_PASS + 1, passes)) * chunks;
    };

    std::unique_ptr<MCVertex*[]> vertexList = uninitialised<MCVertex*>(std::size_t(count));
    MCVertex** const list = vertexList.get();
    std::unique_ptr<double[]> buffers[2] = {uninitialised<double>(std::size_t(count) * 3),
                                            uninitialised<double>(std::size_t(count) * 3)};
    std::unique_ptr<int[]> start = uninitialised<int>(std::size_t(count) + 1);
    std::unique_ptr<int[]> neighbours;
    std::vector<std::vector<const MCVertex*>> blockNeighbours(static_cast<std::size_t>(blocks));
    std::vector<int> blockStart(static_cast<std::size_t>(blocks) + 1, 0);

    // Numbers the vertices from one end of the list; the vertices walked so
    // far at each end are published for the gathering.
    const int half = count / 2;
    alignas(64) std::atomic<int> walked[2] = {{0}, {0}};
    auto walk = [&](int side)
    {
        MCVertex* v = side == 0 ? vs.getFirst() : vs.getLast();
        const int step = side == 0 ? 1 : -1;
        const int end = side == 0 ? half : half - 1;
        int done = 0;
        for (int i = side == 0 ? 0 : count - 1; i != end; i += step)
        {
            list[i] = v;
            v->index = i;
            v = side == 0 ? v->getNext() : v->getPrev();
            if ((++done & 255) == 0) walked[side].store(done, std::memory_order_release);
        }
        walked[side].store(done, std::memory_order_release);
    };
    // Whether the walkers have passed every vertex of [lo, hi).
    auto walkedOver = [&](int lo, int hi)
    {
        const int front = walked[0].load(std::memory_order_acquire);
        const int back = count - walked[1].load(std::memory_order_acquire);
        return hi <= front || lo >= back || front >= back;
    };
    // Neighbours in ring order: for each triangle the vertex after v in winding
    // order, a neighbour shared by several triangles (open or non-manifold
    // fans) once. Each block gathers into its own array, behind the walkers
    // (blocks are taken alternately from both ends) and so before the
    // neighbours are numbered: it keeps the vertices, the join their numbers.
    // start holds the block's local end offsets until the join.
    auto gather = [&](int k)
    {
        const int b = k % 2 == 0 ? k / 2 : blocks - 1 - k / 2;
        const int lo = b * GATHER_BLOCK, hi = std::min(count, lo + GATHER_BLOCK);
        for (int wait = 0; !walkedOver(lo, hi); ++wait)
            if (wait < 4000)
                spinPause();
            else
                std::this_thread::sleep_for(std::chrono::microseconds(20));
        double* const pos = buffers[0].get();
        std::vector<const MCVertex*>& share = blockNeighbours[std::size_t(b)];
        share.reserve(std::size_t(hi - lo) * 7);
        for (int i = lo; i < hi; ++i)
        {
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
                if (std::find(share.begin() + std::ptrdiff_t(first), share.end(), o1) == share.end())
                    share.push_back(o1);
            }
            start[i + 1] = static_cast<int>(share.size());
        }
    };
    auto join = [&](int b)
    {
        const int lo = b * GATHER_BLOCK, hi = std::min(count, lo + GATHER_BLOCK);
        const int offset = blockStart[std::size_t(b)];
        for (int i = lo; i < hi; ++i) start[i + 1] += offset;
        std::vector<const MCVertex*>& share = blockNeighbours[std::size_t(b)];
        int* const out = neighbours.get() + offset;
        for (std::size_t k = 0; k < share.size(); ++k) out[k] = share[k]->index;
        std::vector<const MCVertex*>().swap(share);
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
        const double f = factors[pass & 1];
        const double* const p0 = buffers[pass & 1].get();
        double* const q0 = buffers[(pass + 1) & 1].get();
        const int* const s = start.get();
        const int* const nb = neighbours.get();
        for (int i = lo; i < hi; ++i)
        {
            const int b = s[i], e = s[i + 1];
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
    std::atomic<bool> stop{false};
    std::atomic_flag failing = ATOMIC_FLAG_INIT;
    std::exception_ptr failure;
    int passesDone = 0;
    bool cancelled = false;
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
                if (r == JOIN)
                {
                    for (int b = 0; b < blocks; ++b)
                        blockStart[std::size_t(b) + 1] =
                            blockStart[std::size_t(b)] +
                            static_cast<int>(blockNeighbours[std::size_t(b)].size());
                    neighbours = uninitialised<int>(std::size_t(blockStart[std::size_t(blocks)]));
                    start[0] = 0;
                }
                else if (r > FIRST_PASS)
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
                if (stage == GATHER)
                    k < 2 ? walk(k) : gather(k - 2);
                else if (stage == JOIN)
                    join(k);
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
        writeBack(passesDone, 0, count);
        return false;
    }
    resetProgressFunc();
    return true;
}

}  // namespace mshk
