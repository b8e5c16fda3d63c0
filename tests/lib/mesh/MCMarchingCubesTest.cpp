/*
 * Tests surface extraction from voxel volumes. It checks the case tables against known rows and
 * counts, and the shape, orientation and closure of surfaces from single voxels, filled blocks and
 * random masks. It also covers signed packed thresholds and cancellation at the first progress
 * report. Finally, extracting on several threads, or into a mesh that joins vertices by position,
 * must give exactly the one-thread mesh, down to the order of vertices, triangles and rings.
 */
#include "MeshTestUtil.h"

#include "mesh/MCTables.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

using namespace mshk;
using namespace mshk::test;

// Each row lists cut edges three per triangle and ends at its first negative entry or after 12
// entries.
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
        // Rows are tallied by triangle count: 2 cases give none, 16 give one, 62 two, 112 three
        // and 64 four, 256 in all.
        ++counts[n / 3];
    }
    EXPECT_EQ((std::vector<int>{2, 16, 62, 112, 64}), std::vector<int>(counts, counts + 5));
    // Each of the three patch tables has entries for 32 of the 256 cases, 220 entries in all; a
    // row ends at its first negative entry or after 11 entries.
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

// Spacings of 1, 2 and 0.5 put the voxel's centre at (1.5, 3.0, 0.75); each of the six vertices
// lies half a spacing from the centre along exactly one axis, and every triangle's normal points
// away from it.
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

// Voxels that fill the whole volume still give a closed surface with positive volume, closed along
// the volume's box.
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

// Two voxels that meet only along an edge give two separate octahedra, 2 × 8 triangles and 2 × 6
// vertices, not one joined surface.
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
    // packThresholds(1, 1) gives 65537, which is 1 × 65536 + 1.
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
std::vector<std::pair<int, int>> g_marchingCalls;
// Records each report and cancels at the first one.
bool cancelMarchingAtOnce(int done, int total)
{
    g_marchingCalls.emplace_back(done, total);
    return false;
}
}  // namespace

TEST(MCMarchingCubes, CancelAtFirstSlice)
{
    tVolume v = randomMask(5, 5, 5, 0.5, 7);
    MCTriS mesh;
    MCMarchingCubes mc;
    mc.setVolumeGeometry(5, 5, 5, 1, 1, 1);
    g_marchingCalls.clear();
    mc.setProgressFunc(tvk::mod::CProgress::TProgressFunc(&cancelMarchingAtOnce));
    EXPECT_FALSE(mc.generate(mesh, packThresholds(1, 1), v));
    // The first report is slice 1 of 5, and the cancelled run leaves neither triangles nor
    // vertices.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 5}}), g_marchingCalls);
    EXPECT_EQ(0, mesh.getCount());
    EXPECT_EQ(0, mesh.getVerticeS()->getCount());
}

namespace
{
// Everything the later stages see of a mesh: the vertices' positions in list
// order, the triangles' vertex numbers in list order and each vertex's
// triangle ring in ring order.
struct SMeshImage
{
    std::vector<double> positions;
    std::vector<int> triangles;
    std::vector<int> rings;
    bool operator==(const SMeshImage& o) const
    {
        return positions == o.positions && triangles == o.triangles && rings == o.rings;
    }
};

// Numbers vertices and triangles by their list position, so that meshes built separately compare
// by structure and order; -1 ends each vertex's ring.
SMeshImage imageOf(const MCTriS& mesh)
{
    SMeshImage image;
    std::map<const MCVertex*, int> vertexNumber;
    std::map<const MCTri*, int> triNumber;
    for (const MCVertex* v = mesh.getVerticeS()->getFirst(); v; v = v->getNext())
    {
        vertexNumber.emplace(v, int(vertexNumber.size()));
        image.positions.insert(image.positions.end(), {v->x, v->y, v->z});
    }
    for (const MCTri* t = mesh.getFirst(); t; t = t->getNext())
    {
        triNumber.emplace(t, int(triNumber.size()));
        for (const MCVertex* p : t->p) image.triangles.push_back(vertexNumber.at(p));
    }
    std::vector<MCTri*> ring;
    for (const MCVertex* v = mesh.getVerticeS()->getFirst(); v; v = v->getNext())
    {
        v->collectTriangles(ring);
        for (const MCTri* t : ring) image.rings.push_back(triNumber.at(t));
        image.rings.push_back(-1);
    }
    return image;
}

// Blobs of bone with thin plates and noise: surface on many slices, triangles
// lying in the planes between slices, and slabs of a single slice.
tVolume blobVolume(int x, int y, int z, unsigned seed)
{
    tVolume v = makeVolume(x, y, z);
    // The fixed seed makes the volume repeat exactly, so every thread count sees the same voxels.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    for (int k = 0; k < z; ++k)
        for (int j = 0; j < y; ++j)
            for (int i = 0; i < x; ++i)
            {
                const double a =
                    std::sin(i * 0.31) + std::cos(j * 0.23) + std::sin(k * 0.47 + i * 0.05);
                // A plate pattern on every seventh slice gives slabs one slice thick.
                const bool plate = k % 7 == 3 && (i + j) % 5 < 3;
                v.set(i, j, k, (a > 0.9 || plate || u(rng) < 0.03) ? 1 : 0);
            }
    return v;
}
}  // namespace

// The slabs run on several threads must give the mesh of one pass over the
// slices, to the order of the vertices, the triangles and the rings.
TEST(MCMarchingCubes, ThreadCountDoesNotChangeTheMesh)
{
    struct SCase
    {
        int x, y, z;
    } cases[] = {{64, 48, 40}, {160, 150, 6}, {40, 37, 90}};
    const int before = omp_get_max_threads();
    for (const SCase& c : cases)
    {
        const tVolume v = blobVolume(c.x, c.y, c.z, unsigned(c.x + c.z));
        // The one-thread mesh is the reference; the thread count found at the start is restored at
        // the end.
        omp_set_num_threads(1);
        MCTriS one;
        ASSERT_TRUE(extract(one, v, 0.5f, 0.5f, 0.25f));
        const SMeshImage expected = imageOf(one);
        ASSERT_GT(one.getCount(), 1000);
        EXPECT_TRUE(checkClosed(one).directedOnce);
        for (int threads : {2, 3, 8})
        {
            omp_set_num_threads(threads);
            MCTriS many;
            ASSERT_TRUE(extract(many, v, 0.5f, 0.5f, 0.25f));
            EXPECT_TRUE(imageOf(many) == expected)
                << c.x << "x" << c.y << "x" << c.z << ", " << threads << " threads";
        }
    }
    omp_set_num_threads(before);
}

// A mesh that joins vertices by position takes the surface through its look-up:
// extracting the same surface again adds nothing.
TEST(MCMarchingCubes, MergingMeshJoinsRepeatedSurface)
{
    const tVolume v = blobVolume(50, 40, 30, 5);
    MCTriS mesh;
    // With merging on, a vertex at a position already present is joined to it instead of being
    // added.
    mesh.getVerticeS()->setMerging(true);
    ASSERT_TRUE(extract(mesh, v));
    const SMeshImage first = imageOf(mesh);
    MCTriS plain;
    ASSERT_TRUE(extract(plain, v));
    // The first extraction into the merging mesh equals a plain extraction; the second adds
    // nothing and changes no order.
    EXPECT_TRUE(imageOf(plain) == first);
    ASSERT_TRUE(extract(mesh, v));
    EXPECT_TRUE(imageOf(mesh) == first);
}
