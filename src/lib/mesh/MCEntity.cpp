/*
 * Implements the debug texts, the walks and splicing of the per-vertex rings, and the triangle
 * measures. Each vertex heads an intrusive singly linked ring of edges and one of triangles. An
 * edge stores a next pointer for each end, and a triangle stores one per corner slot. Linking
 * pushes at the front, so a ring lists its members newest first. Unlinking searches the ring for
 * the pointer that refers to the entity and redirects it past that entity.
 */
#include "mesh/MCEntity.h"

#include <algorithm>
#include <sstream>

namespace mshk
{
std::string MCVertex::describe() const
{
    std::ostringstream s;
    s << "Vertex " << static_cast<const void*>(this) << " : " << x << " / " << y << " / " << z;
    return s.str();
}

std::string MCEdge::describe() const
{
    std::ostringstream s;
    s << "Edge " << static_cast<const void*>(this) << " : " << static_cast<const void*>(a) << " / "
      << static_cast<const void*>(b);
    return s.str();
}

std::string MCTri::describe() const
{
    std::ostringstream s;
    s << "Tri " << static_cast<const void*>(this) << " : " << static_cast<const void*>(p[0])
      << " / " << static_cast<const void*>(p[1]) << " / " << static_cast<const void*>(p[2]);
    return s.str();
}

void MCVertex::collectTriangles(std::vector<MCTri*>& out) const
{
    out.clear();
    for (MCTri* t = m_triHead; t; t = t->nextAround(this)) out.push_back(t);
}

void MCVertex::collectTrianglesWithout(std::vector<MCTri*>& out, const MCVertex* w) const
{
    out.clear();
    for (MCTri* t = m_triHead; t; t = t->nextAround(this))
        if (!t->contains(w)) out.push_back(t);
}

void MCVertex::collectTrianglesWith(std::vector<MCTri*>& out, const MCVertex* w) const
{
    out.clear();
    for (MCTri* t = m_triHead; t; t = t->nextAround(this))
        if (t->contains(w)) out.push_back(t);
}

void MCVertex::collectEdges(std::vector<MCEdge*>& out) const
{
    out.clear();
    for (MCEdge* e = m_edgeHead; e; e = e->nextAround(this)) out.push_back(e);
}

void MCEdge::linkToVertices()
{
    m_nextA = a->m_edgeHead;
    a->m_edgeHead = this;
    // A loop edge with a == b is linked only once, through m_nextA.
    if (b == a) return;
    m_nextB = b->m_edgeHead;
    b->m_edgeHead = this;
}

void MCEdge::unlinkFromVertices()
{
    for (MCVertex* v : {a, b})
    {
        MCEdge** link = &v->m_edgeHead;
        while (*link && *link != this) link = &(*link)->linkFor(v);
        if (*link) *link = linkFor(v);
        if (b == a) break;
    }
    m_nextA = m_nextB = nullptr;
}

void MCTri::linkToVertices()
{
    for (int i = 0; i < 3; ++i)
    {
        // A repeated vertex is linked once, through its first slot, so the triangle never enters
        // that ring twice.
        if (isRepeat(i)) continue;
        m_ring[i] = p[i]->m_triHead;
        p[i]->m_triHead = this;
    }
}

void MCTri::unlinkFromVertices()
{
    for (int i = 0; i < 3; ++i)
    {
        if (isRepeat(i)) continue;
        MCVertex* v = p[i];
        MCTri** link = &v->m_triHead;
        while (*link && *link != this)
        {
            MCTri* cur = *link;
            const int k = cur->indexOf(v);
            if (k < 0) return;  // broken ring: nothing sensible to unlink
            link = &cur->m_ring[k];
        }
        // The pointer that referred to this triangle now skips to its successor in v's ring.
        if (*link) *link = m_ring[i];
        m_ring[i] = nullptr;
    }
}

MCVector3D MCTri::normal() const { return unitNormal(p[0]->pos(), p[1]->pos(), p[2]->pos()); }

double MCTri::perimeter() const
{
    return (p[1]->pos() - p[0]->pos()).length() + (p[2]->pos() - p[1]->pos()).length() +
           (p[0]->pos() - p[2]->pos()).length();
}

double MCTri::longestEdgeLength() const
{
    const double l0 = (p[1]->pos() - p[0]->pos()).length();
    const double l1 = (p[2]->pos() - p[1]->pos()).length();
    const double l2 = (p[0]->pos() - p[2]->pos()).length();
    return std::max(l0, std::max(l1, l2));
}

int MCTri::longestEdgeIndex() const
{
    const double l0 = (p[1]->pos() - p[0]->pos()).length();
    const double l1 = (p[2]->pos() - p[1]->pos()).length();
    const double l2 = (p[0]->pos() - p[2]->pos()).length();
    // Ties go to the later index: lengths 3, 2, 3 give 2, and 3, 3, 1 give 1.
    if (l0 > l1) return l2 < l0 ? 0 : 2;
    return l2 < l1 ? 1 : 2;
}

double MCTri::quality() const
{
    const double a = area();
    if (a == 0.0) return 1e6;
    // The constant scales the ratio so that a unit equilateral triangle (longest edge 1, perimeter
    // 3, area about 0.433) scores 1.
    return 1.7320508075688772 * longestEdgeLength() * perimeter() / (12.0 * a);
}

MCVertex* MCTri::thirdVertex(const MCVertex* u, const MCVertex* w) const
{
    if (!contains(u) || !contains(w)) return nullptr;
    for (MCVertex* v : p)
        if (v != u && v != w) return v;
    return nullptr;
}

MCTri* MCTri::neighbour(int i) const
{
    const MCVertex* u = p[i];
    const MCVertex* w = p[(i + 1) % 3];
    // Returns the first other triangle in the ring of p[i] that also holds p[i+1]; on an edge
    // shared by more than two triangles, which one that is depends on ring order.
    for (MCTri* t = u->m_triHead; t; t = t->nextAround(u))
        if (t != this && t->contains(w)) return t;
    return nullptr;
}

}  // namespace mshk
