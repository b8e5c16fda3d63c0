/*
 * Keeps a list of triangles that are also threaded into a ring on each of their vertices, so a
 * vertex can reach its triangles. findTri searches one vertex's ring. addTri uses findTri to avoid
 * duplicates before linking a new triangle. removeTri unlinks a triangle from the rings before the
 * list lets it go.
 */
#include "mesh/MCTriS.h"

namespace mshk
{
MCTriS::~MCTriS() { deleteAll(); }

void MCTriS::clear()
{
    MCEntitieS<MCTri>::clear();
    // Each vertex's ring head is reset because its triangles are gone; otherwise it would point at
    // deleted triangles.
    for (MCVertex* v = m_vertices->getFirst(); v; v = v->getNext()) v->m_triHead = nullptr;
}

MCTri* MCTriS::findTri(const MCVertex* p, const MCVertex* q, const MCVertex* r) const
{
    for (MCTri* t = p->m_triHead; t; t = t->nextAround(p))
        if (t->contains(q) && t->contains(r)) return t;
    return nullptr;
}

MCTri* MCTriS::addTri(MCVertex* p, MCVertex* q, MCVertex* r)
{
    // Vertex order does not matter: (q, r, p) returns the triangle made as (p, q, r).
    if (MCTri* t = findTri(p, q, r)) return t;
    auto* t = new MCTri(p, q, r);
    append(t);
    t->linkToVertices();
    return t;
}

void MCTriS::removeTri(MCTri* t)
{
    t->unlinkFromVertices();
    unlink(t);
    delete t;
}

void MCTriS::buildEdges()
{
    for (MCTri* t = m_first; t; t = t->getNext())
    {
        m_edges.addEdge(t->p[0], t->p[1]);
        m_edges.addEdge(t->p[1], t->p[2]);
        m_edges.addEdge(t->p[2], t->p[0]);
    }
}

void MCTriS::swap(MCTriS& other)
{
    swapContent(other);
    m_edges.swapContent(other.m_edges);
}

void MCTriS::appendMesh(MCTriS& other)
{
    m_vertices->spliceBack(*other.m_vertices);
    spliceBack(other);
}

}  // namespace mshk
