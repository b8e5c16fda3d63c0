#include "mesh/MCDecimation.h"

#include "base/HugePages.h"
#include "base/MappedMemory.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace mshk
{
namespace
{
// The run's arrays reach hundreds of megabytes and are written once from
// start to end: on 4 KiB pages their first writes cost more than the work.
template <class T>
using tArray = std::vector<T, tvk::base::CHugePageAllocator<T>>;
}  // namespace

class MCDecimation::CRun
{
public:
    CRun(MCDecimation& owner, MCTriS& mesh) : m_owner(owner), m_mesh(mesh) {}

    //! Copies the mesh in and builds the edges; false when the progress callback
    //! cancels, with the mesh as it was.
    bool load();
    //! The whole decimation; false when the progress callback cancels.
    bool run(int target);
    //! Writes the result back; a cancelled run keeps its edges.
    void store(bool keepEdges);

private:
    // Entities are numbered in list order; -1 stands for null. A ring is a
    // block of a pool holding its members oldest first, so one cache line
    // gives the whole ring where a linked ring costs a miss per member; its
    // order (newest first) is that of the mesh's linked rings. Positions,
    // costs and queue state are kept apart, so that more of what the ring
    // work touches stays in the cache.
    struct SRing
    {
        std::int32_t start, count, capacity;
    };
    struct SVertex
    {
        SRing tris, edges;
    };
    struct SPosition
    {
        double x, y, z;
        double cost;  // of the vertex, read together with its position
    };
    struct STri
    {
        std::int32_t p[3];
    };
    struct SEdge
    {
        std::int32_t a, b;
    };
    struct SEdgeCost
    {
        double cost;
        // Queue bookkeeping: the key of the live heap entry and its ticket
        // (0 when not queued).
        double liveKey;
        std::uint32_t liveTicket;
        std::int32_t state;
    };
    struct SRings
    {
        std::vector<std::int32_t> aTris, bTris, edgeTris, marked;
    };
    // The queue, ordered by (key, ticket), where the ticket grows with every
    // insertion, so equal keys leave in the order they came in. It has two
    // parts: a sorted run, read from the front, holding the first filling,
    // and a 4-ary heap for what is queued later; the front of the queue is
    // the smaller of their fronts. Most entries are never queued again, so
    // most pops cost no sifting. Removal only retires an edge's ticket; stale
    // entries are dropped when they reach the front. Tickets are renumbered
    // in queue order before they overflow, which keeps the entries at 16 bytes.
    struct SEntry
    {
        double key;
        std::uint32_t ticket;
        std::int32_t id;
    };
    static bool before(const SEntry& x, const SEntry& y)
    {
        return x.key < y.key || (x.key == y.key && x.ticket < y.ticket);
    }
    void heapPush(const SEntry& x);
    void heapPop();
    bool queueEmpty() const { return m_sortedPos == m_sorted.size() && m_heap.empty(); }
    //! Entries queued, stale ones included.
    std::size_t queueSize() const { return m_sorted.size() - m_sortedPos + m_heap.size(); }
    //! The front entry; the queue must not be empty.
    const SEntry& queueFront() const
    {
        if (m_sortedPos == m_sorted.size()) return m_heap.front();
        if (m_heap.empty() || before(m_sorted[m_sortedPos], m_heap.front()))
            return m_sorted[m_sortedPos];
        return m_heap.front();
    }
    void queuePop()
    {
        if (m_sortedPos < m_sorted.size() &&
            (m_heap.empty() || before(m_sorted[m_sortedPos], m_heap.front())))
            ++m_sortedPos;
        else
            heapPop();
    }
    void queueFill();
    //! Sorts entries in ticket order with keys that are not negative into queue order.
    static void sortByKey(tArray<SEntry>& entries);
    //! Most front edges come from the sorted run, in its order: what they
    //! need is fetched in stages, some entries ahead.
    void prefetchAhead() const
    {
        const std::size_t n = m_sorted.size();
        const std::size_t p = m_sortedPos;
        if (p + 24 < n)
        {
            const std::int32_t id = m_sorted[p + 24].id;
            __builtin_prefetch(&m_q[id]);
            __builtin_prefetch(&m_e[id]);
            __builtin_prefetch(&m_costedAt[std::size_t(id)]);
        }
        if (p + 12 < n && m_e[m_sorted[p + 12].id].a >= 0 && m_e[m_sorted[p + 12].id].b >= 0)
        {
            const SEdge& x = m_e[m_sorted[p + 12].id];
            __builtin_prefetch(&m_v[x.a]);
            __builtin_prefetch(&m_v[x.b]);
            __builtin_prefetch(&m_pos[x.a]);
            __builtin_prefetch(&m_pos[x.b]);
            __builtin_prefetch(&m_changed[std::size_t(x.a)]);
            __builtin_prefetch(&m_changed[std::size_t(x.b)]);
        }
        if (p + 6 < n && m_q[m_sorted[p + 6].id].liveTicket == m_sorted[p + 6].ticket)
            prefetchRings(m_sorted[p + 6].id);
    }
    void siftDown(std::size_t i, SEntry x);
    void renumberTickets();

    MCVector3D pos(std::int32_t v) const { return {m_pos[v].x, m_pos[v].y, m_pos[v].z}; }
    static int indexOf(const STri& t, std::int32_t v)
    {
        return t.p[0] == v ? 0 : (t.p[1] == v ? 1 : (t.p[2] == v ? 2 : -1));
    }
    static bool contains(const STri& t, std::int32_t v)
    {
        return t.p[0] == v || t.p[1] == v || t.p[2] == v;
    }
    static bool isRepeat(const STri& t, int i)
    {
        return (i > 0 && t.p[i] == t.p[0]) || (i > 1 && t.p[i] == t.p[1]);
    }
    static void ringAllocate(tArray<std::int32_t>& pool, SRing& r, std::int32_t capacity)
    {
        if (pool.size() + std::size_t(capacity) > std::size_t(INT32_MAX)) throw std::bad_alloc();
        r.start = static_cast<std::int32_t>(pool.size());
        r.count = 0;
        r.capacity = capacity;
        pool.resize(pool.size() + std::size_t(capacity), -1);
    }
    static void ringPush(tArray<std::int32_t>& pool, SRing& r, std::int32_t x)
    {
        if (r.count == r.capacity)
        {
            // A full ring moves to a block twice its size at the end of the pool.
            const SRing old = r;
            ringAllocate(pool, r, std::max(8, 2 * old.capacity));
            std::copy(pool.begin() + old.start, pool.begin() + old.start + old.count,
                      pool.begin() + r.start);
            r.count = old.count;
        }
        pool[std::size_t(r.start + r.count++)] = x;
    }
    static void ringErase(tArray<std::int32_t>& pool, SRing& r, std::int32_t x)
    {
        std::int32_t* first = pool.data() + r.start;
        for (std::int32_t k = r.count - 1; k >= 0; --k)
        {
            if (first[k] != x) continue;
            std::copy(first + k + 1, first + r.count, first + k);
            --r.count;
            return;
        }
    }
    void prefetchRing(const tArray<std::int32_t>& pool, const SRing& r) const
    {
        if (r.count > 0) __builtin_prefetch(&pool[std::size_t(r.start + r.count - 1)]);
    }
    MCVector3D triNormal(const STri& t) const
    {
        return unitNormal(pos(t.p[0]), pos(t.p[1]), pos(t.p[2]));
    }

    void addEdge(std::int32_t a, std::int32_t b);
    enum class EEdgeBuild
    {
        DONE,
        LEFT_TO_ADD_EDGE,  // with partial edges
        CANCELLED
    };
    //! Builds the edges on all threads, unless addEdge must.
    EEdgeBuild buildEdgesParallel();
    //! body(lo, hi) over [0, n) in blocks on all threads; the calling thread asks
    //! once per block done by any thread, and the others stop at their next block
    //! once it has been told to stop. false when cancelled.
    template <class F>
    bool inAskedBlocks(std::ptrdiff_t n, F body);
    void linkTri(std::int32_t t);
    void unlinkTri(std::int32_t t);
    void linkEdge(std::int32_t e);
    void unlinkEdge(std::int32_t e);
    void removeTri(std::int32_t t);
    void removeEdge(std::int32_t e);
    void collectEdges(std::int32_t v, std::vector<std::int32_t>& out) const;

    void collectRings(std::int32_t a, std::int32_t b, SRings& s) const;
    MCVector3D currentNormal(std::int32_t t) const
    {
        return m_normals.empty() ? triNormal(m_t[t]) : m_normals[t];
    }
    bool sweep(const std::vector<std::int32_t>& tris, std::int32_t v, const MCVector3D& t,
               double& sum) const;
    void costParts(std::int32_t e, SRings& s, SCostParts& parts) const;
    void applyCost(std::int32_t e, const SCostParts& parts);
    void edgeCost(std::int32_t e);
    //! Expects the rings of e in m_rings, as its cost leaves them.
    bool collapse(std::int32_t e);

    void prefetchRings(std::int32_t e) const
    {
        if (e < 0) return;
        const SEdge& x = m_e[e];
        if (x.a < 0 || x.b < 0) return;
        prefetchRing(m_triPool, m_v[x.a].tris);
        prefetchRing(m_triPool, m_v[x.b].tris);
    }
    void queuePush(std::int32_t e);
    void queueRemove(std::int32_t e, double key);
    bool queueClean();

    MCDecimation& m_owner;
    MCTriS& m_mesh;
    std::vector<MCVertex*> m_vertexPtr;
    std::vector<MCTri*> m_triPtr;
    tArray<SVertex> m_v;
    tArray<std::int32_t> m_triPool, m_edgePool;
    tArray<SPosition> m_pos;
    tArray<SEdgeCost> m_q;
    tArray<MCVector3D> m_normals;  // of every triangle, during the cost pass only
    tArray<STri> m_t;
    tArray<SEdge> m_e;
    tArray<char> m_vertexDead, m_triDead, m_edgeDead;
    int m_triCount = 0;
    bool m_parallel = false;
    //! Set-up work (entities copied or linked) since the last cancel question.
    std::size_t m_setUpWork = 0;
    //! Counts set-up work and asks for a cancel after each period of it (without
    //! a share of the bar); false once the callback has asked to stop.
    bool setUpGoesOn(std::size_t work)
    {
        // Entities of the set-up between two questions: some tens of milliseconds.
        constexpr std::size_t PERIOD = std::size_t(1) << 18;
        m_setUpWork += work;
        if (m_setUpWork < PERIOD) return true;
        m_setUpWork = 0;
        return m_owner.poll();
    }
    // Lazy costs: an edge's cost is a function of its ends' rings, of the
    // positions in them and of the ends' costs. m_changed[v] is the collapse
    // count after the last collapse that changed any of these for v; m_costedAt
    // holds the collapse count when an edge's cost was computed, with
    // RANDOM_COST set when it drew random terms. An edge costed after every
    // change of its ends and without random terms would get the same cost
    // again: its geometry need not be redone.
    static constexpr std::uint32_t RANDOM_COST = 0x80000000u;
    std::uint32_t m_collapseCount = 0;
    tArray<std::uint32_t> m_changed, m_costedAt;
    void markChanged(std::int32_t v) { m_changed[std::size_t(v)] = m_collapseCount; }
    bool costStillHolds(std::int32_t e) const
    {
        const std::uint32_t at = m_costedAt[std::size_t(e)];
        return (at & RANDOM_COST) == 0 && m_changed[std::size_t(m_e[e].a)] <= at &&
               m_changed[std::size_t(m_e[e].b)] <= at;
    }
    SRings m_rings;
    std::vector<std::int32_t> m_aEdges, m_spareTris, m_spareVertices;
    tArray<SEntry> m_sorted, m_heap;
    std::size_t m_sortedPos = 0;
    std::uint32_t m_ticket = 0;
    std::uint32_t m_lastTicket = 0xFFFFFFFFu;
};

bool MCDecimation::CRun::load()
{
    // The lists are walked one entity at a time, each often a miss.
    MCVerticeS& vs = *m_mesh.getVerticeS();
    m_vertexPtr.clear();
    m_vertexPtr.reserve(std::size_t(vs.getCount()));
    for (MCVertex* v = vs.getFirst(); v; v = v->getNext())
    {
        if (!setUpGoesOn(1)) return false;
        m_vertexPtr.push_back(v);
    }
    m_triPtr.clear();
    m_triPtr.reserve(std::size_t(m_mesh.getCount()));
    for (MCTri* t = m_mesh.getFirst(); t; t = t->getNext())
    {
        if (!setUpGoesOn(1)) return false;
        m_triPtr.push_back(t);
    }
    const std::size_t nv = m_vertexPtr.size(), nt = m_triPtr.size();
    // The passes that touch every entity once, each in its own place, share
    // the threads: one thread waits for one scattered entity after another.
    m_parallel = nt > 20000;
    const auto nvi = static_cast<std::ptrdiff_t>(nv), nti = static_cast<std::ptrdiff_t>(nt);
    const bool parallel = m_parallel;
    // Vertex index and triangle flags carry the numbers while the rings are
    // read, then get their values back.
    std::vector<std::int32_t> savedIndex(nv), savedFlags(nt);
    struct SRestore
    {
        CRun& run;
        const std::vector<std::int32_t>& index;
        const std::vector<std::int32_t>& flags;
        ~SRestore()
        {
            const auto ni = static_cast<std::ptrdiff_t>(index.size());
            const auto nf = static_cast<std::ptrdiff_t>(flags.size());
#pragma omp parallel for schedule(static) if (run.m_parallel)
            for (std::ptrdiff_t i = 0; i < ni; ++i)
                run.m_vertexPtr[std::size_t(i)]->index = index[std::size_t(i)];
#pragma omp parallel for schedule(static) if (run.m_parallel)
            for (std::ptrdiff_t i = 0; i < nf; ++i)
                run.m_triPtr[std::size_t(i)]->flags = flags[std::size_t(i)];
        }
    } restore{*this, savedIndex, savedFlags};
    m_v.resize(nv);
    m_pos.resize(nv);
#pragma omp parallel for schedule(static) if (parallel)
    for (std::ptrdiff_t i = 0; i < nvi; ++i)
    {
        MCVertex* v = m_vertexPtr[std::size_t(i)];
        savedIndex[std::size_t(i)] = v->index;
        v->index = static_cast<std::int32_t>(i);
        m_pos[std::size_t(i)] = {v->x, v->y, v->z, v->cost};
    }
    if (!setUpGoesOn(nv)) return false;
#pragma omp parallel for schedule(static) if (parallel)
    for (std::ptrdiff_t i = 0; i < nti; ++i)
    {
        savedFlags[std::size_t(i)] = m_triPtr[std::size_t(i)]->flags;
        m_triPtr[std::size_t(i)]->flags = static_cast<std::int32_t>(i);
    }
    m_t.resize(nt);
#pragma omp parallel for schedule(static) if (parallel)
    for (std::ptrdiff_t i = 0; i < nti; ++i)
        for (int k = 0; k < 3; ++k)
            m_t[std::size_t(i)].p[k] = m_triPtr[std::size_t(i)]->p[k]->index;
    if (!setUpGoesOn(2 * nt)) return false;
    // Every ring gets its block at once, sized from the triangles, with room
    // for growth: a collapse hands the ring of the removed end to the kept
    // one. Blocks that still fill up move to the end of the pool, for which
    // room is reserved too, so that the pool is neither filled piecemeal nor
    // copied while it grows.
    std::vector<std::int32_t> degree(nv, 0);
    for (std::size_t i = 0; i < nt; ++i)
        for (int k = 0; k < 3; ++k)
            if (!isRepeat(m_t[i], k)) ++degree[std::size_t(m_t[i].p[k])];
    std::size_t total = 0;
    for (std::size_t i = 0; i < nv; ++i)
    {
        const auto capacity = degree[i] + 6;
        m_v[i].tris = {static_cast<std::int32_t>(total), 0, capacity};
        m_v[i].edges = m_v[i].tris;
        total += std::size_t(capacity);
    }
    if (total > std::size_t(INT32_MAX)) throw std::bad_alloc();
    const std::size_t room = std::min(total + total / 2, std::size_t(INT32_MAX));
    for (tArray<std::int32_t>* pool : {&m_triPool, &m_edgePool})
    {
        tArray<std::int32_t>().swap(*pool);
        pool->reserve(room);
        pool->resize(total, -1);
    }
    if (!setUpGoesOn(nt + nv)) return false;
    // The rings of a mesh whose triangles were linked in list order hold them
    // in list order, which one pass over the triangles confirms (each link
    // names the previous triangle of its vertex). Then the rings are filled in
    // that pass, without following a link per member.
    std::vector<const MCTri*> last(nv, nullptr);
    bool listOrder = true;
    for (std::size_t i = 0; i < nt && listOrder; ++i)
    {
        if (!setUpGoesOn(1)) return false;
        const MCTri* t = m_triPtr[i];
        for (int k = 0; k < 3; ++k)
        {
            if (isRepeat(m_t[i], k)) continue;
            const auto v = std::size_t(m_t[i].p[k]);
            if (t->m_ring[k] != last[v])
            {
                listOrder = false;
                break;
            }
            last[v] = t;
            SRing& r = m_v[v].tris;
            if (r.count < r.capacity) m_triPool[std::size_t(r.start + r.count++)] = std::int32_t(i);
        }
    }
    for (std::size_t i = 0; i < nv && listOrder; ++i)
        listOrder = m_vertexPtr[i]->m_triHead == last[i] && m_v[i].tris.count == degree[i];
    std::vector<const MCTri*>().swap(last);
    std::vector<std::int32_t> ring;
    for (std::size_t i = 0; i < nv && !listOrder; ++i)
    {
        if (!setUpGoesOn(1)) return false;
        const MCVertex* v = m_vertexPtr[i];
        ring.clear();
        for (const MCTri* t = v->m_triHead; t; t = t->nextAround(v)) ring.push_back(t->flags);
        SRing& r = m_v[i].tris;
        if (ring.size() > std::size_t(r.capacity))
            ringAllocate(m_triPool, r, static_cast<std::int32_t>(ring.size() + 6));
        std::copy(ring.rbegin(), ring.rend(), m_triPool.begin() + r.start);
        r.count = static_cast<std::int32_t>(ring.size());
    }
    m_vertexDead.assign(nv, 0);
    m_triDead.assign(nt, 0);
    m_triCount = static_cast<int>(nt);

    // The edges of every triangle in list order, as the edge container builds them.
    m_e.clear();
    m_e.reserve(nt * 3 / 2 + 16);
    m_q.clear();
    m_q.reserve(nt * 3 / 2 + 16);
    bool ringsComplete = true;
    for (std::size_t i = 0; i < nv && ringsComplete; ++i)
        ringsComplete = m_v[i].tris.count == degree[i];
    const EEdgeBuild built =
        m_parallel && ringsComplete ? buildEdgesParallel() : EEdgeBuild::LEFT_TO_ADD_EDGE;
    if (built == EEdgeBuild::CANCELLED) return false;
    if (built == EEdgeBuild::LEFT_TO_ADD_EDGE)
    {
        m_e.clear();
        m_q.clear();
        for (SVertex& v : m_v) v.edges.count = 0;
        for (std::size_t i = 0; i < nt; ++i)
        {
            if (!setUpGoesOn(1)) return false;
            const STri t = m_t[i];
            addEdge(t.p[0], t.p[1]);
            addEdge(t.p[1], t.p[2]);
            addEdge(t.p[2], t.p[0]);
        }
    }
    if (!setUpGoesOn(nt)) return false;
    m_edgeDead.assign(m_e.size(), 0);
    m_changed.assign(nv, 0);
    m_costedAt.assign(m_e.size(), 0);
    return true;
}

void MCDecimation::CRun::store(bool keepEdges)
{
    MCVerticeS& vs = *m_mesh.getVerticeS();
    const auto nvi = static_cast<std::ptrdiff_t>(m_v.size());
    const auto nti = static_cast<std::ptrdiff_t>(m_t.size());
    // Each pass writes every entity from one place only; the list work (the
    // removals) stays on this thread.
#pragma omp parallel for schedule(static) if (m_parallel)
    for (std::ptrdiff_t i = 0; i < nvi; ++i)
    {
        MCVertex* v = m_vertexPtr[std::size_t(i)];
        const SPosition& p = m_pos[std::size_t(i)];
        v->x = p.x;
        v->y = p.y;
        v->z = p.z;
        v->cost = p.cost;
        v->m_triHead = nullptr;
        v->m_edgeHead = nullptr;
    }
#pragma omp parallel for schedule(static) if (m_parallel)
    for (std::ptrdiff_t i = 0; i < nti; ++i)
    {
        if (m_triDead[std::size_t(i)]) continue;
        MCTri* t = m_triPtr[std::size_t(i)];
        const STri& x = m_t[std::size_t(i)];
        for (int k = 0; k < 3; ++k)
        {
            t->p[k] = m_vertexPtr[std::size_t(x.p[k])];
            // A vertex in two slots is linked through its first one only.
            if (!isRepeat(x, k)) t->m_ring[k] = nullptr;
        }
    }
    {
        MCTri::CBatchRelease blocks(sizeof(MCTri));
        for (std::size_t i = 0; i < m_t.size(); ++i)
        {
            if (!m_triDead[i]) continue;
            MCTri* t = m_triPtr[i];
            m_mesh.unlink(t);
            t->~MCTri();
            blocks.release(t);
        }
    }
#pragma omp parallel for schedule(static) if (m_parallel)
    for (std::ptrdiff_t i = 0; i < nvi; ++i)
    {
        if (m_vertexDead[std::size_t(i)]) continue;
        const SRing& r = m_v[std::size_t(i)].tris;
        const std::int32_t* ring = m_triPool.data() + r.start;
        if (r.count > 0) m_vertexPtr[std::size_t(i)]->m_triHead = m_triPtr[ring[r.count - 1]];
        for (std::int32_t k = r.count - 1; k > 0; --k)
        {
            const std::int32_t t = ring[k];
            m_triPtr[t]->m_ring[indexOf(m_t[t], static_cast<std::int32_t>(i))] =
                m_triPtr[ring[k - 1]];
        }
    }
    if (keepEdges)
    {
        // Millions of new edges: their blocks are taken many at a time, and their
        // fresh pages first written, on all threads; the list keeps the edge order.
        MCEdgeS& edges = m_mesh.getEdgeS();
        const auto nei = static_cast<std::ptrdiff_t>(m_e.size());
        const tvk::base::tMappedArray<MCEdge*> edgePtr =
            tvk::base::mappedArray<MCEdge*>(m_e.size());
        std::atomic<bool> failed{false};
        std::atomic_flag failing = ATOMIC_FLAG_INIT;
        std::exception_ptr failure;
#pragma omp parallel if (m_parallel)
        {
            MCEdge::CThreadStash stash(sizeof(MCEdge), sizeof(MCEdge));
#pragma omp for schedule(static)
            for (std::ptrdiff_t i = 0; i < nei; ++i)
            {
                edgePtr[i] = nullptr;
                if (m_edgeDead[std::size_t(i)] || failed.load(std::memory_order_relaxed)) continue;
                try
                {
                    auto* x = new MCEdge(m_vertexPtr[m_e[i].a], m_vertexPtr[m_e[i].b]);
                    x->flags = static_cast<std::int32_t>(i);
                    x->cost = m_q[i].cost;
                    x->state = m_q[i].state;
                    edgePtr[i] = x;
                }
                catch (...)
                {
                    if (!failing.test_and_set()) failure = std::current_exception();
                    failed.store(true, std::memory_order_relaxed);
                }
            }
        }
        if (failure)
        {
            for (std::ptrdiff_t i = 0; i < nei; ++i) delete edgePtr[i];
            std::rethrow_exception(failure);
        }
        for (std::ptrdiff_t i = 0; i < nei; ++i)
            if (edgePtr[i]) edges.append(edgePtr[i]);
#pragma omp parallel for schedule(static) if (m_parallel)
        for (std::ptrdiff_t i = 0; i < nvi; ++i)
        {
            if (m_vertexDead[std::size_t(i)]) continue;
            const auto v = static_cast<std::int32_t>(i);
            const SRing& r = m_v[std::size_t(i)].edges;
            const std::int32_t* ring = m_edgePool.data() + r.start;
            if (r.count > 0) m_vertexPtr[std::size_t(i)]->m_edgeHead = edgePtr[ring[r.count - 1]];
            // Each end links its own field of an edge.
            for (std::int32_t k = r.count - 1; k > 0; --k)
            {
                MCEdge* x = edgePtr[ring[k]];
                (m_e[ring[k]].a == v ? x->m_nextA : x->m_nextB) = edgePtr[ring[k - 1]];
            }
        }
    }
    for (std::size_t i = 0; i < m_v.size(); ++i)
    {
        if (!m_vertexDead[i]) continue;
        m_vertexPtr[i]->m_triHead = nullptr;
        vs.removeVertex(m_vertexPtr[i]);
    }
}

template <class F>
bool MCDecimation::CRun::inAskedBlocks(std::ptrdiff_t n, F body)
{
    // Some milliseconds of the edge passes.
    constexpr std::ptrdiff_t BLOCK = 1 << 16;
    const std::ptrdiff_t blocks = (n + BLOCK - 1) / BLOCK;
    std::atomic<std::ptrdiff_t> next{0}, done{0};
    std::atomic<bool> stop{false};
    std::ptrdiff_t asked = 0;
    bool cancelled = false;
    auto ask = [&]()
    {
        for (const std::ptrdiff_t d = done.load(std::memory_order_acquire); asked < d; ++asked)
            if (!m_owner.poll())
            {
                cancelled = true;
                stop.store(true, std::memory_order_release);
                return false;
            }
        return true;
    };
#pragma omp parallel
    {
#ifdef _OPENMP
        const bool caller = omp_get_thread_num() == 0;
#else
        const bool caller = true;
#endif
        for (std::ptrdiff_t b; !stop.load(std::memory_order_acquire) &&
                               (b = next.fetch_add(1, std::memory_order_relaxed)) < blocks;)
        {
            body(b * BLOCK, std::min(n, (b + 1) * BLOCK));
            done.fetch_add(1, std::memory_order_acq_rel);
            if (caller && !ask()) break;
        }
    }
    // The blocks that the other threads finished last.
    return !cancelled && ask();
}

MCDecimation::CRun::EEdgeBuild MCDecimation::CRun::buildEdgesParallel()
{
    // The same edges, numbers and rings as addEdge over the sides of the
    // triangles in list order: an edge is numbered at the first side (3 t + k,
    // side k of triangle t running from p[k] to p[k + 1]) that joins its ends,
    // found among the triangles around one end, and a vertex's ring holds its
    // edges by number. Triangles with a repeated vertex, and rings that would
    // outgrow their blocks, are left to addEdge.
    const std::size_t nt = m_t.size(), nv = m_v.size();
    if (nt * 3 > std::size_t(INT32_MAX)) return EEdgeBuild::LEFT_TO_ADD_EDGE;
    const auto nti = static_cast<std::ptrdiff_t>(nt), nvi = static_cast<std::ptrdiff_t>(nv);
    tArray<std::int32_t> side(nt * 3);
    std::atomic<bool> simple{true};
    auto firstSides = [&](std::ptrdiff_t lo, std::ptrdiff_t hi)
    {
        for (std::ptrdiff_t i = lo; i < hi; ++i)
        {
            const STri& x = m_t[std::size_t(i)];
            if (x.p[0] == x.p[1] || x.p[1] == x.p[2] || x.p[0] == x.p[2])
            {
                simple.store(false, std::memory_order_relaxed);
                continue;
            }
            for (int k = 0; k < 3; ++k)
            {
                const std::int32_t a = x.p[k], b = x.p[(k + 1) % 3];
                auto first = static_cast<std::int32_t>(3 * i + k);
                const SRing& r = m_v[a].tris;
                for (std::int32_t j = 0; j < r.count; ++j)
                {
                    const std::int32_t t = m_triPool[std::size_t(r.start + j)];
                    if (t >= i) continue;
                    const STri& y = m_t[std::size_t(t)];
                    for (int l = 0; l < 3; ++l)
                    {
                        const std::int32_t c = y.p[l], d = y.p[(l + 1) % 3];
                        if ((c == a && d == b) || (c == b && d == a))
                            first = std::min(first, 3 * t + l);
                    }
                }
                side[std::size_t(3 * i + k)] = first;
            }
        }
    };
    if (!inAskedBlocks(nti, firstSides)) return EEdgeBuild::CANCELLED;
    if (!simple.load()) return EEdgeBuild::LEFT_TO_ADD_EDGE;
    // Numbers in side order; a later side takes the number of its first one.
    constexpr std::size_t SIDES_PER_QUESTION = std::size_t(1) << 16;
    std::int32_t count = 0;
    for (std::size_t lo = 0; lo < side.size(); lo += SIDES_PER_QUESTION)
    {
        const std::size_t hi = std::min(side.size(), lo + SIDES_PER_QUESTION);
        for (std::size_t k = lo; k < hi; ++k)
        {
            if (side[k] == static_cast<std::int32_t>(k))
            {
                const STri& x = m_t[k / 3];
                m_e.push_back({x.p[k % 3], x.p[(k % 3 + 1) % 3]});
                side[k] = count++;
            }
            else
                side[k] = side[std::size_t(side[k])];
        }
        if (!setUpGoesOn(hi - lo)) return EEdgeBuild::CANCELLED;
    }
    m_q.resize(m_e.size(), {0.0, 0.0, 0, -1});
    std::atomic<bool> fits{true};
    auto rings = [&](std::ptrdiff_t lo, std::ptrdiff_t hi)
    {
        std::vector<std::int32_t> ids;
        for (std::ptrdiff_t v = lo; v < hi; ++v)
        {
            ids.clear();
            const SRing& r = m_v[std::size_t(v)].tris;
            for (std::int32_t j = 0; j < r.count; ++j)
            {
                const std::int32_t t = m_triPool[std::size_t(r.start + j)];
                const int k = indexOf(m_t[std::size_t(t)], static_cast<std::int32_t>(v));
                ids.push_back(side[std::size_t(3 * t + k)]);
                ids.push_back(side[std::size_t(3 * t + (k + 2) % 3)]);
            }
            std::sort(ids.begin(), ids.end());
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
            SRing& edges = m_v[std::size_t(v)].edges;
            if (ids.size() > std::size_t(edges.capacity))
            {
                fits.store(false, std::memory_order_relaxed);
                continue;
            }
            std::copy(ids.begin(), ids.end(), m_edgePool.begin() + edges.start);
            edges.count = static_cast<std::int32_t>(ids.size());
        }
    };
    if (!inAskedBlocks(nvi, rings)) return EEdgeBuild::CANCELLED;
    return fits.load() ? EEdgeBuild::DONE : EEdgeBuild::LEFT_TO_ADD_EDGE;
}

void MCDecimation::CRun::addEdge(std::int32_t a, std::int32_t b)
{
    const SRing& r = m_v[a].edges;
    for (std::int32_t k = 0; k < r.count; ++k)
    {
        const SEdge& x = m_e[m_edgePool[std::size_t(r.start + k)]];
        if (x.a == b || x.b == b) return;
    }
    m_e.push_back({a, b});
    m_q.push_back({0.0, 0.0, 0, -1});
    linkEdge(static_cast<std::int32_t>(m_e.size() - 1));
}

void MCDecimation::CRun::linkEdge(std::int32_t e)
{
    const SEdge x = m_e[e];
    ringPush(m_edgePool, m_v[x.a].edges, e);
    if (x.b != x.a) ringPush(m_edgePool, m_v[x.b].edges, e);
}

void MCDecimation::CRun::unlinkEdge(std::int32_t e)
{
    const SEdge x = m_e[e];
    ringErase(m_edgePool, m_v[x.a].edges, e);
    if (x.b != x.a) ringErase(m_edgePool, m_v[x.b].edges, e);
}

void MCDecimation::CRun::linkTri(std::int32_t t)
{
    const STri x = m_t[t];
    for (int i = 0; i < 3; ++i)
        if (!isRepeat(x, i)) ringPush(m_triPool, m_v[x.p[i]].tris, t);
}

void MCDecimation::CRun::unlinkTri(std::int32_t t)
{
    const STri x = m_t[t];
    for (int i = 0; i < 3; ++i)
        if (!isRepeat(x, i)) ringErase(m_triPool, m_v[x.p[i]].tris, t);
}

void MCDecimation::CRun::removeTri(std::int32_t t)
{
    unlinkTri(t);
    m_triDead[t] = 1;
    --m_triCount;
}

void MCDecimation::CRun::removeEdge(std::int32_t e)
{
    unlinkEdge(e);
    m_edgeDead[e] = 1;
}

void MCDecimation::CRun::collectEdges(std::int32_t v, std::vector<std::int32_t>& out) const
{
    const SRing& r = m_v[v].edges;
    out.assign(m_edgePool.rend() - r.start - r.count, m_edgePool.rend() - r.start);
}

void MCDecimation::CRun::collectRings(std::int32_t a, std::int32_t b, SRings& s) const
{
    s.aTris.clear();
    s.edgeTris.clear();
    s.bTris.clear();
    const SRing& ra = m_v[a].tris;
    const SRing& rb = m_v[b].tris;
    const std::int32_t* ringA = m_triPool.data() + ra.start;
    const std::int32_t* ringB = m_triPool.data() + rb.start;
    // Every member is known at once: all their loads are under way together.
    for (std::int32_t k = ra.count - 1; k >= 0; --k) __builtin_prefetch(&m_t[ringA[k]]);
    for (std::int32_t k = rb.count - 1; k >= 0; --k) __builtin_prefetch(&m_t[ringB[k]]);
    for (std::int32_t k = ra.count - 1; k >= 0; --k)
    {
        const STri& x = m_t[ringA[k]];
        // The sweeps read the positions next.
        for (std::int32_t v : x.p) __builtin_prefetch(&m_pos[v]);
        (contains(x, b) ? s.edgeTris : s.aTris).push_back(ringA[k]);
    }
    for (std::int32_t k = rb.count - 1; k >= 0; --k)
    {
        const STri& y = m_t[ringB[k]];
        for (std::int32_t v : y.p) __builtin_prefetch(&m_pos[v]);
        if (!contains(y, a)) s.bTris.push_back(ringB[k]);
    }
}

bool MCDecimation::CRun::sweep(const std::vector<std::int32_t>& tris, std::int32_t v,
                               const MCVector3D& t, double& sum) const
{
    const MCVector3D d = t - pos(v);
    for (std::int32_t tri : tris)
    {
        const STri& x = m_t[tri];
        const int i = indexOf(x, v);
        const MCVector3D m = unitNormal(t, pos(x.p[(i + 1) % 3]), pos(x.p[(i + 2) % 3]));
        sum += 0.1666666667 * std::fabs(m.dot(d));
        if (currentNormal(tri).dot(m) < 0.7)
        {
            sum += 1e6;
            return false;
        }
    }
    return true;
}

void MCDecimation::CRun::costParts(std::int32_t e, SRings& s, SCostParts& parts) const
{
    const std::int32_t a = m_e[e].a;
    const std::int32_t b = m_e[e].b;
    collectRings(a, b, s);
    parts.blocked = s.edgeTris.size() != 2 || a == b;
    if (!parts.blocked)
    {
        // Blocked when a vertex around b is also around a, apart from the
        // vertices of the edge's own triangles.
        const STri& e0 = m_t[s.edgeTris[0]];
        const STri& e1 = m_t[s.edgeTris[1]];
        auto onEdgeTris = [&e0, &e1](std::int32_t v) { return contains(e0, v) || contains(e1, v); };
        s.marked.clear();
        for (std::int32_t t : s.aTris)
            for (std::int32_t v : m_t[t].p)
                if (!onEdgeTris(v)) s.marked.push_back(v);
        for (std::size_t k = 0; k < s.bTris.size() && !parts.blocked; ++k)
            for (std::int32_t v : m_t[s.bTris[k]].p)
                if (std::find(s.marked.begin(), s.marked.end(), v) != s.marked.end())
                {
                    parts.blocked = true;
                    break;
                }
    }
    if (parts.blocked) return;
    parts.c0 = 0;
    parts.random0 = !sweep(s.bTris, b, pos(a), parts.c0);
    parts.c1 = 0;
    parts.random1 = !sweep(s.aTris, a, pos(b), parts.c1);
}

void MCDecimation::CRun::applyCost(std::int32_t e, const SCostParts& parts)
{
    const SEdge& x = m_e[e];
    SEdgeCost& q = m_q[e];
    const bool random = parts.blocked || parts.random0 || parts.random1;
    m_costedAt[std::size_t(e)] = m_collapseCount | (random ? RANDOM_COST : 0u);
    if (parts.blocked)
    {
        q.state = BLOCKED;
        q.cost = 1e9 + m_owner.randomTerm();
        return;
    }
    const double c0 = parts.random0 ? parts.c0 + m_owner.randomTerm() : parts.c0;
    const double c1 = parts.random1 ? parts.c1 + m_owner.randomTerm() : parts.c1;
    if (c0 < c1)
    {
        q.state = 0;
        q.cost = c0 + m_pos[x.b].cost;
    }
    else
    {
        q.state = 1;
        q.cost = c1 + m_pos[x.a].cost;
    }
}

void MCDecimation::CRun::edgeCost(std::int32_t e)
{
    SCostParts parts;
    costParts(e, m_rings, parts);
    applyCost(e, parts);
}

void MCDecimation::CRun::heapPush(const SEntry& x)
{
    std::size_t i = m_heap.size();
    m_heap.push_back(x);
    while (i > 0)
    {
        const std::size_t parent = (i - 1) / 4;
        if (!before(x, m_heap[parent])) break;
        m_heap[i] = m_heap[parent];
        i = parent;
    }
    m_heap[i] = x;
}

void MCDecimation::CRun::siftDown(std::size_t i, SEntry x)
{
    const std::size_t n = m_heap.size();
    for (;;)
    {
        const std::size_t c = 4 * i + 1;
        if (c >= n) break;
        std::size_t m = c;
        const std::size_t end = std::min(c + 4, n);
        for (std::size_t k = c + 1; k < end; ++k)
            if (before(m_heap[k], m_heap[m])) m = k;
        if (!before(m_heap[m], x)) break;
        m_heap[i] = m_heap[m];
        i = m;
    }
    m_heap[i] = x;
}

void MCDecimation::CRun::heapPop()
{
    const SEntry x = m_heap.back();
    m_heap.pop_back();
    if (!m_heap.empty()) siftDown(0, x);
}

void MCDecimation::CRun::renumberTickets()
{
    // Every entry gets a new ticket in queue order, so the order of equal
    // keys stays as it was; stale entries stay (the stop rule counts them).
    std::vector<SEntry> all(m_sorted.begin() + std::ptrdiff_t(m_sortedPos), m_sorted.end());
    all.insert(all.end(), m_heap.begin(), m_heap.end());
    std::vector<char> live(all.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        live[i] = m_q[all[i].id].liveTicket == all[i].ticket;
    std::vector<std::size_t> order(all.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&all](std::size_t x, std::size_t y) { return before(all[x], all[y]); });
    tArray<SEntry> sorted(all.size());
    m_ticket = 0;
    for (std::size_t k = 0; k < order.size(); ++k)
    {
        sorted[k] = all[order[k]];
        sorted[k].ticket = ++m_ticket;
        if (live[order[k]]) m_q[sorted[k].id].liveTicket = m_ticket;
    }
    m_sorted.swap(sorted);
    m_sortedPos = 0;
    m_heap.clear();
}

void MCDecimation::CRun::queuePush(std::int32_t e)
{
    if (m_ticket == m_lastTicket) renumberTickets();
    SEdgeCost& x = m_q[e];
    x.liveTicket = ++m_ticket;
    x.liveKey = x.cost;
    heapPush({x.cost, m_ticket, e});
}

void MCDecimation::CRun::queueRemove(std::int32_t e, double key)
{
    SEdgeCost& x = m_q[e];
    if (x.liveTicket == 0 || x.liveKey != key) throw std::logic_error(QUEUE_REMOVE_ERROR);
    x.liveTicket = 0;
}

void MCDecimation::CRun::queueFill()
{
    // Every edge in edge order, as queuePush would take them, but sorted at
    // once. The queue is empty and the edge ids fit in 31 bits, so the
    // tickets cannot run out here.
    const auto n = static_cast<std::int32_t>(m_e.size());
    m_sorted.resize(m_e.size());
    m_sortedPos = 0;
    m_heap.clear();
    m_ticket = 0;
    bool positive = true;
    for (std::int32_t e = 0; e < n; ++e)
    {
        SEdgeCost& x = m_q[e];
        x.liveTicket = ++m_ticket;
        x.liveKey = x.cost;
        m_sorted[std::size_t(e)] = {x.cost, m_ticket, e};
        positive = positive && x.cost >= 0;  // false for NaN as well
    }
    if (positive)
        sortByKey(m_sorted);
    else
        std::sort(m_sorted.begin(), m_sorted.end(), before);
}

void MCDecimation::CRun::sortByKey(tArray<SEntry>& entries)
{
    // The bits of a double that is not negative order as the number does, and
    // the entries come in ticket order: a stable radix sort of the key bits
    // gives the (key, ticket) order, in a few passes over the entries where
    // a comparison sort jumps about for log n rounds. Passes whose digit is the
    // same in every key are skipped.
    constexpr int BITS = 11, PASSES = (64 + BITS - 1) / BITS;
    constexpr std::size_t BUCKETS = std::size_t(1) << BITS;
    auto bits = [](double key)
    {
        std::uint64_t u;
        std::memcpy(&u, &key, sizeof u);
        return u;
    };
    std::vector<std::size_t> counts(BUCKETS * PASSES, 0);
    for (const SEntry& x : entries)
    {
        const std::uint64_t u = bits(x.key);
        for (int p = 0; p < PASSES; ++p)
            ++counts[std::size_t(p) * BUCKETS + ((u >> (p * BITS)) & (BUCKETS - 1))];
    }
    tArray<SEntry> other(entries.size());
    for (int p = 0; p < PASSES; ++p)
    {
        std::size_t* c = counts.data() + std::size_t(p) * BUCKETS;
        if (std::find(c, c + BUCKETS, entries.size()) != c + BUCKETS) continue;
        std::size_t sum = 0;
        for (std::size_t k = 0; k < BUCKETS; ++k) sum += std::exchange(c[k], sum);
        for (const SEntry& x : entries) other[c[(bits(x.key) >> (p * BITS)) & (BUCKETS - 1)]++] = x;
        entries.swap(other);
    }
}

bool MCDecimation::CRun::queueClean()
{
    while (!queueEmpty())
    {
        const SEntry& f = queueFront();
        if (m_q[f.id].liveTicket == f.ticket) return true;
        queuePop();
    }
    return false;
}

bool MCDecimation::CRun::collapse(std::int32_t e)
{
    const std::int32_t a = m_e[e].a;
    const std::int32_t b = m_e[e].b;
    const SRings& s = m_rings;
    auto dropEdge = [this](std::int32_t x)
    {
        queueRemove(x, m_q[x].cost);
        removeEdge(x);
    };

    if (s.aTris.size() == 1 && s.bTris.size() == 1)
    {
        // A closed tetrahedron: it goes whole.
        m_spareTris.assign({s.aTris[0], s.bTris[0]});
        m_spareTris.insert(m_spareTris.end(), s.edgeTris.begin(), s.edgeTris.end());
        m_spareVertices.clear();
        for (std::int32_t t : m_spareTris)
            for (std::int32_t v : m_t[t].p)
                if (std::find(m_spareVertices.begin(), m_spareVertices.end(), v) ==
                    m_spareVertices.end())
                    m_spareVertices.push_back(v);
        for (std::int32_t t : m_spareTris) removeTri(t);
        ++m_collapseCount;
        for (std::int32_t v : m_spareVertices) markChanged(v);
        for (std::int32_t v : m_spareVertices)
        {
            if (m_v[v].tris.count > 0) continue;  // still part of the surface elsewhere
            collectEdges(v, m_aEdges);
            for (std::int32_t x : m_aEdges) dropEdge(x);
            m_vertexDead[v] = 1;
        }
        return false;
    }

    // The unlinking below walks the rings of a's neighbours: their heads are
    // fetched all at once rather than one miss after the other.
    for (std::int32_t t : s.aTris)
        for (std::int32_t v : m_t[t].p) __builtin_prefetch(&m_v[v]);
    for (std::int32_t t : s.aTris)
        for (std::int32_t v : m_t[t].p)
        {
            prefetchRing(m_triPool, m_v[v].tris);
            prefetchRing(m_edgePool, m_v[v].edges);
        }
    if (m_q[e].state == 0)
    {
        m_pos[b].x = m_pos[a].x;
        m_pos[b].y = m_pos[a].y;
        m_pos[b].z = m_pos[a].z;
    }
    m_pos[b].cost = m_q[e].cost;
    auto third = [this, a, b](std::int32_t t)
    {
        const STri& x = m_t[t];
        if (!contains(x, a) || !contains(x, b)) return -1;
        for (std::int32_t v : x.p)
            if (v != a && v != b) return v;
        return -1;
    };
    const std::int32_t o0 = third(s.edgeTris[0]);
    const std::int32_t o1 = third(s.edgeTris[1]);

    for (std::int32_t t : s.aTris)
    {
        unlinkTri(t);
        const int i = indexOf(m_t[t], a);
        if (i >= 0) m_t[t].p[i] = b;
        linkTri(t);
    }
    collectEdges(a, m_aEdges);
    for (std::int32_t x : m_aEdges)
    {
        SEdge& y = m_e[x];
        const bool touches =
            y.a == b || y.b == b || y.a == o0 || y.b == o0 || y.a == o1 || y.b == o1;
        if (touches)
        {
            dropEdge(x);
        }
        else
        {
            unlinkEdge(x);
            if (y.a == a)
                y.a = b;
            else
                y.b = b;
            linkEdge(x);
        }
    }
    for (std::int32_t t : s.edgeTris) removeTri(t);
    m_vertexDead[a] = 1;
    // b and every vertex around it: their rings, a position in them or b's
    // cost changed.
    ++m_collapseCount;
    markChanged(b);
    const SRing& rb = m_v[b].tris;
    for (std::int32_t k = 0; k < rb.count; ++k)
        for (std::int32_t v : m_t[m_triPool[std::size_t(rb.start + k)]].p) markChanged(v);
    return true;
}

bool MCDecimation::CRun::run(int target)
{
    const int n = m_triCount;
    const int edgeCount = static_cast<int>(m_e.size());

    // Cost pass: the geometry in parallel, the random terms and the progress
    // reports in edge order, so the result does not depend on the threads.
    // The edges go in blocks, so that the parts of one block are still in the
    // cache when their random terms are drawn; with threads the blocks are
    // large, as every block costs the threads a meeting, which is slow on a
    // busy machine.
    const int triCount = static_cast<int>(m_t.size());
    m_normals.resize(m_t.size());
    const bool parallel = edgeCount > 20000;
    // Each triangle's normal is needed by up to six edges.
#pragma omp parallel for schedule(static) if (parallel)
    for (int i = 0; i < triCount; ++i) m_normals[i] = triNormal(m_t[i]);
    m_owner.setMax(1000);
    m_owner.setCounter(0);
    // The normals and the parts' array of a large mesh take a while on a busy
    // machine: each is asked about.
    if (parallel && !m_owner.poll()) return false;
    const int every = edgeCount / 1000 + 1;
#ifdef _OPENMP
    const int BLOCK = parallel && omp_get_max_threads() > 1 ? 1 << 20 : 1 << 14;
#else
    const int BLOCK = 1 << 14;
#endif
    tArray<SCostParts> parts(std::size_t(std::min(edgeCount, BLOCK)));
    if (parallel && !m_owner.poll()) return false;
    for (int first = 0; first < edgeCount; first += BLOCK)
    {
        const int end = std::min(edgeCount, first + BLOCK);
        auto geometry = [&](std::ptrdiff_t lo, std::ptrdiff_t hi)
        {
            SRings scratch;
            for (auto i = static_cast<int>(lo); i < hi; ++i)
                costParts(first + i, scratch, parts[std::size_t(i)]);
        };
        // A large block takes the threads a while: it is asked about within.
        if (parallel)
        {
            if (!inAskedBlocks(end - first, geometry)) return false;
        }
        else
            geometry(0, end - first);
        for (int i = first; i < end; ++i)
        {
            applyCost(i, parts[std::size_t(i - first)]);
            if ((i + 1) % every == 0 && !m_owner.progress()) return false;
        }
    }
    tArray<MCVector3D>().swap(m_normals);
    queueFill();

    const int step = (n - target) / 2000 + 1;
    m_owner.setMax(1000);
    m_owner.setCounter(0);
    int collapses = 0;
    // Every re-queue without a collapse makes one stale key fresh; only edges
    // with random terms (blocked or turning a face over) can keep coming back.
    // So a run of re-queues longer than twice the queue means that nothing
    // collapsible is left.
    std::size_t idleSteps = 0;
    bool first = true;
    int lastCount = 0;
    std::int32_t lastEdge = -1;
    std::int32_t lastRunnerUp = -1;
    while (m_triCount >= target && queueClean())
    {
        // The front edge leaves the heap but stays queued until it is handled.
        prefetchAhead();
        const SEntry front = queueFront();
        queuePop();
        const std::int32_t e = front.id;
        std::int32_t e2 = -1;
        double runnerUpKey =
            std::numeric_limits<double>::infinity();  // a lone edge has no runner-up
        if (queueClean())
        {
            e2 = queueFront().id;
            runnerUpKey = queueFront().key;
        }
        if (!first && m_triCount == lastCount && e == lastEdge && e2 == lastRunnerUp) break;
        if (idleSteps > 2 * queueSize() + 16) break;
        first = false;
        lastCount = m_triCount;
        lastEdge = e;
        lastRunnerUp = e2;

        // The runner-up is most likely the next front edge: its neighbourhood
        // is fetched while this one is handled.
        if (e2 >= 0)
        {
            __builtin_prefetch(&m_e[e2]);
            __builtin_prefetch(&m_costedAt[std::size_t(e2)]);
        }
        const double saved = front.key;
        // Leaves e's rings in m_rings for the collapse. A cost that still holds
        // equals the key it was queued with: the edge is collapsed as it stands.
        if (costStillHolds(e))
            collectRings(m_e[e].a, m_e[e].b, m_rings);
        else
            edgeCost(e);
        if (e2 >= 0)
        {
            __builtin_prefetch(&m_v[m_e[e2].a]);
            __builtin_prefetch(&m_v[m_e[e2].b]);
            __builtin_prefetch(&m_pos[m_e[e2].a]);
            __builtin_prefetch(&m_pos[m_e[e2].b]);
            __builtin_prefetch(&m_changed[std::size_t(m_e[e2].a)]);
            __builtin_prefetch(&m_changed[std::size_t(m_e[e2].b)]);
        }
        if (runnerUpKey < m_q[e].cost || m_q[e].state == BLOCKED)
        {
            queueRemove(e, saved);
            queuePush(e);
            ++idleSteps;
            prefetchRings(e2);
            continue;
        }
        idleSteps = 0;
        m_q[e].cost = saved;
        if (collapse(e))
        {
            ++collapses;
            if (collapses % step == 0 && !m_owner.progress()) return false;
        }
        prefetchRings(e2);
    }
    return true;
}

bool MCDecimation::decimate(MCTriS& mesh, int target)
{
    const int n = mesh.getCount();
    if (target >= n) return true;
    MCEdgeS& edges = mesh.getEdgeS();
    edges.clear();
    CRun run(*this, mesh);
    // The set-up asks with the bar at the start of the cost pass.
    setMax(1000);
    setCounter(0);
    // Cancelled in the set-up: the mesh is as it was, without edges.
    if (!run.load()) return false;
    const bool done = run.run(target);
    // A cancelled run leaves its edges in the mesh, as the caller discards it anyway.
    run.store(!done);
    if (!done) return false;
    resetProgressFunc();
    edges.clear();
    return true;
}

}  // namespace mshk
