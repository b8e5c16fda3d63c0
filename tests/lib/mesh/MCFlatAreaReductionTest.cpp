#include "MeshTestUtil.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

using namespace mshk;
using namespace mshk::test;

namespace
{
using tPos = std::tuple<double, double, double>;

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
        ASSERT_TRUE(mc.reduceFlatAreas(mesh));
        EXPECT_LT(mesh.getVerticeS()->getCount(), vertices);
        EXPECT_NEAR(volume, signedVolume(mesh), 1e-9 * volume);
        EXPECT_NEAR(surface, area(mesh), 1e-9 * surface);
        EXPECT_NEAR(top, area(mesh, true), 1e-9 * surface);
        const SClosed c = checkClosed(mesh);
        EXPECT_TRUE(c.undirectedTwice);
        EXPECT_TRUE(c.directedOnce);
        for (const tPos& p : positions(mesh)) EXPECT_EQ(1u, before.count(p));
        for (MCVertex* p = mesh.getVerticeS()->getFirst(); p; p = p->getNext())
            EXPECT_EQ(0, p->flags);
    }
}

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
        EXPECT_DOUBLE_EQ(after[i]->quality(), after[i]->cost);
    }
}
