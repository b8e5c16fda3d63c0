/*
 * Tests for the MCTriS mesh containers. Adding a triangle whose corners are a rotation or reversal
 * of an existing one returns that triangle. MCVerticeS built with merging joins points that
 * quantise alike, and keeps finding them after many removals. Removing triangles leaves vertices
 * until removeUnused, and vertex rings list the newest triangle first. buildEdges makes one edge
 * object shared by both ends, the cost queue keeps ties in insertion order, and MCTri has length,
 * quality and normal helpers.
 */
#include "mesh/MCTriS.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace mshk;

namespace
{
// Counts the triangles in a vertex's ring through collectTriangles; the tests use it to see a ring
// empty out while the vertex itself stays in the list.
int ringSize(const MCVertex* v)
{
    std::vector<MCTri*> ring;
    v->collectTriangles(ring);
    return static_cast<int>(ring.size());
}
}  // namespace

TEST(MCTriS, MirrorImageIsTheSameTriangle)
{
    MCTriS mesh;
    MCVerticeS& vs = *mesh.getVerticeS();
    MCVertex* a = vs.addVertex(0, 0, 0);
    MCVertex* b = vs.addVertex(1, 0, 0);
    MCVertex* c = vs.addVertex(0, 1, 0);
    MCTri* first = mesh.addTri(a, b, c);
    // c, b, a is the reverse of a, b, c, and b, c, a is a rotation; both must give back the stored
    // triangle, which keeps the corner order it was first added with.
    EXPECT_EQ(first, mesh.addTri(c, b, a));
    EXPECT_EQ(1, mesh.getCount());
    EXPECT_EQ(first, mesh.findTri(b, c, a));
    EXPECT_EQ(a, first->p[0]);
    EXPECT_EQ(c, first->p[2]);
}

TEST(MCTriS, MergingJoinsOnlyPointsThatQuantiseAlike)
{
    struct Case
    {
        bool merging;
        double z2;
        int vertices;
    } cases[] = {{true, 0.0, 1}, {false, 0.0, 2}, {true, 4e-10, 1}, {true, 6e-10, 2}};
    for (const Case& c : cases)
    {
        MCVerticeS vs(c.merging);
        MCVertex* a = vs.addVertex(0, 0, 0);
        MCVertex* b = vs.addVertex(0, 0, c.z2);
        EXPECT_EQ(c.vertices, vs.getCount()) << c.z2;
        EXPECT_EQ(c.vertices == 1, a == b);
    }
    MCVerticeS vs(true);
    EXPECT_EQ(vs.addVertex(1, 2, 3), vs.addVertex(1, 2, 3));
}

TEST(MCTriS, RemoveTriKeepsVerticesUntilRemoveUnused)
{
    MCTriS mesh;
    MCVerticeS& vs = *mesh.getVerticeS();
    MCVertex* a = vs.addVertex(0, 0, 0);
    MCVertex* b = vs.addVertex(1, 0, 0);
    MCVertex* c = vs.addVertex(0, 1, 0);
    MCVertex* d = vs.addVertex(1, 1, 0);
    MCTri* t1 = mesh.addTri(a, b, c);
    MCTri* t2 = mesh.addTri(c, b, d);
    // t1 = (a, b, c) and t2 = (c, b, d) share b–c, which runs from t1's p[1] to p[2], so it is
    // t1's edge 1; edge 0 (a–b) borders nothing.
    EXPECT_EQ(t2, t1->neighbour(1));
    EXPECT_EQ(nullptr, t1->neighbour(0));
    mesh.removeTri(t2);
    // removeTri keeps all four vertices: b keeps only t1 in its ring and d is left with none.
    EXPECT_EQ(4, vs.getCount());
    EXPECT_EQ(1, ringSize(b));
    EXPECT_EQ(0, ringSize(d));
    // Only d has an empty ring, so removeUnused takes the count from 4 to 3.
    vs.removeUnused();
    EXPECT_EQ(3, vs.getCount());
    // Clearing the mesh drops every triangle and empties the rings but leaves the vertices in
    // place.
    mesh.clear();
    EXPECT_EQ(0, mesh.getCount());
    EXPECT_EQ(3, vs.getCount());
    EXPECT_EQ(0, ringSize(a));
    vs.clear();
    EXPECT_EQ(0, vs.getCount());
}

TEST(MCTriS, RingsAreMostRecentFirstAndEdgesFoundBothWays)
{
    MCTriS mesh;
    MCVerticeS& vs = *mesh.getVerticeS();
    MCVertex* o = vs.addVertex(0, 0, 0);
    std::vector<MCVertex*> rim;
    for (int i = 0; i < 4; ++i)
        rim.push_back(vs.addVertex(i == 0 || i == 3 ? 1 : -1, i < 2 ? 1 : -1, 0));
    std::vector<MCTri*> made;
    for (int i = 0; i < 4; ++i) made.push_back(mesh.addTri(o, rim[i], rim[(i + 1) % 4]));
    std::vector<MCTri*> ring;
    o->collectTriangles(ring);
    ASSERT_EQ(4u, ring.size());
    // The ring is newest first, so made[3] comes first and made[0] last.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(made[3 - i], ring[i]);
    // rim[0] lies in made[0] (o, rim0, rim1) and made[3] (o, rim3, rim0), so two triangles hold it
    // and two do not; each call refills the vector.
    o->collectTrianglesWith(ring, rim[0]);
    EXPECT_EQ(2u, ring.size());
    o->collectTrianglesWithout(ring, rim[0]);
    EXPECT_EQ(2u, ring.size());

    mesh.buildEdges();
    // Four spokes from o plus four rim sides give 8 edges; the diagonal rim0–rim2 is in no
    // triangle, so it has no edge.
    EXPECT_EQ(8, mesh.getEdgeS().getCount());
    EXPECT_EQ(o->getEdge(rim[2]), rim[2]->getEdge(o));
    EXPECT_NE(nullptr, o->getEdge(rim[2]));
    EXPECT_EQ(nullptr, rim[0]->getEdge(rim[2]));
    MCEdge* e = o->getEdge(rim[1]);
    // Removing an edge takes it out of the lists at both of its ends.
    mesh.getEdgeS().removeEdge(e);
    EXPECT_EQ(nullptr, rim[1]->getEdge(o));
    std::vector<MCEdge*> edges;
    o->collectEdges(edges);
    EXPECT_EQ(3u, edges.size());
    mesh.getEdgeS().clear();
    EXPECT_EQ(nullptr, o->getEdgeHead());
}

TEST(MCTriS, QueueKeepsInsertionOrderAmongEqualKeys)
{
    MCTriS mesh;
    MCVerticeS& vs = *mesh.getVerticeS();
    MCVertex* v[3];
    for (int i = 0; i < 3; ++i) v[i] = vs.addVertex(i, 0, 0);
    vs.queueRemove(1.0, v[0]);  // empty queue: nothing
    vs.queueInsert(2.0, v[0]);
    vs.queueInsert(1.0, v[1]);
    vs.queueInsert(2.0, v[2]);
    // The queue is ordered by key, and the two entries at 2.0 stay in insertion order: v1 (1.0),
    // v0, v2.
    auto it = vs.getQueue().begin();
    EXPECT_EQ(v[1], (it++)->second);
    EXPECT_EQ(v[0], (it++)->second);
    EXPECT_EQ(v[2], it->second);
    // A removal must name the key the vertex was queued under; the wrong key throws rather than
    // being ignored.
    EXPECT_THROW(vs.queueRemove(1.0, v[0]), std::logic_error);
    vs.queueRemove(2.0, v[0]);
    EXPECT_EQ(2u, vs.getQueue().size());
    v[0]->cost = 5;
    // rebuildQueue takes the vertices' current cost, so v0 with cost 5 moves to the end.
    vs.rebuildQueue();
    EXPECT_EQ(v[0], vs.getQueue().rbegin()->second);
}

TEST(MCTriS, RemoveVertexMissingFromHashMapThrows)
{
    MCVerticeS merged(true);
    merged.addVertex(0, 0, 0);
    MCVerticeS plain;
    MCVertex* stray = plain.addVertex(1, 1, 1);
    // A hash set by hand makes the merged set's hash-map lookup fail; the throw leaves the other
    // set untouched.
    stray->hash = 12345;
    EXPECT_THROW(merged.removeVertex(stray), std::logic_error);
    EXPECT_EQ(1, plain.getCount());
}

TEST(MCTri, LongestEdgeAndGeometry)
{
    MCVerticeS vs;
    // All three sides are √2: quality is 1, the normal is (1,1,1)/√3, and the test expects index 2
    // when every length ties.
    MCTri equi(vs.addVertex(1, 0, 0), vs.addVertex(0, 1, 0), vs.addVertex(0, 0, 1));
    EXPECT_EQ(2, equi.longestEdgeIndex());
    EXPECT_NEAR(1.0, equi.quality(), 1e-12);
    EXPECT_NEAR(1.0 / std::sqrt(3.0), equi.normal().z, 1e-12);
    // l0 = l1 > l2
    MCTri iso(vs.addVertex(0, 0, 0), vs.addVertex(2, 1, 0), vs.addVertex(0, 2, 0));
    // l0 = l1 = √5 and l2 = 2; the tie between edges 0 and 1 goes to 1.
    EXPECT_EQ(1, iso.longestEdgeIndex());
    MCVertex* a = vs.addVertex(0, 0, 0);
    MCTri flat(a, vs.addVertex(1, 0, 0), vs.addVertex(2, 0, 0));
    // Three points on a line give the quality cap of 1e6 and a zero-length normal.
    EXPECT_EQ(1e6, flat.quality());
    EXPECT_EQ(0.0, flat.normal().length());
    EXPECT_EQ(nullptr, flat.thirdVertex(a, a->getNext()->getNext()->getNext()));
}

TEST(MCVerticeS, IdentityLookUpSurvivesManyRemovals)
{
    MCVerticeS vs(true);
    std::vector<MCVertex*> made;
    // z = i * 0.25 makes all 6000 points distinct; removing every third leaves 4000.
    for (int i = 0; i < 6000; ++i) made.push_back(vs.addVertex(i % 37, (i * 7) % 101, i * 0.25));
    for (int i = 0; i < 6000; i += 3) vs.removeVertex(made[i]);
    EXPECT_EQ(4000, vs.getCount());
    for (int i = 0; i < 6000; ++i)
    {
        // Survivors come back as the same pointer; the 2000 removed points are added anew,
        // bringing the count back to 6000.
        MCVertex* again = vs.addVertex(i % 37, (i * 7) % 101, i * 0.25);
        if (i % 3 != 0)
        {
            EXPECT_EQ(made[i], again) << i;
        }
    }
    EXPECT_EQ(6000, vs.getCount());
    vs.clear();
    EXPECT_EQ(0, vs.getCount());
    // After clear the merge lookup still works on fresh vertices.
    EXPECT_EQ(vs.addVertex(1, 1, 1), vs.addVertex(1, 1, 1));
}
