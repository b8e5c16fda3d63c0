/*
 * Tests MCSmallAreasReduction's removal of connected components. removeSmall drops components
 * below a triangle limit, and keepLargest keeps only the biggest. addComponents lays out
 * components of known triangle counts apart from one another. The tests cover the limit boundary,
 * ties, lone triangles, an empty mesh, and parts touching at a single vertex.
 */
#include "MeshTestUtil.h"

#include "mesh/MCSmallAreasReduction.h"

#include <gtest/gtest.h>

using namespace mshk;
using namespace mshk::test;

namespace
{
// Components of the given triangle counts (even counts as grids, odd ones with
// one more triangle hung on a border edge), side by side.
void addComponents(MCTriS& mesh, std::initializer_list<int> sizes)
{
    double x = 0;
    for (int n : sizes)
    {
        // An odd n gives n / 2 quads and one extra triangle, so 5 gives two quads plus one.
        const int quads = n / 2;
        const std::vector<MCVertex*> v = addGrid(mesh, quads, 1, 0, x);
        if (n % 2) mesh.addTri(v[1], v[0], mesh.getVerticeS()->addVertex(x + 0.5, -1, 0));
        // Each component starts quads + 5 further along x, so components never touch. For example,
        // 30 triangles give 15 quads, and the next component starts 20 units on.
        x += quads + 5;
    }
    mesh.getVerticeS()->removeUnused();
}
}  // namespace

TEST(MCSmallAreasReduction, RemoveSmallKeepsComponentsAboveTheLimit)
{
    struct Case
    {
        std::initializer_list<int> sizes;
        int kept;
    } cases[] = {{{600, 400}, 600}, {{500, 501}, 501}, {{400, 10, 2}, 0}};
    for (const Case& c : cases)
    {
        MCTriS mesh;
        addComponents(mesh, c.sizes);
        EXPECT_TRUE(MCSmallAreasReduction().removeSmall(mesh, 500));
        EXPECT_EQ(c.kept, mesh.getCount());
        for (MCVertex* v = mesh.getVerticeS()->getFirst(); v; v = v->getNext())
            EXPECT_FALSE(v->isUnused());
    }
}

TEST(MCSmallAreasReduction, KeepLargestTakesTheFirstOfEquals)
{
    MCTriS mesh;
    addComponents(mesh, {20, 30, 30});
    MCTri* firstOfSecond = mesh.getFirst();
    // Skips the first component's 20 triangles to reach the first triangle of the first
    // 30-triangle component, which must be the one kept.
    for (int i = 0; i < 20; ++i) firstOfSecond = firstOfSecond->getNext();
    EXPECT_TRUE(MCSmallAreasReduction().keepLargest(mesh));
    EXPECT_EQ(30, mesh.getCount());
    EXPECT_EQ(firstOfSecond, mesh.getFirst());
}

TEST(MCSmallAreasReduction, SeparateSingleTrianglesAreAllKept)
{
    MCTriS mesh;
    MCVerticeS& vs = *mesh.getVerticeS();
    for (int i = 0; i < 3; ++i)
        mesh.addTri(vs.addVertex(3 * i, 0, 0), vs.addVertex(3 * i + 1, 0, 0),
                    vs.addVertex(3 * i, 1, 0));
    // All three components have one triangle, and keepLargest keeps all of them.
    EXPECT_TRUE(MCSmallAreasReduction().keepLargest(mesh));
    EXPECT_EQ(3, mesh.getCount());
    MCTriS empty;
    EXPECT_TRUE(MCSmallAreasReduction().keepLargest(empty));
    EXPECT_TRUE(MCSmallAreasReduction().removeSmall(empty, 500));
    EXPECT_EQ(0, empty.getCount());
}

TEST(MCSmallAreasReduction, PartsJoinedAtOneVertexAreTwoComponents)
{
    MCTriS mesh;
    MCVerticeS& vs = *mesh.getVerticeS();
    MCVertex* shared = vs.addVertex(0, 0, 0);
    mesh.addTri(shared, vs.addVertex(1, 0, 0), vs.addVertex(1, 1, 0));
    MCVertex* c = vs.addVertex(-1, 0, 0);
    MCVertex* d = vs.addVertex(-1, -1, 0);
    mesh.addTri(shared, c, d);
    // This triangle shares edge c-d with the second one, while the first meets them only at
    // shared. The first is the smaller part and is removed, leaving 2 triangles on 4 vertices.
    mesh.addTri(c, vs.addVertex(-2, -1, 0), d);
    EXPECT_TRUE(MCSmallAreasReduction().keepLargest(mesh));
    EXPECT_EQ(2, mesh.getCount());
    EXPECT_EQ(4, mesh.getVerticeS()->getCount());
}
