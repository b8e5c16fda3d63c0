/*
 * Tests the stage that removes vertices in flat and ridged parts of a marching-cubes surface and
 * then flips edges there. The mesh must keep its volume, area, closure and original positions,
 * with fewer vertices. A lone voxel's octahedron must come through untouched. The result must
 * match, triangle for triangle and cost for cost, a plain reference written here: it classifies
 * every vertex, collapses vertices in list order, and then flips triangles in whole passes until a
 * pass flips nothing.
 */
#include "MeshTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

using namespace mshk;
using namespace mshk::test;

namespace
{
using tPos = std::tuple<double, double, double>;

// Collects positions rather than pointers because vertices are removed; each vertex that is kept
// must sit on one of these positions.
std::set<tPos> positions(const MCTriS& mesh)
{
    std::set<tPos> out;
    for (MCVertex* v = mesh.getVerticeS()->getFirst(); v; v = v->getNext())
        out.insert({v->x, v->y, v->z});
    return out;
}

// Area of the triangles facing +z (all of it when up is false).
double area(const MCTriS& mesh, bool up = false)
{
    double a = 0;
    for (MCTri* t = mesh.getFirst(); t; t = t->getNext())
        if (!up || t->normal().z > 0.99999) a += t->area();
    return a;
}
}  // namespace

// When both probed voxels are empty, as in a fresh makeVolume, the volume is filled into a solid
// block; otherwise the random mask is used as it is.
TEST(MCFlatAreaReduction, BlockKeepsItsShapeWithFewerVertices)
{
    for (tVolume v : {makeVolume(6, 5, 4), randomMask(7, 7, 7, 0.6, 4)})
    {
        if (v.get(0, 0, 0) == 0 && v.get(1, 1, 1) == 0) v.fill(1);
        MCTriS mesh;
        MCMarchingCubes mc;
        mc.setVolumeGeometry(v.getXSize(), v.getYSize(), v.getZSize(), 1, 1, 1);
        ASSERT_TRUE(mc.generate(mesh, packThresholds(1, 1), v));
        const std::set<tPos> before = positions(mesh);
        const double volume = signedVolume(mesh);
        const double surface = area(mesh);
        const double top = area(mesh, true);
        const int vertices = mesh.getVerticeS()->getCount();
        // The shape must not change: volume, total area and the area facing +z agree within a
        // relative 1e-9, while the vertex count drops.
        ASSERT_TRUE(mc.reduceFlatAreas(mesh));
        EXPECT_LT(mesh.getVerticeS()->getCount(), vertices);
        EXPECT_NEAR(volume, signedVolume(mesh), 1e-9 * volume);
        EXPECT_NEAR(surface, area(mesh), 1e-9 * surface);
        EXPECT_NEAR(top, area(mesh, true), 1e-9 * surface);
        const SClosed c = checkClosed(mesh);
        EXPECT_TRUE(c.undirectedTwice);
        EXPECT_TRUE(c.directedOnce);
        for (const tPos& p : positions(mesh)) EXPECT_EQ(1u, before.count(p));
        // The classification flags are scratch and must be cleared when the stage ends.
        for (MCVertex* p = mesh.getVerticeS()->getFirst(); p; p = p->getNext())
            EXPECT_EQ(0, p->flags);
    }
}

// A single voxel gives an octahedron in which each vertex meets four triangles that face
// differently, which makes it a corner, so nothing collapses; no two neighbouring faces are
// coplanar, so nothing flips either.
TEST(MCFlatAreaReduction, CornersOnlyMeshIsUnchanged)
{
    tVolume v = makeVolume(3, 3, 3);
    v.set(1, 1, 1, 1);
    MCTriS mesh;
    ASSERT_TRUE(extract(mesh, v));
    std::vector<MCTri*> before;
    mesh.toVector(before);
    std::vector<std::vector<MCVertex*>> corners;
    for (MCTri* t : before) corners.push_back({t->p[0], t->p[1], t->p[2]});
    MCMarchingCubes mc;
    ASSERT_TRUE(mc.reduceFlatAreas(mesh));
    std::vector<MCTri*> after;
    mesh.toVector(after);
    ASSERT_EQ(before, after);
    for (std::size_t i = 0; i < after.size(); ++i)
    {
        EXPECT_EQ(corners[i],
                  (std::vector<MCVertex*>{after[i]->p[0], after[i]->p[1], after[i]->p[2]}));
        // Even when nothing changes, each triangle's cost is left holding its quality.
        EXPECT_DOUBLE_EQ(after[i]->quality(), after[i]->cost);
    }
}

namespace
{
// The reduction as plain whole passes: every vertex, then every triangle again and
// again until a pass flips nothing. The stage must leave exactly this mesh, however
// it finds its work.
constexpr double REF_SAME_DIRECTION = 0.99999;
constexpr double REF_KEEPS_ORIENTATION = 0.9999;
constexpr int REF_CORNER = 2, REF_RIDGE = 4;

// Shape measure of a triangle: an equilateral triangle of side 1 gives max 1, perimeter 3 and area
// about 0.433, so 1.732 × 3 / 5.196 = 1; slender triangles score higher, and a degenerate one
// scores 1e6.
double refQuality(const MCVector3D& a, const MCVector3D& b, const MCVector3D& c)
{
    const double area = 0.5 * (b - a).cross(c - a).length();
    if (area == 0.0) return 1e6;
    const double l0 = (b - a).length(), l1 = (c - b).length(), l2 = (a - c).length();
    return 1.7320508075688772 * std::max(l0, std::max(l1, l2)) * (l0 + l1 + l2) / (12.0 * area);
}

// Gathers the distinct facing directions around v, treating two normals as one when their dot
// product is at least REF_SAME_DIRECTION. One direction sets no flag, two mark a ridge and more
// mark a corner; the scan stops at the third.
void refClassify(MCVertex* v)
{
    std::vector<MCTri*> ring;
    v->collectTriangles(ring);
    if (ring.empty()) return;
    std::vector<MCVector3D> directions{ring[0]->normal()};
    for (MCTri* t : ring)
    {
        bool known = false;
        for (const MCVector3D& d : directions)
            known = known || t->normal().dot(d) >= REF_SAME_DIRECTION;
        if (!known) directions.push_back(t->normal());
        if (directions.size() > 2) break;
    }
    if (directions.size() > 2) v->flags |= REF_CORNER;
    if (directions.size() == 2) v->flags |= REF_RIDGE;
}

// Moves v onto target only if every ring triangle that does not hold target still faces the same
// way afterwards. All triangles are checked before any is changed, so a refusal leaves the mesh as
// it was. Triangles holding target are removed, the others are relinked under their new corner,
// and then v is removed.
bool refCollapse(MCTriS& mesh, MCVertex* v, MCVertex* target, const std::vector<MCTri*>& ring)
{
    for (MCTri* t : ring)
    {
        if (t->contains(target)) continue;
        MCVertex *o1, *o2;
        t->otherVertices(v, o1, o2);
        if (!(unitNormal(v->pos(), o1->pos(), o2->pos())
                  .dot(unitNormal(target->pos(), o1->pos(), o2->pos())) > REF_KEEPS_ORIENTATION))
            return false;
    }
    for (MCTri* t : ring)
    {
        if (t->contains(target))
        {
            mesh.removeTri(t);
            continue;
        }
        t->unlinkFromVertices();
        t->replaceVertex(v, target);
        t->linkToVertices();
    }
    mesh.getVerticeS()->removeVertex(v);
    return true;
}

// Flips t's longest edge (a, b) to r, s, the corners opposite it in t and in its coplanar
// neighbour. The flip is refused if a new triangle would turn over or have an area under 1e-9, if
// it would not strictly lower the worse cost of the pair, or if either new triangle already
// exists.
bool refFlip(MCTriS& mesh, MCTri* t)
{
    const int i = t->longestEdgeIndex();
    MCTri* u = t->neighbour(i);
    if (!u || t->normal().dot(u->normal()) < REF_SAME_DIRECTION) return false;
    MCVertex *a, *b;
    t->edgeVertices(i, a, b);
    MCVertex* r = t->thirdVertex(a, b);
    MCVertex* s = u->thirdVertex(a, b);
    if (!r || !s || r == s) return false;
    const MCVector3D mT = t->normal();
    auto keeps = [&mT](const MCVertex* p, const MCVertex* q, const MCVertex* o)
    {
        const MCVector3D n = (q->pos() - p->pos()).cross(o->pos() - p->pos());
        return unitNormal(p->pos(), q->pos(), o->pos()).dot(mT) >= REF_KEEPS_ORIENTATION &&
               0.5 * n.length() >= 1e-9;
    };
    if (!keeps(r, s, b) || !keeps(s, r, a)) return false;
    const double qT = refQuality(r->pos(), s->pos(), b->pos());
    const double qU = refQuality(s->pos(), r->pos(), a->pos());
    if (!(std::max(qT, qU) < std::max(t->cost, u->cost))) return false;
    if (mesh.findTri(r, s, b) || mesh.findTri(s, r, a)) return false;
    // Unlinking before the corners are rewritten drops each triangle from its old corners' rings;
    // relinking afterwards adds it to the new ones.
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

//! The passes that flipped something.
int referenceReduction(MCTriS& mesh)
{
    MCVerticeS& vs = *mesh.getVerticeS();
    for (MCVertex* v = vs.getFirst(); v; v = v->getNext()) refClassify(v);
    std::vector<MCTri*> ring;
    // The next vertex is taken first because a collapse removes v from the list.
    for (MCVertex* v = vs.getFirst(); v;)
    {
        MCVertex* next = v->getNext();
        if (!(v->flags & REF_CORNER))
        {
            v->collectTriangles(ring);
            for (MCTri* t : ring)
            {
                MCVertex *target, *ignored;
                t->otherVertices(v, target, ignored);
                if (target == v) continue;
                // A ridge vertex may only move onto a ridge or corner vertex, so it stays on a
                // ridge.
                if ((v->flags & REF_RIDGE) && !(target->flags & (REF_RIDGE | REF_CORNER))) continue;
                // After one collapse the ring is stale, so the vertex's remaining choices are
                // dropped.
                if (refCollapse(mesh, v, target, ring)) break;
            }
        }
        v = next;
    }
    // Flips compare against cost, so every triangle first gets its quality.
    for (MCTri* t = mesh.getFirst(); t; t = t->getNext()) t->cost = t->quality();
    int passes = 0;
    // A pass counts only if it flipped something; the loop ends after the first pass that flips
    // nothing.
    for (bool flipped = true; flipped; passes += flipped)
    {
        flipped = false;
        for (MCTri* t = mesh.getFirst(); t; t = t->getNext()) flipped = refFlip(mesh, t) || flipped;
    }
    for (MCVertex* v = vs.getFirst(); v; v = v->getNext()) v->flags = 0;
    return passes;
}
}  // namespace

TEST(MCFlatAreaReduction, LeavesTheMeshOfWholePasses)
{
    // Surfaces with wide flat areas, ridges and noise, in voxels of the scanner's
    // shape, that take many passes.
    const struct
    {
        const char* name;
        tVolume volume;
        int minPasses;
    } cases[] = {{"ball", ball(40), 6},
                 {"noise", randomMask(40, 40, 40, 0.55, 7), 3},
                 {"dense noise", randomMask(40, 40, 40, 0.85, 5), 8}};
    for (const auto& c : cases)
    {
        MCTriS mesh, reference;
        ASSERT_TRUE(extract(mesh, c.volume, 0.48f, 0.48f, 0.375f));
        ASSERT_TRUE(extract(reference, c.volume, 0.48f, 0.48f, 0.375f));
        // Setting state 7 on every triangle lets the test check that the stage leaves triangle
        // state alone.
        for (MCTri* t = mesh.getFirst(); t; t = t->getNext()) t->state = 7;
        for (MCTri* t = reference.getFirst(); t; t = t->getNext()) t->state = 7;
        // minPasses makes sure each case needs several whole passes, so a stage that finds its
        // work in another order is really put to the test.
        EXPECT_GE(referenceReduction(reference), c.minPasses) << c.name;
        MCMarchingCubes mc;
        ASSERT_TRUE(mc.reduceFlatAreas(mesh)) << c.name;
        EXPECT_EQ(meshFingerprint(reference), meshFingerprint(mesh)) << c.name;
        ASSERT_EQ(reference.getCount(), mesh.getCount()) << c.name;
        for (MCTri *t = mesh.getFirst(), *r = reference.getFirst(); t;
             t = t->getNext(), r = r->getNext())
        {
            EXPECT_EQ(r->cost, t->cost) << c.name;
            EXPECT_EQ(7, t->state) << c.name;
        }
    }
}
