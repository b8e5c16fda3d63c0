#include "MeshTestUtil.h"

#include "mesh/MCDecimation.h"
#include "mesh/MCSmoothing.h"

#include <gtest/gtest.h>
#include <omp.h>

#include "module/Channel.h"
#include "support/Oracle.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

using namespace mshk;
using namespace mshk::test;

namespace
{
std::vector<std::pair<int, int>> g_calls;
bool record(int done, int total)
{
    g_calls.emplace_back(done, total);
    return true;
}

bool writeFile(const MCTriS& mesh, const std::string& path)
{
    tvk::mod::CMemoryChannel bytes;
    if (!mesh.writeBinarySTL(bytes)) return false;
    const auto& data = bytes.getData();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return bool(out);
}
}  // namespace

TEST(MCRandom, FollowsTheClassicSequence)
{
    MCRandom r;
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int e : expected) EXPECT_EQ(e, r.next());
}

TEST(MCDecimation, TargetAtOrAboveCountChangesNothing)
{
    MCTriS mesh;
    ASSERT_TRUE(extract(mesh, ball(3)));
    const int n = mesh.getCount();
    EXPECT_TRUE(MCDecimation().decimate(mesh, n));
    EXPECT_EQ(n, mesh.getCount());
    EXPECT_EQ(0, mesh.getEdgeS().getCount());
}

TEST(MCDecimation, ClosedMeshStaysClosedBelowTarget)
{
    for (unsigned seed : {1u, 2u})
    {
        MCTriS mesh;
        ASSERT_TRUE(extract(mesh, seed == 1 ? ball(8) : randomMask(8, 8, 8, 0.7, seed)));
        const int n = mesh.getCount();
        const double volume = signedVolume(mesh);
        const int target = n * 20 / 100;
        MCDecimation d;
        g_calls.clear();
        d.setProgressFunc(tvk::mod::CProgress::TProgressFunc(&record));
        ASSERT_TRUE(d.decimate(mesh, target));
        if (seed == 1)
        {
            EXPECT_LT(mesh.getCount(), target);
        }
        EXPECT_LT(mesh.getCount(), n);
        const SClosed c = checkClosed(mesh);
        EXPECT_TRUE(c.undirectedTwice);
        EXPECT_TRUE(c.directedOnce);
        EXPECT_EQ(0, mesh.getEdgeS().getCount());
        if (seed == 1)
        {
            EXPECT_NEAR(volume, signedVolume(mesh), 0.1 * volume);
        }
        for (MCVertex* v = mesh.getVerticeS()->getFirst(); v; v = v->getNext())
            EXPECT_FALSE(v->isUnused());
        for (const auto& call : g_calls) EXPECT_EQ(1000, call.second);
    }
}

TEST(MCDecimation, ClosedTetrahedronGoesWhole)
{
    MCTriS mesh;
    MCVerticeS& vs = *mesh.getVerticeS();
    MCVertex* p[4] = {vs.addVertex(0, 0, 0), vs.addVertex(1, 0, 0), vs.addVertex(0, 1, 0),
                      vs.addVertex(0, 0, 1)};
    mesh.addTri(p[0], p[2], p[1]);
    mesh.addTri(p[0], p[1], p[3]);
    mesh.addTri(p[1], p[2], p[3]);
    mesh.addTri(p[0], p[3], p[2]);
    EXPECT_TRUE(MCDecimation().decimate(mesh, 2));
    EXPECT_EQ(0, mesh.getCount());
    EXPECT_EQ(0, vs.getCount());
}

namespace
{
int g_edgeCount = 0;
bool cancelAfterTheCostPass(int done, int) { return done < g_edgeCount; }

//! Runs a decimation's cost pass alone: a cancel at its last report leaves the
//! edges in the mesh with the cost and state the pass gave them.
void costPass(MCTriS& mesh)
{
    mesh.buildEdges();
    g_edgeCount = mesh.getEdgeS().getCount();
    ASSERT_LT(g_edgeCount, 1000);  // one report per edge
    MCDecimation d;
    d.setProgressFunc(tvk::mod::CProgress::TProgressFunc(&cancelAfterTheCostPass));
    ASSERT_FALSE(d.decimate(mesh, 1));
}
}  // namespace

TEST(MCDecimation, EdgeCosts)
{
    // Triangular bipyramid: the ends of an equator edge share the third
    // equator vertex, so collapsing it would pinch the surface.
    MCTriS mesh;
    MCVerticeS& vs = *mesh.getVerticeS();
    MCVertex* n = vs.addVertex(0, 0, 1);
    MCVertex* s = vs.addVertex(0, 0, -1);
    MCVertex* eq[3] = {vs.addVertex(1, 0, 0), vs.addVertex(-0.5, 0.8, 0),
                       vs.addVertex(-0.5, -0.8, 0)};
    for (int i = 0; i < 3; ++i)
    {
        mesh.addTri(n, eq[i], eq[(i + 1) % 3]);
        mesh.addTri(s, eq[(i + 1) % 3], eq[i]);
    }
    costPass(mesh);
    const MCEdge* e = eq[0]->getEdge(eq[1]);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(MCDecimation::BLOCKED, e->state);
    EXPECT_GE(e->cost, 1e9);

    // Inside a flat grid a collapse sweeps no volume.
    MCTriS flat;
    const std::vector<MCVertex*> v = addGrid(flat, 4, 4, 0);
    costPass(flat);
    const MCEdge* inner = v[6]->getEdge(v[7]);
    ASSERT_NE(nullptr, inner);
    EXPECT_EQ(0.0, inner->cost);
    EXPECT_NE(MCDecimation::BLOCKED, inner->state);

    // Collapsing an octahedron's edge either way lays a face down flat, a turn
    // of 55 degrees: a penalty of at least 1e6, but no blocked topology.
    MCTriS octahedron;
    MCVerticeS& ov = *octahedron.getVerticeS();
    MCVertex* px = ov.addVertex(1, 0, 0);
    MCVertex* nx = ov.addVertex(-1, 0, 0);
    MCVertex* py = ov.addVertex(0, 1, 0);
    MCVertex* ny = ov.addVertex(0, -1, 0);
    MCVertex* pz = ov.addVertex(0, 0, 1);
    MCVertex* nz = ov.addVertex(0, 0, -1);
    MCVertex* ring[4] = {px, py, nx, ny};
    for (int i = 0; i < 4; ++i)
    {
        octahedron.addTri(pz, ring[i], ring[(i + 1) % 4]);
        octahedron.addTri(nz, ring[(i + 1) % 4], ring[i]);
    }
    costPass(octahedron);
    const MCEdge* side = pz->getEdge(px);
    ASSERT_NE(nullptr, side);
    EXPECT_NE(MCDecimation::BLOCKED, side->state);
    EXPECT_GE(side->cost, 1e6);
    EXPECT_LT(side->cost, 1e9);
}

TEST(MCDecimation, RunEndsWhenEveryRemainingEdgeIsBlocked)
{
    // A voxel ring: below a few dozen triangles every collapse would pinch the hole.
    tVolume v = makeVolume(8, 8, 3);
    for (int y = 1; y < 7; ++y)
        for (int x = 1; x < 7; ++x)
            if (x == 1 || x == 6 || y == 1 || y == 6) v.set(x, y, 1, 1);
    MCTriS mesh;
    ASSERT_TRUE(extract(mesh, v));
    ASSERT_TRUE(MCDecimation().decimate(mesh, 1));
    EXPECT_GT(mesh.getCount(), 0);
    const SClosed c = checkClosed(mesh);
    EXPECT_TRUE(c.undirectedTwice);
    EXPECT_TRUE(c.directedOnce);
    // Genus 1 survives: V - E + F = 0.
    const int f = mesh.getCount();
    EXPECT_EQ(0, mesh.getVerticeS()->getCount() - 3 * f / 2 + f);
}

TEST(MCDecimation, ResultDoesNotDependOnThreads)
{
    std::vector<std::vector<double>> results;
    const int threads = omp_get_max_threads();
    for (int t : {1, 4})
    {
        omp_set_num_threads(t);
        MCTriS mesh;
        ASSERT_TRUE(extract(mesh, randomMask(30, 30, 14, 0.55, 77)));
        ASSERT_TRUE(MCDecimation().decimate(mesh, mesh.getCount() / 5));
        std::vector<double> coords;
        for (MCTri* tri = mesh.getFirst(); tri; tri = tri->getNext())
            for (MCVertex* p : tri->p) coords.insert(coords.end(), {p->x, p->y, p->z});
        results.push_back(coords);
    }
    omp_set_num_threads(threads);
    EXPECT_EQ(results[0], results[1]);
}

TEST(MCDecimation, KeepsTheSurfaceAsCloseAsAnEstablishedDecimator)
{
    // VTK's quadric decimation of the same smoothed surface to the same
    // triangle count is the yardstick: distance from the original surface and
    // volume change may be at most a little worse than the peer's.
    MCTriS mesh;
    ASSERT_TRUE(extract(mesh, ball(12), 0.5f, 0.6f, 0.7f));
    ASSERT_TRUE(MCSmoothing().smooth(mesh, 10, 0.6073, 0.1));
    std::set<std::tuple<double, double, double>> before;
    for (const MCVertex* v = mesh.getVerticeS()->getFirst(); v; v = v->getNext())
        before.emplace(v->x, v->y, v->z);
    const std::string dir = ::testing::TempDir();
    const std::string original = dir + "/decimation-original.stl";
    const std::string decimated = dir + "/decimation-ours.stl";
    ASSERT_TRUE(writeFile(mesh, original));
    ASSERT_TRUE(MCDecimation().decimate(mesh, mesh.getCount() / 5));
    ASSERT_TRUE(writeFile(mesh, decimated));
    // A collapse keeps one end: every vertex left is one of the original ones.
    for (const MCVertex* v = mesh.getVerticeS()->getFirst(); v; v = v->getNext())
        EXPECT_EQ(1u, before.count({v->x, v->y, v->z}));

    const std::string text = ostrada::test::runScript("tests/lib/mesh/decimation_peer.py",
                                                      "'" + original + "' '" + decimated + "'");
    std::istringstream report(text);
    std::map<std::string, std::array<double, 4>> rows;
    std::string name;
    std::array<double, 4> row{};
    while (report >> name >> row[0] >> row[1] >> row[2] >> row[3]) rows[name] = row;
    ASSERT_EQ(2u, rows.size()) << "python3-vtk9 is needed";
    const auto& ours = rows["ours"];
    const auto& peer = rows["vtk"];
    EXPECT_NEAR(peer[0], ours[0], 0.02 * peer[0]) << text;
    // Seen: volume change 0.42 % against 0.16 %, distances 1.4 and 1.6 times the peer's.
    EXPECT_LE(ours[1], 3 * peer[1] + 0.002) << text;  // volume change
    EXPECT_LE(ours[2], 2 * peer[2] + 0.002) << text;  // mean distance, millimetres
    EXPECT_LE(ours[3], 2 * peer[3] + 0.01) << text;   // largest distance
    std::remove(original.c_str());
    std::remove(decimated.c_str());
}

TEST(MCDecimation, ResultsArePinned)
{
    // Exact results of runs, so that work on the speed of the decimation
    // cannot change what it produces: a rough random surface (many equal
    // costs), a smoothed ball (every cost differs), a run that ends blocked,
    // and the ball again with its triangles linked into their vertices'
    // rings in reverse list order, as edits leave rings, which the
    // decimation reads in their own order. The large meshes take the paths
    // that share the copying and the edge building among threads; their
    // prints come from the single-threaded building.
    struct SCase
    {
        const char* name;
        tVolume volume;
        int smoothing;
        int percent;
        bool relinked;
        std::uint64_t fingerprint;
    } cases[] = {
        {"random", randomMask(30, 30, 14, 0.55, 77), 0, 20, false, 0x651a0d06a54b6019ull},
        {"smooth ball", ball(12), 10, 20, false, 0x9e5be8a5daf843eaull},
        {"deep", randomMask(16, 16, 10, 0.6, 5), 10, 1, false, 0xd92c7a173c8adbc2ull},
        {"relinked ball", ball(12), 10, 20, true, 0xe7477027caf6ff08ull},
        {"large ball", ball(40), 10, 20, false, 0xa34044363d42d45cull},
        {"large relinked random", randomMask(48, 48, 24, 0.55, 13), 0, 20, true,
         0x333f456ec3254307ull},
    };
    for (SCase& c : cases)
    {
        MCTriS mesh;
        ASSERT_TRUE(extract(mesh, c.volume, 0.5f, 0.6f, 0.7f));
        if (c.smoothing)
        {
            ASSERT_TRUE(MCSmoothing().smooth(mesh, c.smoothing, 0.6073, 0.1));
        }
        if (c.relinked)
        {
            std::vector<MCTri*> tris;
            mesh.toVector(tris);
            for (MCTri* t : tris) t->unlinkFromVertices();
            for (auto t = tris.rbegin(); t != tris.rend(); ++t) (*t)->linkToVertices();
        }
        ASSERT_TRUE(MCDecimation().decimate(mesh, mesh.getCount() * c.percent / 100));
        EXPECT_EQ(c.fingerprint, meshFingerprint(mesh)) << c.name;
    }
}

namespace
{
int g_progressCalls = 0;
int g_cancelAtCall = 0;
bool cancelAt(int, int) { return ++g_progressCalls != g_cancelAtCall; }

//! A cancelled run's mesh: closed, its edges exactly those of the triangles, each
//! once (with a cost choice when the cost pass was through), and every ring holding
//! exactly what touches its vertex.
void expectConsistentWithEdges(const MCTriS& mesh, bool costed)
{
    const SClosed c = checkClosed(mesh);
    EXPECT_TRUE(c.undirectedTwice);
    EXPECT_TRUE(c.directedOnce);
    std::map<std::pair<const MCVertex*, const MCVertex*>, int> fromTris, fromEdges;
    auto key = [](const MCVertex* u, const MCVertex* w)
    { return u < w ? std::make_pair(u, w) : std::make_pair(w, u); };
    std::map<const MCVertex*, std::set<const MCTri*>> trisAt;
    std::map<const MCVertex*, std::set<const MCEdge*>> edgesAt;
    for (MCTri* t = mesh.getFirst(); t; t = t->getNext())
        for (int i = 0; i < 3; ++i)
        {
            fromTris[key(t->p[i], t->p[(i + 1) % 3])] = 1;
            trisAt[t->p[i]].insert(t);
        }
    for (const MCEdge* e = mesh.getEdgeS().getFirst(); e; e = e->getNext())
    {
        ++fromEdges[key(e->a, e->b)];
        edgesAt[e->a].insert(e);
        edgesAt[e->b].insert(e);
        if (costed)
        {
            EXPECT_TRUE(e->state == 0 || e->state == 1 || e->state == 100);
        }
    }
    EXPECT_EQ(fromTris, fromEdges);
    std::vector<MCTri*> tris;
    std::vector<MCEdge*> edges;
    int vertices = 0;
    for (MCVertex* v = mesh.getVerticeS()->getFirst(); v; v = v->getNext(), ++vertices)
    {
        v->collectTriangles(tris);
        v->collectEdges(edges);
        EXPECT_EQ(trisAt[v], std::set<const MCTri*>(tris.begin(), tris.end()));
        EXPECT_EQ(tris.size(), trisAt[v].size());
        EXPECT_EQ(edgesAt[v], std::set<const MCEdge*>(edges.begin(), edges.end()));
        EXPECT_EQ(edges.size(), edgesAt[v].size());
    }
    EXPECT_EQ(vertices, static_cast<int>(trisAt.size()));
}

//! The edges in list order (ends by vertex number, cost, state) and each vertex's
//! edge ring in ring order.
std::vector<double> edgesImage(MCTriS& mesh)
{
    mesh.getVerticeS()->numberVertices();
    std::map<const MCEdge*, int> number;
    std::vector<double> image;
    for (const MCEdge* e = mesh.getEdgeS().getFirst(); e; e = e->getNext())
    {
        number.emplace(e, int(number.size()));
        image.insert(image.end(),
                     {double(e->a->index), double(e->b->index), e->cost, double(e->state)});
    }
    std::vector<MCEdge*> ring;
    for (MCVertex* v = mesh.getVerticeS()->getFirst(); v; v = v->getNext())
    {
        v->collectEdges(ring);
        for (const MCEdge* e : ring) image.push_back(number.at(e));
        image.push_back(-1);
    }
    return image;
}
}  // namespace

TEST(MCDecimation, CancelLeavesAConsistentMeshWithItsEdges)
{
    // Cancelled in the cost pass (third report) and in the collapse loop
    // (the cost pass of this mesh reports fewer than 1000 times).
    for (int cancelCall : {3, 1010})
    {
        MCTriS mesh;
        ASSERT_TRUE(extract(mesh, ball(6)));
        const int n = mesh.getCount();
        MCDecimation d;
        g_progressCalls = 0;
        g_cancelAtCall = cancelCall;
        d.setProgressFunc(tvk::mod::CProgress::TProgressFunc(&cancelAt));
        EXPECT_FALSE(d.decimate(mesh, n / 5));
        EXPECT_EQ(cancelCall, g_progressCalls);
        if (cancelCall > 1000)
        {
            EXPECT_LT(mesh.getCount(), n);
        }
        else
        {
            EXPECT_EQ(n, mesh.getCount());
        }
        expectConsistentWithEdges(mesh, cancelCall > 1000);
        // And exactly what a cancelled run has always left.
        EXPECT_EQ(cancelCall > 1000 ? 0x56d3d9689b589076ull : 0xbaf63eb1ce6d7331ull,
                  meshFingerprint(mesh));
    }
}

namespace
{
// Cancels at the given report of the cost pass (phase 0) or of the collapses (phase 1).
int g_phase = 0, g_lastDone = 0, g_cancelPhase = 0, g_cancelDone = 0;
bool cancelInPhase(int done, int)
{
    if (done < g_lastDone) ++g_phase;
    g_lastDone = done;
    return g_phase != g_cancelPhase || done != g_cancelDone;
}
}  // namespace

TEST(MCDecimation, CancelOnAllThreadsLeavesWhatOneThreadLeaves)
{
    // A mesh large enough for the set-up and the write-back on all threads.
    const tVolume volume = randomMask(30, 30, 14, 0.55, 77);
    const int threads = omp_get_max_threads();
    for (int phase : {0, 1})
    {
        std::vector<std::uint64_t> prints;
        std::vector<std::vector<double>> edges;
        for (int t : {1, 4})
        {
            omp_set_num_threads(t);
            MCTriS mesh;
            ASSERT_TRUE(extract(mesh, volume));
            ASSERT_GT(mesh.getCount(), 20000);
            MCDecimation d;
            g_phase = g_lastDone = 0;
            g_cancelPhase = phase;
            g_cancelDone = 300;
            d.setProgressFunc(tvk::mod::CProgress::TProgressFunc(&cancelInPhase));
            EXPECT_FALSE(d.decimate(mesh, mesh.getCount() / 5)) << "phase " << phase;
            expectConsistentWithEdges(mesh, phase == 1);
            prints.push_back(meshFingerprint(mesh));
            edges.push_back(edgesImage(mesh));
        }
        EXPECT_EQ(prints[0], prints[1]) << "phase " << phase;
        EXPECT_EQ(edges[0], edges[1]) << "phase " << phase;
    }
    omp_set_num_threads(threads);
}
