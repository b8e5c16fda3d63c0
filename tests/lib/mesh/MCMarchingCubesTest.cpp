#include "MeshTestUtil.h"

#include "mesh/MCTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace mshk;
using namespace mshk::test;

TEST(MCTables, KnownRowsAndCounts)
{
    struct Row
    {
        int cellCase;
        std::vector<int> edges;
    } rows[] = {{1, {0, 3, 4}},
                {24, {3, 2, 7, 11, 8, 4}},
                {90, {1, 0, 5, 3, 2, 7, 11, 8, 4, 9, 10, 6}},
                {254, {0, 4, 3}}};
    for (const Row& r : rows)
    {
        std::vector<int> got;
        for (int i = 0; i < 12 && tables::triTable[r.cellCase][i] >= 0; ++i)
            got.push_back(tables::triTable[r.cellCase][i]);
        EXPECT_EQ(r.edges, got) << r.cellCase;
    }
    int counts[5] = {};
    for (const auto& row : tables::triTable)
    {
        int n = 0;
        while (n < 12 && row[n] >= 0) ++n;
        ++counts[n / 3];
    }
    EXPECT_EQ((std::vector<int>{2, 16, 62, 112, 64}), std::vector<int>(counts, counts + 5));
    for (const auto* table :
         {tables::patchPrevSlice, tables::patchPrevRow, tables::patchPrevColumn})
    {
        int cases = 0, entries = 0;
        for (int c = 0; c < 256; ++c)
        {
            int n = 0;
            while (n < 11 && table[c][n] >= 0) ++n;
            cases += n > 0;
            entries += n;
        }
        EXPECT_EQ(32, cases);
        EXPECT_EQ(220, entries);
    }
}

TEST(MCMarchingCubes, SingleVoxelGivesOutwardOctahedron)
{
    tVolume v = makeVolume(3, 3, 3);
    v.set(1, 1, 1, 1);
    MCTriS mesh;
    ASSERT_TRUE(extract(mesh, v, 1.0f, 2.0f, 0.5f));
    EXPECT_EQ(8, mesh.getCount());
    EXPECT_EQ(6, mesh.getVerticeS()->getCount());
    const MCVector3D centre(1.5, 3.0, 0.75);
    for (MCVertex* p = mesh.getVerticeS()->getFirst(); p; p = p->getNext())
    {
        const MCVector3D d = p->pos() - centre;
        const double off[3] = {std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)};
        const int axes = (off[0] > 0) + (off[1] > 0) + (off[2] > 0);
        EXPECT_EQ(1, axes);
        EXPECT_TRUE(off[0] == 0.5 || off[1] == 1.0 || off[2] == 0.25);
    }
    for (MCTri* t = mesh.getFirst(); t; t = t->getNext())
    {
        const MCVector3D c = (t->p[0]->pos() + t->p[1]->pos() + t->p[2]->pos()) * (1.0 / 3);
        EXPECT_GT(t->normal().dot(c - centre), 0);
    }
    EXPECT_TRUE(checkClosed(mesh).directedOnce);
}

TEST(MCMarchingCubes, FullVolumeIsClosedAlongItsBox)
{
    tVolume v = makeVolume(4, 3, 2);
    v.fill(1);
    MCTriS mesh;
    ASSERT_TRUE(extract(mesh, v));
    const SClosed c = checkClosed(mesh);
    EXPECT_TRUE(c.undirectedTwice);
    EXPECT_TRUE(c.directedOnce);
    EXPECT_GT(signedVolume(mesh), 0);
    for (MCVertex* p = mesh.getVerticeS()->getFirst(); p; p = p->getNext())
    {
        EXPECT_GE(p->x, -0.5);
        EXPECT_LE(p->x, 4.5);
        EXPECT_LE(p->z, 2.5);
    }
}

TEST(MCMarchingCubes, VoxelsTouchingAlongAnEdgeStaySeparate)
{
    tVolume v = makeVolume(4, 4, 3);
    v.set(1, 1, 1, 1);
    v.set(2, 2, 1, 1);
    MCTriS mesh;
    ASSERT_TRUE(extract(mesh, v));
    EXPECT_EQ(16, mesh.getCount());
    EXPECT_EQ(12, mesh.getVerticeS()->getCount());
    EXPECT_TRUE(checkClosed(mesh).undirectedTwice);
}

TEST(MCMarchingCubes, RandomMasksGiveClosedOutwardSurfaces)
{
    unsigned seed = 1;
    for (int size = 5; size <= 8; ++size)
    {
        for (double p : {0.2, 0.5, 0.8})
        {
            tVolume v = randomMask(size, size + 1, size - 1, p, seed++);
            MCTriS mesh;
            ASSERT_TRUE(extract(mesh, v, 0.5f, 0.7f, 1.1f));
            const SClosed c = checkClosed(mesh);
            EXPECT_TRUE(c.undirectedTwice) << size << " " << p;
            EXPECT_TRUE(c.directedOnce) << size << " " << p;
            EXPECT_GT(signedVolume(mesh), 0) << size << " " << p;
        }
    }
}

TEST(MCMarchingCubes, ThresholdsAreSignedAndPacked)
{
    EXPECT_EQ(65537, packThresholds(1, 1));
    EXPECT_EQ(static_cast<std::int32_t>(0x0BB8FE0Cu), packThresholds(-500, 3000));
    struct Case
    {
        int low, high, voxels;
    } cases[] = {{-500, 3000, 2}, {2, 1, 0}, {-1500, 7000, 3}, {3001, 7000, 1}};
    for (const Case& c : cases)
    {
        tVolume v = makeVolume(7, 3, 3);
        v.fill(-1600);
        v.set(1, 1, 1, -500);
        v.set(3, 1, 1, 3000);
        v.set(5, 1, 1, 7000);
        MCTriS mesh;
        MCMarchingCubes mc;
        mc.setVolumeGeometry(7, 3, 3, 1, 1, 1);
        ASSERT_TRUE(mc.generate(mesh, packThresholds(c.low, c.high), v));
        EXPECT_EQ(8 * c.voxels, mesh.getCount()) << c.low << ".." << c.high;
    }
}

namespace
{
std::vector<std::pair<int, int>> g_calls;
bool cancelAtOnce(int done, int total)
{
    g_calls.emplace_back(done, total);
    return false;
}
}  // namespace

TEST(MCMarchingCubes, CancelAtFirstSlice)
{
    tVolume v = randomMask(5, 5, 5, 0.5, 7);
    MCTriS mesh;
    MCMarchingCubes mc;
    mc.setVolumeGeometry(5, 5, 5, 1, 1, 1);
    g_calls.clear();
    mc.setProgressFunc(tvk::mod::CProgress::TProgressFunc(&cancelAtOnce));
    EXPECT_FALSE(mc.generate(mesh, packThresholds(1, 1), v));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 5}}), g_calls);
}
