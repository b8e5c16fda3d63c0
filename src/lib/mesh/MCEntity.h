#pragma once

#include "base/SmallObject.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace mshk
{
using tSmallObject = tvk::base::CSmallObject<4096, 256, 4>;
using tSmallValueObject = tvk::base::CSmallValueObject<4096, 256, 4>;

//! x, y, z triple with the few vector operations the mesh code needs.
template <class T>
class MCCoordinate3D
{
public:
    MCCoordinate3D() = default;
    MCCoordinate3D(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}

    MCCoordinate3D operator+(const MCCoordinate3D& o) const { return {x + o.x, y + o.y, z + o.z}; }
    MCCoordinate3D operator-(const MCCoordinate3D& o) const { return {x - o.x, y - o.y, z - o.z}; }
    MCCoordinate3D operator*(T s) const { return {x * s, y * s, z * s}; }
    T dot(const MCCoordinate3D& o) const { return x * o.x + y * o.y + z * o.z; }
    MCCoordinate3D cross(const MCCoordinate3D& o) const
    {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    T length() const { return std::sqrt(dot(*this)); }

    T x = 0;
    T y = 0;
    T z = 0;
};

using MCVector3D = MCCoordinate3D<double>;

//! A point of a mesh in millimetres.
class MCPoint3D : public MCCoordinate3D<double>, public tSmallValueObject
{
public:
    MCPoint3D() = default;
    MCPoint3D(double x_, double y_, double z_) : MCCoordinate3D<double>(x_, y_, z_) {}
    virtual ~MCPoint3D() = default;
};

//! Links of an entity in its container's list.
template <class T>
class MCListNode
{
public:
    T* getPrev() const { return m_prev; }
    T* getNext() const { return m_next; }

protected:
    template <class>
    friend class MCList;
    T* m_prev = nullptr;
    T* m_next = nullptr;
};

//! Common part of vertices, edges and triangles.
template <class T>
class MCEntity : public MCListNode<T>
{
public:
    virtual ~MCEntity() = default;
    //! The same entity by content.
    virtual bool equals(const T& other) const = 0;
    virtual std::uint32_t hashKey() const { return 0; }
    //! Text for debugging.
    virtual std::string describe() const = 0;

    //! Marks and labels of the algorithms.
    std::int32_t flags = 0;
    //! Collapse choice of the decimation.
    std::int32_t state = -1;
    //! Queue key or quality.
    double cost = 0.0;
};

class MCEdge;
class MCTri;

//! A mesh vertex with the heads of its edge and triangle rings.
class MCVertex final : public MCEntity<MCVertex>, public MCPoint3D
{
public:
    MCVertex() = default;
    MCVertex(double x_, double y_, double z_) : MCPoint3D(x_, y_, z_) {}

    //! Same position within 1e-9 in each coordinate.
    bool equals(const MCVertex& other) const override
    {
        return std::fabs(x - other.x) < 1e-9 && std::fabs(y - other.y) < 1e-9 &&
               std::fabs(z - other.z) < 1e-9;
    }
    std::uint32_t hashKey() const override { return hash; }
    std::string describe() const override;

    MCVector3D pos() const { return {x, y, z}; }
    void setPos(const MCVector3D& p)
    {
        x = p.x;
        y = p.y;
        z = p.z;
    }

    //! The edge to the other vertex, or null.
    MCEdge* getEdge(const MCVertex* other) const;
    //! Triangles of the ring in ring order (the vector is emptied first).
    void collectTriangles(std::vector<MCTri*>& out) const;
    //! Only triangles that do not contain w.
    void collectTrianglesWithout(std::vector<MCTri*>& out, const MCVertex* w) const;
    //! Only triangles that contain w: the faces of the edge to w.
    void collectTrianglesWith(std::vector<MCTri*>& out, const MCVertex* w) const;
    void collectEdges(std::vector<MCEdge*>& out) const;

    MCEdge* getEdgeHead() const { return m_edgeHead; }
    MCTri* getTriHead() const { return m_triHead; }
    bool isUnused() const { return !m_edgeHead && !m_triHead; }

    //! Position in the container after numbering.
    std::int32_t index = 0;
    //! Identity hash of the quantised position.
    std::uint32_t hash = 0;

private:
    friend class MCEdge;
    friend class MCTri;
    friend class MCDecimation;
    friend class MCMarchingCubes;
    friend class MCVerticeS;
    friend class MCEdgeS;
    friend class MCTriS;
    MCEdge* m_edgeHead = nullptr;
    MCTri* m_triHead = nullptr;
    MCVertex* m_hashNext = nullptr;  // next vertex with the same hash, in insertion order
};

//! An edge between two vertices, linked into both vertices' edge rings.
class MCEdge final : public MCEntity<MCEdge>, public tSmallObject
{
public:
    MCEdge(MCVertex* a_, MCVertex* b_) : a(a_), b(b_) {}

    bool equals(const MCEdge& other) const override
    {
        return (other.a == a || other.a == b) && (other.b == a || other.b == b);
    }
    std::string describe() const override;

    //! Next edge in the ring of v (one of the ends), null for another vertex.
    MCEdge* nextAround(const MCVertex* v) const
    {
        return v == a ? m_nextA : (v == b ? m_nextB : nullptr);
    }
    MCVertex* other(const MCVertex* v) const { return v == a ? b : a; }
    bool touches(const MCVertex* v) const { return a == v || b == v; }

    //! Pushes the edge at the front of both ends' rings.
    void linkToVertices();
    void unlinkFromVertices();

    MCVertex* a;
    MCVertex* b;

private:
    friend class MCDecimation;
    MCEdge*& linkFor(const MCVertex* v) { return v == a ? m_nextA : m_nextB; }
    MCEdge* m_nextA = nullptr;
    MCEdge* m_nextB = nullptr;
};

//! A triangle p0, p1, p2 in winding order, linked into its vertices' rings.
class MCTri final : public MCEntity<MCTri>, public tSmallObject
{
public:
    MCTri(MCVertex* p0, MCVertex* p1, MCVertex* p2) : p{p0, p1, p2} {}

    //! The same set of three vertices in any order.
    bool equals(const MCTri& other) const override
    {
        return contains(other.p[0]) && contains(other.p[1]) && contains(other.p[2]);
    }
    std::string describe() const override;

    bool contains(const MCVertex* v) const { return p[0] == v || p[1] == v || p[2] == v; }
    //! 0, 1 or 2; -1 when v is not a vertex of the triangle.
    int indexOf(const MCVertex* v) const
    {
        return p[0] == v ? 0 : (p[1] == v ? 1 : (p[2] == v ? 2 : -1));
    }
    //! Next triangle in the ring of v; null when v is not a vertex of this one.
    MCTri* nextAround(const MCVertex* v) const
    {
        const int i = indexOf(v);
        return i < 0 ? nullptr : m_ring[i];
    }

    //! Unit normal; (0, 0, 0) for a degenerate triangle.
    MCVector3D normal() const;
    //! (p1 - p0) x (p2 - p0), not normalised.
    MCVector3D crossProduct() const
    {
        return (p[1]->pos() - p[0]->pos()).cross(p[2]->pos() - p[0]->pos());
    }
    double area() const { return 0.5 * crossProduct().length(); }
    double perimeter() const;
    double longestEdgeLength() const;
    int longestEdgeIndex() const;
    //! Shape quality: 1 for an equilateral triangle, larger is worse, 1e6 for area 0.
    double quality() const;

    void edgeVertices(int i, MCVertex*& u, MCVertex*& w) const
    {
        u = p[i];
        w = p[(i + 1) % 3];
    }
    //! The two vertices after v in winding order.
    void otherVertices(const MCVertex* v, MCVertex*& o1, MCVertex*& o2) const
    {
        const int i = indexOf(v);
        o1 = p[(i + 1) % 3];
        o2 = p[(i + 2) % 3];
    }
    //! The third vertex, or null when u and w are not both vertices of this triangle.
    MCVertex* thirdVertex(const MCVertex* u, const MCVertex* w) const;
    //! The triangle across edge i, null on an open edge.
    MCTri* neighbour(int i) const;
    void edgeNeighbours(MCTri* out[3]) const
    {
        for (int i = 0; i < 3; ++i) out[i] = neighbour(i);
    }
    //! Replaces vertex from by to in its slot; the triangle must be unlinked.
    void replaceVertex(const MCVertex* from, MCVertex* to)
    {
        const int i = indexOf(from);
        if (i >= 0) p[i] = to;
    }

    void linkToVertices();
    void unlinkFromVertices();

    MCVertex* p[3];

private:
    friend class MCDecimation;
    friend class MCMarchingCubes;
    // A vertex that fills two slots is in the ring once, through its first slot.
    bool isRepeat(int i) const { return (i > 0 && p[i] == p[0]) || (i > 1 && p[i] == p[1]); }
    MCTri* m_ring[3] = {nullptr, nullptr, nullptr};
};

inline MCEdge* MCVertex::getEdge(const MCVertex* w) const
{
    for (MCEdge* e = m_edgeHead; e;)
    {
        if (e->a == w || e->b == w) return e;
        e = e->nextAround(this);
    }
    return nullptr;
}

//! Unit normal of the triangle (a, b, c); (0, 0, 0) when degenerate.
inline MCVector3D unitNormal(const MCVector3D& a, const MCVector3D& b, const MCVector3D& c)
{
    const MCVector3D n = (b - a).cross(c - a);
    const double len = n.length();
    return len > 0 ? n * (1.0 / len) : MCVector3D();
}

}  // namespace mshk
