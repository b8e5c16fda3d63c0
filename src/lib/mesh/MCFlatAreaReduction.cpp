// Flat-area reduction of a marching-cubes surface (part of MCMarchingCubes).

#include "mesh/MCMarchingCubes.h"
#include "mesh/MCPoll.h"

#include <algorithm>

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
void classify(MCVertex* v, std::vector<MCTri*>& ring)
{
    v->collectTriangles(ring);
    v->flags &= ~(FLAG_CORNER | FLAG_RIDGE);
    if (ring.empty()) return;
    const MCVector3D m1 = ring[0]->normal();
    MCVector3D m2;
    bool second = false;
    for (std::size_t i = 1; i < ring.size(); ++i)
    {
        const MCVector3D m = ring[i]->normal();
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

bool MCMarchingCubes::tryFlip(MCTriS& mesh, MCTri* t)
{
    const int i = t->longestEdgeIndex();
    MCTri* u = t->neighbour(i);
    if (!u) return false;
    const MCVector3D mT = t->normal();
    if (mT.dot(u->normal()) < SAME_DIRECTION) return false;
    MCVertex *a, *b;
    t->edgeVertices(i, a, b);
    MCVertex* r = t->thirdVertex(a, b);
    MCVertex* s = u->thirdVertex(a, b);
    if (!r || !s || r == s) return false;
    const MCVector3D pr = r->pos(), ps = s->pos(), pa = a->pos(), pb = b->pos();
    if (unitNormal(pr, ps, pb).dot(mT) < KEEPS_ORIENTATION || triangleArea(pr, ps, pb) < MIN_AREA)
        return false;
    if (unitNormal(ps, pr, pa).dot(mT) < KEEPS_ORIENTATION || triangleArea(ps, pr, pa) < MIN_AREA)
        return false;
    const double qT = triangleQuality(pr, ps, pb), qU = triangleQuality(ps, pr, pa);
    if (!(std::max(qT, qU) < std::max(t->cost, u->cost))) return false;
    if (mesh.findTri(r, s, b) || mesh.findTri(s, r, a)) return false;
    t->unlinkFromVertices();
    u->unlinkFromVertices();
    t->p[0] = r;
    t->p[1] = s;
    t->p[2] = b;
    t->cost = qT;
    u->p[0] = s;
    u->p[1] = r;
    u->p[2] = a;
    u->cost = qU;
    t->linkToVertices();
    u->linkToVertices();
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
        for (MCVertex* v = vs.getFirst(); v; v = v->getNext()) v->flags &= ~(FLAG_CORNER | FLAG_RIDGE);
        return false;
    };

    for (MCVertex* v = vs.getFirst(); v; v = v->getNext())
    {
        classify(v, m_triList);
        if (!poll.step()) return cancel();
    }

    for (MCVertex* v = vs.getFirst(); v;)
    {
        MCVertex* next = v->getNext();
        if (!(v->flags & FLAG_CORNER) && v->getTriHead())
        {
            const bool ridge = (v->flags & FLAG_RIDGE) != 0;
            v->collectTriangles(m_triList);
            const std::vector<MCTri*> ring = m_triList;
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

    for (;;)
    {
        int flips = 0;
        for (MCTri* t = mesh.getFirst(); t; t = t->getNext())
        {
            if (tryFlip(mesh, t)) ++flips;
            if (!poll.step()) return cancel();
        }
        if (flips == 0) break;
    }

    for (MCVertex* v = vs.getFirst(); v; v = v->getNext()) v->flags &= ~(FLAG_CORNER | FLAG_RIDGE);
    return true;
}

}  // namespace mshk
