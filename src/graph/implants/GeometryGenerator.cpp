/*
 * Builds solid handle shapes as indexed geometry with per-vertex normals. Each shape first sizes
 * its arrays in setSegments and only then fills them in rebuild, so indexing in rebuild always
 * fits the last successful allocation. Shapes are made along +z and turned onto their axis by one
 * rotation, which is applied to both points and normals. giveShape then swaps in the arrays and
 * primitive sets and marks display list and bound dirty. The arrow is a geode holding two frusta
 * that it rebuilds together.
 */
#include "graph/implants/GeometryGenerator.h"

#include "graph/scene/SafeRotation.h"

#include "base/Exception.h"
#include "base/Log.h"

#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

namespace osg
{
namespace
{
const double TWO_PI = 2.0 * osg::PI;

//! Logs an allocation failure in the toolkit error's print form; nothing is thrown.
void logAllocationFailure(const std::exception& e, int line)
{
    // The global lock is held while the error is written, so lines from several threads do not
    // mix.
    tvk::base::CGlobalLog* log = tvk::base::CGlobalLog::getInstance();
    tvk::base::CGlobalLog::CLock guard;
    log->getStream() << tvk::base::CError(e.what(), __FILE__, line);
}

//! Array length for `count`; refuses what the 32-bit indices cannot address.
unsigned int checkedSize(std::uint64_t count)
{
    // Index arrays hold 32-bit values, so a count past 2^32 - 1 is refused before any allocation;
    // the caller's catch then keeps the old shape.
    if (count > 0xFFFFFFFFull) throw std::bad_alloc();
    return static_cast<unsigned int>(count);
}

//! Vertex and normal arrays with index sets of a shape, made together so that a failed
//! allocation leaves the shape as it was.
struct SArrays
{
    osg::ref_ptr<osg::Vec3Array> vertices;
    osg::ref_ptr<osg::Vec3Array> normals;
    std::vector<osg::ref_ptr<osg::DrawElementsUInt>> sets;
};

//! `repeat` times the given sets (mode, index count); throws std::bad_alloc.
SArrays makeArrays(std::uint64_t vertexCount,
                   std::initializer_list<std::pair<GLenum, std::uint64_t>> sets,
                   unsigned int repeat = 1)
{
    SArrays a;
    // Every array of the shape is created before any member is touched; if one allocation throws,
    // the shape still holds its old arrays and count.
    a.vertices = new osg::Vec3Array(checkedSize(vertexCount));
    a.normals = new osg::Vec3Array(checkedSize(vertexCount));
    for (unsigned int r = 0; r < repeat; ++r)
        for (const auto& set : sets)
            a.sets.push_back(new osg::DrawElementsUInt(set.first, checkedSize(set.second)));
    return a;
}

osg::Matrixd turnOnto(const osg::Vec3f& axis)
{
    // This rotation takes +z onto the axis; the same matrix is used for points and, through its
    // 3x3 part, for normals.
    return osg::Matrixd::rotate(scene::rotationOrIdentity(osg::Vec3d(0, 0, 1), axis));
}

osg::Vec3f turnNormal(const osg::Matrixd& r, const osg::Vec3f& n)
{
    return osg::Matrixd::transform3x3(n, r);
}

//! Gives the geometry its rebuilt arrays and, in order, its primitive sets.
void giveShape(osg::Geometry& g, osg::Vec3Array* vertices, osg::Vec3Array* normals,
               const std::vector<osg::PrimitiveSet*>& sets)
{
    // Old primitive sets are removed first, so a repeated rebuild replaces the sets instead of
    // piling them up.
    g.removePrimitiveSet(0, g.getNumPrimitiveSets());
    g.setVertexArray(vertices);
    g.setNormalArray(normals, osg::Array::BIND_PER_VERTEX);
    vertices->dirty();
    normals->dirty();
    for (osg::PrimitiveSet* set : sets) g.addPrimitiveSet(set);
    g.dirtyDisplayList();
    g.dirtyBound();
}
}  // namespace

// ------------------------------------------------------------------ frustum

CFrustrumGeometry::CFrustrumGeometry(unsigned int segments) { setSegments(segments); }

void CFrustrumGeometry::setSegments(unsigned int count)
{
    // A count of zero would make the angle step in rebuild divide by zero, so it is refused
    // together with an unchanged count.
    if (count == 0 || count == m_segments) return;
    try
    {
        const std::uint64_t n = count;
        // Layout for n segments: side pairs 0..2n+1, bottom ring 2n+2..3n+2, top ring 3n+3..4n+3,
        // centres 4n+4 and 4n+5; for n = 8 that gives 38 vertices, a side of 18 indices and fans
        // of 10.
        SArrays a = makeArrays(
            4 * n + 6,
            {{GL_QUAD_STRIP, 2 * n + 2}, {GL_TRIANGLE_FAN, n + 2}, {GL_TRIANGLE_FAN, n + 2}});
        m_vertices = a.vertices;
        m_normals = a.normals;
        m_side = a.sets[0];
        m_bottomFan = a.sets[1];
        m_topFan = a.sets[2];
        // The count changes only after every array exists, which keeps it matched to the array
        // sizes rebuild indexes.
        m_segments = count;
    }
    catch (const std::exception& e)
    {
        logAllocationFailure(e, __LINE__);
    }
}

void CFrustrumGeometry::rebuild()
{
    // A count of zero means no allocation has succeeded yet and the arrays are null.
    if (m_segments == 0) return;
    const unsigned int n = m_segments;
    const osg::Matrixd r = turnOnto(m_axis);
    const double r1 = m_bottomRadius;
    const double r2 = m_topRadius;
    const double h = m_height;
    // The slant is the length of the side line; for r1 = 2, r2 = 1 and h = 1 it is the square root
    // of 2.
    const double slant = std::sqrt((r1 - r2) * (r1 - r2) + h * h);
    const osg::Vec3f down = turnNormal(r, osg::Vec3f(0, 0, -1));
    const osg::Vec3f up = turnNormal(r, osg::Vec3f(0, 0, 1));
    osg::Vec3Array& v = *m_vertices;
    osg::Vec3Array& nr = *m_normals;

    // The loop runs to n inclusive, so the seam vertex is repeated and the strip and fans close on
    // themselves.
    for (unsigned int i = 0; i <= n; ++i)
    {
        const double a = i * TWO_PI / n;
        const double c = std::cos(a);
        const double s = std::sin(a);
        const osg::Vec3f bottom = (m_centre + osg::Vec3f(r1 * c, r1 * s, 0)) * r;
        const osg::Vec3f top = (m_centre + osg::Vec3f(r2 * c, r2 * s, h)) * r;
        // A flat band of no height has no slant: its side faces outwards.
        const osg::Vec3f sideNormal =
            slant > 0 ? osg::Vec3f(c * h / slant, s * h / slant, (r1 - r2) / slant)
                      : osg::Vec3f(c, s, 0);
        v[2 * i] = bottom;
        v[2 * i + 1] = top;
        // The side normal is perpendicular to the slant line, so it tilts up by (r1 - r2) / slant
        // where the cone narrows towards the top.
        nr[2 * i] = nr[2 * i + 1] = turnNormal(r, sideNormal);
        (*m_side)[2 * i] = 2 * i;
        (*m_side)[2 * i + 1] = 2 * i + 1;

        // The cap rings copy the side positions but get their own vertices, so the caps can carry
        // flat up and down normals and the edge stays hard.
        v[2 * n + 2 + i] = bottom;
        nr[2 * n + 2 + i] = down;
        (*m_bottomFan)[i + 1] = 2 * n + 2 + i;
        v[3 * n + 3 + i] = top;
        nr[3 * n + 3 + i] = up;
        (*m_topFan)[i + 1] = 3 * n + 3 + i;
    }
    v[4 * n + 4] = m_centre * r;
    nr[4 * n + 4] = down;
    (*m_bottomFan)[0] = 4 * n + 4;
    v[4 * n + 5] = (m_centre + osg::Vec3f(0, 0, h)) * r;
    nr[4 * n + 5] = up;
    (*m_topFan)[0] = 4 * n + 5;

    // The fan indices are always filled, but a disabled cap's fan is left out of the primitive
    // sets; the side set is always added last.
    std::vector<osg::PrimitiveSet*> sets;
    if (m_bottomCap) sets.push_back(m_bottomFan.get());
    if (m_topCap) sets.push_back(m_topFan.get());
    sets.push_back(m_side.get());
    giveShape(*this, m_vertices.get(), m_normals.get(), sets);
}

// ------------------------------------------------------------------ ring

CRing3DGeometry::CRing3DGeometry(unsigned int segments) { setSegments(segments); }

void CRing3DGeometry::setSegments(unsigned int count)
{
    if (count == 0 || count == m_segments) return;
    try
    {
        const std::uint64_t n = count;
        // Four strips of 2n + 2 indices each get their own 2n + 2 vertices, 8n + 8 in all; for n =
        // 4 that is 40 vertices.
        SArrays a = makeArrays(8 * n + 8, {{GL_QUAD_STRIP, 2 * n + 2}}, 4);
        m_vertices = a.vertices;
        m_normals = a.normals;
        for (int k = 0; k < 4; ++k) m_strips[k] = a.sets[k];
        m_segments = count;
    }
    catch (const std::exception& e)
    {
        logAllocationFailure(e, __LINE__);
    }
}

void CRing3DGeometry::rebuild()
{
    if (m_segments == 0) return;
    const unsigned int n = m_segments;
    const osg::Matrixd r = turnOnto(m_axis);
    const double ri = m_innerRadius;
    const double ro = m_outerRadius;
    // The thickness is split evenly about the ring's middle plane, so the ring spans from -t to +t
    // along its axis.
    const double t = m_thickness * 0.5;
    const osg::Vec3f down = turnNormal(r, osg::Vec3f(0, 0, -1));
    const osg::Vec3f up = turnNormal(r, osg::Vec3f(0, 0, 1));
    osg::Vec3Array& v = *m_vertices;
    osg::Vec3Array& nr = *m_normals;

    for (unsigned int i = 0; i <= n; ++i)
    {
        const double a = i * TWO_PI / n;
        const double u = std::cos(a);
        const double w = std::sin(a);
        const osg::Vec3f p1 = osg::Vec3f(ri * u, ri * w, -t) * r;
        const osg::Vec3f p2 = osg::Vec3f(ri * u, ri * w, t) * r;
        const osg::Vec3f p3 = osg::Vec3f(ro * u, ro * w, -t) * r;
        const osg::Vec3f p4 = osg::Vec3f(ro * u, ro * w, t) * r;
        const osg::Vec3f inward = turnNormal(r, osg::Vec3f(-u, -w, 0));
        const osg::Vec3f outward = turnNormal(r, osg::Vec3f(u, w, 0));
        // Strips in the order bottom, top, inner, outer, each over its own vertices.
        const osg::Vec3f pairs[4][2] = {{p1, p3}, {p2, p4}, {p1, p2}, {p3, p4}};
        const osg::Vec3f normals[4] = {down, up, inward, outward};
        for (unsigned int k = 0; k < 4; ++k)
        {
            // Strip k uses its own block of vertices; for n = 4, the outer strip (k = 3) at i = 2
            // starts at 3 * 10 + 4 = 34.
            const unsigned int base = k * (2 * n + 2) + 2 * i;
            v[base] = pairs[k][0];
            v[base + 1] = pairs[k][1];
            nr[base] = nr[base + 1] = normals[k];
            (*m_strips[k])[2 * i] = base;
            (*m_strips[k])[2 * i + 1] = base + 1;
        }
    }

    std::vector<osg::PrimitiveSet*> sets;
    for (auto& strip : m_strips) sets.push_back(strip.get());
    giveShape(*this, m_vertices.get(), m_normals.get(), sets);
}

// ------------------------------------------------------------------ sphere

CSphereGeometry::CSphereGeometry(unsigned int segments) { setSegments(segments); }

void CSphereGeometry::setSegments(unsigned int count)
{
    if (count == 0 || count == m_segments) return;
    try
    {
        const std::uint64_t n = count;
        // For n segments there are n + 1 latitude rows of n + 1 points each, and n strips of 2n +
        // 2 indices; for n = 2, 9 vertices and 2 strips of 6 indices.
        SArrays a = makeArrays((n + 1) * (n + 1), {{GL_TRIANGLE_STRIP, 2 * n + 2}}, count);
        m_vertices = a.vertices;
        m_normals = a.normals;
        // The swap hands over the new strips only once every allocation has succeeded.
        m_strips.swap(a.sets);
        m_segments = count;
    }
    catch (const std::exception&)
    {
        // The sphere gives up silently and keeps its previous state.
    }
}

void CSphereGeometry::rebuild()
{
    if (m_segments == 0) return;
    const unsigned int n = m_segments;
    osg::Vec3Array& v = *m_vertices;
    osg::Vec3Array& nr = *m_normals;
    for (unsigned int i = 0; i <= n; ++i)
    {
        // Latitude runs from -pi/2 at row 0 to +pi/2 at row n, so the first and last rows each
        // collapse to one pole.
        const double phi = -osg::PI_2 + i * osg::PI / n;
        for (unsigned int k = 0; k <= n; ++k)
        {
            const double theta = k * TWO_PI / n;
            const osg::Vec3f p(m_radius * std::cos(theta) * std::cos(phi),
                               m_radius * std::sin(theta) * std::cos(phi),
                               m_radius * std::sin(phi));
            const float len = p.length();
            v[i * (n + 1) + k] = p;
            // A sphere of radius zero gets zero normals rather than a division by zero.
            nr[i * (n + 1) + k] = len > 0 ? p / len : p;
        }
    }
    for (unsigned int j = 0; j < n; ++j)
    {
        osg::DrawElementsUInt& strip = *m_strips[j];
        for (unsigned int k = 0; k <= n; ++k)
        {
            // Strip j zips row j to row j + 1, alternating its indices between the lower and the
            // upper row.
            strip[2 * k] = j * (n + 1) + k;
            strip[2 * k + 1] = (j + 1) * (n + 1) + k;
        }
    }

    std::vector<osg::PrimitiveSet*> sets;
    for (auto& strip : m_strips) sets.push_back(strip.get());
    giveShape(*this, m_vertices.get(), m_normals.get(), sets);
}

// ------------------------------------------------------------------ arrow

CArrow3DGeometry::CArrow3DGeometry(unsigned int segments)
    : m_head(new CFrustrumGeometry(segments)), m_shaft(new CFrustrumGeometry(segments))
{
    addDrawable(m_head.get());
    addDrawable(m_shaft.get());
}

void CArrow3DGeometry::setParameters(float shaftRadius, float headRadius, float shaftLength,
                                     float headLength)
{
    m_shaftRadius = shaftRadius;
    m_headRadius = headRadius;
    m_shaftLength = shaftLength;
    m_headLength = headLength;
    m_shaft->setBottomRadius(shaftRadius);
    m_shaft->setTopRadius(shaftRadius);
    m_shaft->setHeight(shaftLength);
    m_shaft->setCentre(osg::Vec3f(0, 0, 0));
    m_head->setBottomRadius(headRadius);
    // A top radius just above zero draws the head as a cone while keeping its side a
    // non-degenerate strip.
    m_head->setTopRadius(0.001f);
    m_head->setHeight(headLength);
    // The head begins where the shaft ends, so before the turn the arrow runs from the origin to
    // shaftLength + headLength along +z.
    m_head->setCentre(osg::Vec3f(0, 0, shaftLength));
}

void CArrow3DGeometry::rebuild()
{
    // Both parts get the same axis, so the head stays on top of the shaft after the turn.
    m_head->setAxis(m_direction);
    m_shaft->setAxis(m_direction);
    m_head->rebuild();
    m_shaft->rebuild();
}

}  // namespace osg
