#include "mesh/MCDecimation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace mshk
{
namespace
{
// Min-heap order: smaller key first, then the earlier ticket.
struct SLater
{
    template <class E>
    bool operator()(const E& x, const E& y) const
    {
        return x.key > y.key || (x.key == y.key && x.ticket > y.ticket);
    }
};

// The triangles around a without b, around b without a, and those of the edge,
// each in ring order; one walk per ring.
void collectRings(MCVertex* a, MCVertex* b, MCDecimation::SScratch& s)
{
    s.aTris.clear();
    s.edgeTris.clear();
    for (MCTri* t = a->getTriHead(); t; t = t->nextAround(a))
        (t->contains(b) ? s.edgeTris : s.aTris).push_back(t);
    b->collectTrianglesWithout(s.bTris, a);
}

// Adds the swept volume of moving v to t over the given triangles around v;
// false (with the penalty added) at the first triangle that turns too far.
bool sweep(const std::vector<MCTri*>& tris, MCVertex* v, const MCVector3D& t, double& sum)
{
    const MCVector3D d = t - v->pos();
    for (MCTri* tri : tris)
    {
        MCVertex *o1, *o2;
        tri->otherVertices(v, o1, o2);
        const MCVector3D m = unitNormal(t, o1->pos(), o2->pos());
        sum += 0.1666666667 * std::fabs(m.dot(d));
        if (tri->normal().dot(m) < 0.7)
        {
            sum += 1e6;
            return false;
        }
    }
    return true;
}
}  // namespace

double MCDecimation::moveCost(MCVertex* a, MCVertex* b, const MCVector3D& t, bool tIsA, bool tIsB)
{
    collectRings(a, b, m_scratch);
    double sum = 0.0;
    const bool turned = (!tIsA && !sweep(m_scratch.aTris, a, t, sum)) ||
                        (!tIsB && !sweep(m_scratch.bTris, b, t, sum));
    return turned ? sum + randomTerm() : sum;
}

void MCDecimation::costParts(MCEdge* e, SScratch& s, SCostParts& parts)
{
    MCVertex* a = e->a;
    MCVertex* b = e->b;
    collectRings(a, b, s);
    // An edge whose ends share a neighbour other than the two opposite
    // vertices would pinch the surface; an edge without exactly two faces is
    // outside what a collapse can handle.
    parts.blocked = s.edgeTris.size() != 2 || a == b;
    if (!parts.blocked)
    {
        s.marked.clear();
        for (MCTri* t : s.aTris)
            for (MCVertex* v : t->p) s.marked.push_back(v);
        for (MCTri* t : s.edgeTris)
            for (MCVertex* v : t->p)
                s.marked.erase(std::remove(s.marked.begin(), s.marked.end(), v), s.marked.end());
        for (MCTri* t : s.bTris)
            for (MCVertex* v : t->p)
                if (std::find(s.marked.begin(), s.marked.end(), v) != s.marked.end())
                    parts.blocked = true;
    }
    if (parts.blocked) return;
    // Moving to a moves only b (over b's triangles without a), and the other way round.
    parts.c0 = 0;
    parts.random0 = !sweep(s.bTris, b, a->pos(), parts.c0);
    parts.c1 = 0;
    parts.random1 = !sweep(s.aTris, a, b->pos(), parts.c1);
}

void MCDecimation::applyCost(MCEdge* e, const SCostParts& parts)
{
    if (parts.blocked)
    {
        e->state = BLOCKED;
        e->cost = 1e9 + randomTerm();
        return;
    }
    const double c0 = parts.random0 ? parts.c0 + randomTerm() : parts.c0;
    const double c1 = parts.random1 ? parts.c1 + randomTerm() : parts.c1;
    if (c0 < c1)
    {
        e->state = 0;
        e->cost = c0 + e->b->cost;
    }
    else
    {
        e->state = 1;
        e->cost = c1 + e->a->cost;
    }
}

void MCDecimation::edgeCost(MCEdge* e)
{
    SCostParts parts;
    costParts(e, m_scratch, parts);
    applyCost(e, parts);
}

void MCDecimation::queuePush(MCEdge* e)
{
    const int id = e->flags;
    m_liveTicket[id] = ++m_ticket;
    m_liveKey[id] = e->cost;
    m_heap.push_back({e->cost, m_ticket, id});
    std::push_heap(m_heap.begin(), m_heap.end(), SLater());
}

void MCDecimation::queueRemove(MCEdge* e, double key)
{
    const int id = e->flags;
    if (m_liveTicket[id] == 0 || m_liveKey[id] != key) throw std::logic_error(QUEUE_REMOVE_ERROR);
    m_liveTicket[id] = 0;
}

bool MCDecimation::queueClean()
{
    while (!m_heap.empty() && m_liveTicket[m_heap.front().id] != m_heap.front().ticket)
    {
        std::pop_heap(m_heap.begin(), m_heap.end(), SLater());
        m_heap.pop_back();
    }
    return !m_heap.empty();
}

bool MCDecimation::collapse(MCTriS& mesh, MCEdge* e)
{
    MCVertex* a = e->a;
    MCVertex* b = e->b;
    MCEdgeS& edges = mesh.getEdgeS();
    MCVerticeS& vertices = *mesh.getVerticeS();
    SScratch& s = m_scratch;
    collectRings(a, b, s);
    auto dropEdge = [&](MCEdge* x)
    {
        if (static_cast<std::size_t>(x->flags) < m_liveTicket.size()) queueRemove(x, x->cost);
        edges.removeEdge(x);
    };

    if (s.aTris.size() == 1 && s.bTris.size() == 1)
    {
        // A closed tetrahedron: it goes whole.
        m_spareTris.assign({s.aTris[0], s.bTris[0]});
        m_spareTris.insert(m_spareTris.end(), s.edgeTris.begin(), s.edgeTris.end());
        m_spareVertices.clear();
        for (MCTri* t : m_spareTris)
            for (MCVertex* v : t->p)
                if (std::find(m_spareVertices.begin(), m_spareVertices.end(), v) ==
                    m_spareVertices.end())
                    m_spareVertices.push_back(v);
        for (MCTri* t : m_spareTris) mesh.removeTri(t);
        for (MCVertex* v : m_spareVertices)
        {
            if (v->getTriHead()) continue;  // still part of the surface elsewhere
            v->collectEdges(m_aEdges);
            for (MCEdge* x : m_aEdges) dropEdge(x);
            vertices.removeVertex(v);
        }
        return false;
    }

    if (e->state == 0) b->setPos(a->pos());
    b->cost = e->cost;
    MCVertex* o0 = s.edgeTris[0]->thirdVertex(a, b);
    MCVertex* o1 = s.edgeTris[1]->thirdVertex(a, b);

    for (MCTri* t : s.aTris)
    {
        t->unlinkFromVertices();
        t->replaceVertex(a, b);
        t->linkToVertices();
    }
    a->collectEdges(m_aEdges);
    for (MCEdge* x : m_aEdges)
    {
        if (x->touches(b) || x->touches(o0) || x->touches(o1))
        {
            dropEdge(x);
        }
        else
        {
            x->unlinkFromVertices();
            if (x->a == a)
                x->a = b;
            else
                x->b = b;
            x->linkToVertices();
        }
    }
    for (MCTri* t : s.edgeTris) mesh.removeTri(t);
    vertices.removeVertex(a);
    return true;
}

bool MCDecimation::decimate(MCTriS& mesh, int target)
{
    const int n = mesh.getCount();
    if (target >= n) return true;
    MCEdgeS& edges = mesh.getEdgeS();
    edges.clear();
    mesh.buildEdges();

    std::vector<MCEdge*> list;
    edges.toVector(list);
    const int edgeCount = static_cast<int>(list.size());
    m_liveTicket.assign(list.size(), 0);
    m_liveKey.assign(list.size(), 0.0);
    m_heap.clear();
    m_heap.reserve(list.size() * 2);
    m_ticket = 0;
    for (int i = 0; i < edgeCount; ++i) list[i]->flags = i;
    m_byId = list;

    // Cost pass: the geometry in parallel, the random terms and the progress
    // reports in edge order, so the result does not depend on the threads.
    std::vector<SCostParts> parts(list.size());
#pragma omp parallel if (edgeCount > 20000)
    {
        SScratch scratch;
#pragma omp for schedule(static)
        for (int i = 0; i < edgeCount; ++i) costParts(list[i], scratch, parts[i]);
    }
    setMax(1000);
    setCounter(0);
    const int every = edgeCount / 1000 + 1;
    for (int i = 0; i < edgeCount; ++i)
    {
        applyCost(list[i], parts[i]);
        if ((i + 1) % every == 0 && !progress()) return false;
    }
    std::vector<SCostParts>().swap(parts);
    for (MCEdge* e : list) queuePush(e);
    std::vector<MCEdge*>().swap(list);

    const int step = (n - target) / 2000 + 1;
    setMax(1000);
    setCounter(0);
    int collapses = 0;
    // Every re-queue without a collapse makes one stale key fresh; only edges
    // with random terms (blocked or turning a face over) can keep coming back.
    // So a run of re-queues longer than twice the queue means that nothing
    // collapsible is left.
    std::size_t idleSteps = 0;
    bool first = true;
    int lastCount = 0;
    MCEdge* lastEdge = nullptr;
    MCEdge* lastRunnerUp = nullptr;
    while (mesh.getCount() >= target && queueClean())
    {
        // The front edge leaves the heap but stays queued until it is handled.
        const SEntry front = m_heap.front();
        std::pop_heap(m_heap.begin(), m_heap.end(), SLater());
        m_heap.pop_back();
        MCEdge* e = m_byId[front.id];
        MCEdge* e2 = nullptr;
        double runnerUpKey =
            std::numeric_limits<double>::infinity();  // a lone edge has no runner-up
        if (queueClean())
        {
            e2 = m_byId[m_heap.front().id];
            runnerUpKey = m_heap.front().key;
        }
        if (!first && mesh.getCount() == lastCount && e == lastEdge && e2 == lastRunnerUp) break;
        if (idleSteps > 2 * m_heap.size() + 16) break;
        first = false;
        lastCount = mesh.getCount();
        lastEdge = e;
        lastRunnerUp = e2;

        const double saved = front.key;
        edgeCost(e);
        if (runnerUpKey < e->cost || e->state == BLOCKED)
        {
            queueRemove(e, saved);
            queuePush(e);
            ++idleSteps;
            continue;
        }
        idleSteps = 0;
        e->cost = saved;
        if (collapse(mesh, e))
        {
            ++collapses;
            if (collapses % step == 0 && !progress()) return false;
        }
    }
    m_heap.clear();
    m_liveTicket.clear();
    m_liveKey.clear();
    m_byId.clear();
    resetProgressFunc();
    edges.clear();
    return true;
}

}  // namespace mshk
