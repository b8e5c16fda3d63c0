// Flat-area reduction of a marching-cubes surface (part of MCMarchingCubes).

#include "mesh/MCMarchingCubes.h"
#include "mesh/MCPoll.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <queue>

namespace mshk
{
namespace
{
constexpr double SAME_DIRECTION = 0.99999;
constexpr double KEEPS_ORIENTATION = 0.9999;
constexpr double MIN_AREA = 1e-9;
constexpr int FLAG_CORNER = 2;
constexpr int FLAG_RIDGE = 4;

double triangleArea(const MCVector3D& a, const MCVector3D& b, const MCVector3D& c)
{
    return 0.5 * (b - a).cross(c - a).length();
}

double triangleQuality(const MCVector3D& a, const MCVector3D& b, const MCVector3D& c)
{
    const double area = triangleArea(a, b, c);
    if (area == 0.0) return 1e6;
    const double l0 = (b - a).length(), l1 = (c - b).length(), l2 = (a - c).length();
    return 1.7320508075688772 * std::max(l0, std::max(l1, l2)) * (l0 + l1 + l2) / (12.0 * area);
}

//! Sets the ridge or corner bit from the directions of the vertex's faces.
void classify(MCVertex* v)
{
    v->flags &= ~(FLAG_CORNER | FLAG_RIDGE);
    const MCTri* first = v->getTriHead();
    if (!first) return;
    const MCVector3D m1 = first->normal();
    MCVector3D m2;
    bool second = false;
    for (const MCTri* t = first->nextAround(v); t; t = t->nextAround(v))
    {
        const MCVector3D m = t->normal();
        if (m.dot(m1) >= SAME_DIRECTION) continue;
        if (!second)
        {
            m2 = m;
            second = true;
        }
        else if (m.dot(m2) < SAME_DIRECTION)
        {
            v->flags |= FLAG_CORNER;
            return;
        }
    }
    if (second) v->flags |= FLAG_RIDGE;
}

//! A flip of t's longest edge with the triangle u across it: t becomes (r, s, b)
//! and u (s, r, a).
struct SFlatFlip
{
    MCTri* u;
    MCVertex *a, *b, *r, *s;
    double qT, qU;
};

//! Whether t's longest edge flips: it keeps the surface and improves the pair.
bool findFlatFlip(const MCTriS& mesh, const MCTri* t, SFlatFlip& f)
{
    const int i = t->longestEdgeIndex();
    f.u = t->neighbour(i);
    if (!f.u) return false;
    const MCVector3D mT = t->normal();
    if (mT.dot(f.u->normal()) < SAME_DIRECTION) return false;
    t->edgeVertices(i, f.a, f.b);
    f.r = t->thirdVertex(f.a, f.b);
    f.s = f.u->thirdVertex(f.a, f.b);
    if (!f.r || !f.s || f.r == f.s) return false;
    const MCVector3D pr = f.r->pos(), ps = f.s->pos(), pa = f.a->pos(), pb = f.b->pos();
    if (unitNormal(pr, ps, pb).dot(mT) < KEEPS_ORIENTATION || triangleArea(pr, ps, pb) < MIN_AREA)
        return false;
    if (unitNormal(ps, pr, pa).dot(mT) < KEEPS_ORIENTATION || triangleArea(ps, pr, pa) < MIN_AREA)
        return false;
    f.qT = triangleQuality(pr, ps, pb);
    f.qU = triangleQuality(ps, pr, pa);
    if (!(std::max(f.qT, f.qU) < std::max(t->cost, f.u->cost))) return false;
    return !mesh.findTri(f.r, f.s, f.b) && !mesh.findTri(f.s, f.r, f.a);
}

//! True when x has two vertices of a flipped pair (its edges may have changed).
bool sharesFlippedEdge(const MCTri* x, const MCVertex* const four[4])
{
    auto in = [four](const MCVertex* p)
    { return p == four[0] || p == four[1] || p == four[2] || p == four[3]; };
    const MCVertex *p0 = x->p[0], *p1 = x->p[1], *p2 = x->p[2];
    const int shared = int(in(p0)) + int(p1 != p0 && in(p1)) + int(p2 != p0 && p2 != p1 && in(p2));
    return shared >= 2;
}

}  // namespace

bool MCMarchingCubes::collapseOnto(MCTriS& mesh, MCVertex* v, MCVertex* target,
                                   const std::vector<MCTri*>& ring)
{
    for (MCTri* t : ring)
    {
        if (t->contains(target)) continue;
        MCVertex *o1, *o2;
        t->otherVertices(v, o1, o2);
        const MCVector3D before = unitNormal(v->pos(), o1->pos(), o2->pos());
        const MCVector3D after = unitNormal(target->pos(), o1->pos(), o2->pos());
        if (!(before.dot(after) > KEEPS_ORIENTATION)) return false;
    }
    for (MCTri* t : ring)
    {
        if (t->contains(target))
        {
            mesh.removeTri(t);
        }
        else
        {
            t->unlinkFromVertices();
            t->replaceVertex(v, target);
            t->linkToVertices();
        }
    }
    mesh.getVerticeS()->removeVertex(v);
    return true;
}

MCTri* MCMarchingCubes::tryFlip(MCTriS& mesh, MCTri* t)
{
    SFlatFlip f;
    if (!findFlatFlip(mesh, t, f)) return nullptr;
    MCTri* u = f.u;
    t->unlinkFromVertices();
    u->unlinkFromVertices();
    t->p[0] = f.r;
    t->p[1] = f.s;
    t->p[2] = f.b;
    t->cost = f.qT;
    u->p[0] = f.s;
    u->p[1] = f.r;
    u->p[2] = f.a;
    u->cost = f.qU;
    t->linkToVertices();
    u->linkToVertices();
    return u;
}

bool MCMarchingCubes::flipDiagonals(MCTriS& mesh, MCPoll& poll)
{
    // Passes over all triangles in list order, repeated until one flips nothing.
    // Whether a triangle flips depends only on the triangles on its edges and on
    // which triangles exist on its vertices, so a pass visits just the triangles
    // with an edge between the four vertices of a flip since their last visit:
    // those after the flip in list order in the same pass, the others in the next.
    // The flips are those of whole passes, in the same order.
    std::vector<MCTri*> order;
    // The triangle's list position lives in its decimation slot meanwhile.
    std::vector<std::int32_t> keptStates;
    order.reserve(std::size_t(mesh.getCount()));
    keptStates.reserve(std::size_t(mesh.getCount()));
    auto restoreStates = [&]()
    {
        for (std::size_t i = 0; i < order.size(); ++i) order[i]->state = keptStates[i];
    };
    // A walk of the whole list: on a large mesh it takes as long as a pass, so it asks
    // too, without moving the bar.
    MCPoll setUp(*this, false);
    for (MCTri* t = mesh.getFirst(); t; t = t->getNext())
    {
        keptStates.push_back(t->state);
        t->state = std::int32_t(order.size());
        order.push_back(t);
        if (!setUp.step())
        {
            restoreStates();
            return false;
        }
    }
    const int count = int(order.size());

    // The pass in which each triangle is due; no triangle is due twice in one.
    std::vector<int> duePass(order.size(), 0);
    std::vector<int> due(order.size()), later;
    for (int i = 0; i < count; ++i) due[std::size_t(i)] = i;
    std::priority_queue<int, std::vector<int>, std::greater<int>> ahead;
    for (int pass = 0; !due.empty(); ++pass)
    {
        std::size_t next = 0;
        for (;;)
        {
            int at;
            if (!ahead.empty() && (next == due.size() || ahead.top() < due[next]))
            {
                at = ahead.top();
                ahead.pop();
            }
            else if (next < due.size())
                at = due[next++];
            else
                break;
            MCTri* t = order[std::size_t(at)];
            if (const MCTri* u = tryFlip(mesh, t))
            {
                const MCVertex* const four[4] = {t->p[0], t->p[1], t->p[2], u->p[2]};
                for (const MCVertex* v : four)
                    for (MCTri* x = v->getTriHead(); x; x = x->nextAround(v))
                    {
                        if (!sharesFlippedEdge(x, four)) continue;
                        const int i = x->state;
                        const int when = i > at ? pass : pass + 1;
                        if (duePass[std::size_t(i)] >= when) continue;
                        duePass[std::size_t(i)] = when;
                        if (when == pass)
                            ahead.push(i);
                        else
                            later.push_back(i);
                    }
            }
            if (!poll.step())
            {
                restoreStates();
                return false;
            }
        }
        std::sort(later.begin(), later.end());
        due.swap(later);
        later.clear();
    }
    restoreStates();
    return true;
}

bool MCMarchingCubes::reduceFlatAreas(MCTriS& mesh)
{
    MCVerticeS& vs = *mesh.getVerticeS();
    // The bar follows the two vertex passes and the quality pass; the flip rounds,
    // whose number is not known beforehand, keep it full.
    setMax((2 * vs.getCount() + mesh.getCount()) / MCPoll::PERIOD + 1);
    setCounter(0);
    MCPoll poll(*this);
    auto cancel = [&vs]()
    {
        for (MCVertex* v = vs.getFirst(); v; v = v->getNext())
            v->flags &= ~(FLAG_CORNER | FLAG_RIDGE);
        return false;
    };

    for (MCVertex* v = vs.getFirst(); v; v = v->getNext())
    {
        classify(v);
        if (!poll.step()) return cancel();
    }

    std::vector<MCTri*> ring;
    for (MCVertex* v = vs.getFirst(); v;)
    {
        MCVertex* next = v->getNext();
        if (!(v->flags & FLAG_CORNER) && v->getTriHead())
        {
            const bool ridge = (v->flags & FLAG_RIDGE) != 0;
            v->collectTriangles(ring);
            for (MCTri* t : ring)
            {
                MCVertex *target, *ignored;
                t->otherVertices(v, target, ignored);
                if (target == v) continue;
                if (ridge && !(target->flags & (FLAG_RIDGE | FLAG_CORNER))) continue;
                if (collapseOnto(mesh, v, target, ring)) break;
            }
        }
        v = next;
        if (!poll.step()) return cancel();
    }

    for (MCTri* t = mesh.getFirst(); t; t = t->getNext())
    {
        t->cost = t->quality();
        if (!poll.step()) return cancel();
    }

    if (!flipDiagonals(mesh, poll)) return cancel();

    for (MCVertex* v = vs.getFirst(); v; v = v->getNext()) v->flags &= ~(FLAG_CORNER | FLAG_RIDGE);
    return true;
}

}  // namespace mshk
