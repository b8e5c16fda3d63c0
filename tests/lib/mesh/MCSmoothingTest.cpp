/*
 * Tests MCSmoothing, which alternates lambda passes with mu passes, mu being derived from lambda
 * and a pass band. Global counters let a progress callback count its calls and cancel at a chosen
 * one. The tests check mu, zero iterations, a flat grid with a lone vertex, cancellation, volume
 * loss, agreement with a plain reference smoother and pinned fingerprints. On large meshes they
 * also check that callbacks run on the calling thread and that a throwing callback reaches the
 * caller.
 */
#include "MeshTestUtil.h"

#include "mesh/MCSmoothing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace mshk;
using namespace mshk::test;

namespace
{
// Counts progress callback calls, and is reset before each test that installs a callback.
int g_smoothingCalls = 0;
// The call number at which countCalls asks for a cancel; -1 never matches, so the run is never
// cancelled.
int g_smoothingCancelAt = 0;
bool countCalls(int, int total)
{
    ++g_smoothingCalls;
    EXPECT_GT(total, 0);
    // Returning false on the chosen call asks smooth to stop.
    return g_smoothingCalls != g_smoothingCancelAt;
}
}  // namespace

TEST(MCSmoothing, MuFollowsFromLambdaAndPassBand)
{
    // The values satisfy 1/mu = kpb - 1/lambda. For example, 0.1 - 1/0.6073 ≈ -1.5466 gives mu ≈
    // -0.6466.
    EXPECT_NEAR(-0.6465659501527782, MCSmoothing::mu(0.6073, 0.1), 1e-15);
    EXPECT_NEAR(-0.9999989990000008, MCSmoothing::mu(0.999, 0.001), 1e-15);
}

TEST(MCSmoothing, ZeroIterationsMoveNothing)
{
    MCTriS mesh;
    ASSERT_TRUE(extract(mesh, ball(3)));
    const double x = mesh.getVerticeS()->getFirst()->x;
    MCSmoothing s;
    g_smoothingCalls = 0;
    g_smoothingCancelAt = -1;
    s.setProgressFunc(tvk::mod::CProgress::TProgressFunc(&countCalls));
    EXPECT_TRUE(s.smooth(mesh, 0, 0.6073, 0.1));
    // With no passes the callback is never called and nothing moves.
    EXPECT_EQ(0, g_smoothingCalls);
    EXPECT_EQ(x, mesh.getVerticeS()->getFirst()->x);
}

TEST(MCSmoothing, FlatGridStaysFlatAndLoneVertexStays)
{
    MCTriS mesh;
    addGrid(mesh, 6, 5, 2.0);
    MCVertex* lone = mesh.getVerticeS()->addVertex(10, 10, 10);
    MCSmoothing s;
    g_smoothingCalls = 0;
    g_smoothingCancelAt = -1;
    s.setProgressFunc(tvk::mod::CProgress::TProgressFunc(&countCalls));
    ASSERT_TRUE(s.smooth(mesh, 10, 0.6073, 0.1));
    // Ten iterations give 20 calls, one for each lambda pass and one for each mu pass.
    EXPECT_EQ(20, g_smoothingCalls);
    for (MCVertex* v = mesh.getVerticeS()->getFirst(); v; v = v->getNext())
        if (v != lone)
        {
            EXPECT_DOUBLE_EQ(2.0, v->z);
        }
    // A vertex in no triangle has no neighbours and keeps its position.
    EXPECT_EQ(10.0, lone->x);
    EXPECT_EQ(10.0, lone->z);
}

TEST(MCSmoothing, CancelAfterTheFirstLambdaPass)
{
    // Octahedron: one lambda pass moves each vertex towards the centre by lambda.
    tVolume v = makeVolume(3, 3, 3);
    v.set(1, 1, 1, 1);
    MCTriS mesh;
    ASSERT_TRUE(extract(mesh, v));
    MCSmoothing s;
    g_smoothingCalls = 0;
    g_smoothingCancelAt = 1;
    s.setProgressFunc(tvk::mod::CProgress::TProgressFunc(&countCalls));
    // Cancelling at the first call stops after one lambda pass, and smooth returns false.
    EXPECT_FALSE(s.smooth(mesh, 10, 0.5, 0.1));
    EXPECT_EQ(1, g_smoothingCalls);
    for (MCVertex* p = mesh.getVerticeS()->getFirst(); p; p = p->getNext())
        EXPECT_NEAR(0.25, (p->pos() - MCVector3D(1.5, 1.5, 1.5)).length(), 1e-12);
}

TEST(MCSmoothing, MuPassesKeepTheVolume)
{
    MCTriS reference;
    ASSERT_TRUE(extract(reference, ball(6)));
    const double before = signedVolume(reference);
    MCTriS taubin, shrinking;
    ASSERT_TRUE(extract(taubin, ball(6)));
    ASSERT_TRUE(extract(shrinking, ball(6)));
    ASSERT_TRUE(MCSmoothing().smooth(taubin, 10, 0.6073, 0.1));
    // A kpb of -1e12 makes 1/mu about -1e12, so mu is about -1e-12 and the mu passes barely move
    // anything.
    ASSERT_TRUE(MCSmoothing().smooth(shrinking, 10, 0.6073, -1e12));  // mu ~ 0: lambda passes only
    const double lossTaubin = std::fabs(before - signedVolume(taubin)) / before;
    const double lossShrinking = std::fabs(before - signedVolume(shrinking)) / before;
    // The Taubin run must lose less than a third of the volume that the lambda-only run loses.
    EXPECT_LT(lossTaubin * 3, lossShrinking);
    EXPECT_TRUE(checkClosed(taubin).undirectedTwice);
}

namespace
{
//! Plain umbrella smoothing written from the definition: every vertex moves by
//! f times the mean of its distinct ring neighbours minus itself, all vertices
//! from the positions of the pass before; the factors alternate lambda and mu.
std::vector<MCVector3D> referenceTaubin(const MCTriS& mesh, int n, double lambda, double kpb)
{
    // Indexes follow the vertex list order, the same order the caller walks when comparing
    // results.
    std::map<const MCVertex*, std::size_t> index;
    std::vector<MCVector3D> p;
    for (const MCVertex* v = mesh.getVerticeS()->getFirst(); v; v = v->getNext())
    {
        index.emplace(v, p.size());
        p.push_back(v->pos());
    }
    std::vector<std::set<std::size_t>> ring(p.size());
    for (const MCTri* t = mesh.getFirst(); t; t = t->getNext())
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (t->p[i] != t->p[j]) ring[index[t->p[i]]].insert(index[t->p[j]]);
    const double factors[2] = {lambda, MCSmoothing::mu(lambda, kpb)};
    for (int pass = 0; pass < 2 * n; ++pass)
    {
        // Starting from a copy means every vertex reads positions from before the pass. Vertices
        // with an empty ring are skipped and keep their position.
        std::vector<MCVector3D> next = p;
        for (std::size_t i = 0; i < p.size(); ++i)
        {
            if (ring[i].empty()) continue;
            MCVector3D mean(0, 0, 0);
            for (std::size_t j : ring[i]) mean = mean + p[j];
            mean = mean * (1.0 / double(ring[i].size()));
            // pass & 1 picks lambda on even passes and mu on odd ones, giving 2n passes for n
            // iterations.
            next[i] = p[i] + (mean - p[i]) * factors[pass & 1];
        }
        p.swap(next);
    }
    return p;
}
}  // namespace

TEST(MCSmoothing, AgreesWithAPlainUmbrellaSmoother)
{
    // Closed surfaces small and large (the large ones take the threaded passes):
    // only the order of the sums may differ from the plain version.
    struct SCase
    {
        const char* name;
        tVolume volume;
        int iterations;
    } cases[] = {
        {"ball", ball(12), 10},
        {"random", randomMask(30, 30, 14, 0.55, 77), 20},
        {"large", randomMask(40, 40, 20, 0.55, 5), 5},
    };
    for (SCase& c : cases)
    {
        MCTriS mesh;
        ASSERT_TRUE(extract(mesh, c.volume, 0.5f, 0.6f, 0.7f));
        // The reference runs on the unsmoothed mesh before smooth changes it in place.
        const std::vector<MCVector3D> expected = referenceTaubin(mesh, c.iterations, 0.6073, 0.1);
        ASSERT_TRUE(MCSmoothing().smooth(mesh, c.iterations, 0.6073, 0.1));
        std::size_t i = 0;
        double worst = 0;
        for (const MCVertex* v = mesh.getVerticeS()->getFirst(); v; v = v->getNext(), ++i)
            worst = std::max(worst, (v->pos() - expected[i]).length());
        EXPECT_EQ(expected.size(), i) << c.name;
        // 1e-9 leaves room only for differences in summation order.
        EXPECT_LT(worst, 1e-9) << c.name;
    }
}

TEST(MCSmoothing, ResultsArePinned)
{
    // Exact results, so that work on the speed of the smoothing cannot change
    // what it produces (the order in which neighbours are summed matters).
    struct SCase
    {
        const char* name;
        tVolume volume;
        int iterations;
        std::uint64_t fingerprint;
    } cases[] = {
        {"ball", ball(12), 10, 0x260c27ca02d5e165ull},
        {"random", randomMask(30, 30, 14, 0.55, 77), 20, 0xd828232a6e7cd7bfull},
        {"large", randomMask(60, 60, 24, 0.55, 3), 10, 0x1c2d4237a37e5b23ull},
    };
    for (SCase& c : cases)
    {
        MCTriS mesh;
        ASSERT_TRUE(extract(mesh, c.volume, 0.5f, 0.6f, 0.7f));
        ASSERT_TRUE(MCSmoothing().smooth(mesh, c.iterations, 0.6073, 0.1));
        // Each fingerprint is the exact result for its case, so any change to summing order shows
        // up as a mismatch.
        EXPECT_EQ(c.fingerprint, meshFingerprint(mesh)) << c.name;
    }
}

namespace
{
// Set to the test's own thread so the callback can check where it runs.
std::thread::id g_callerThread;
bool cancelOnCallerThread(int done, int)
{
    ++g_smoothingCalls;
    EXPECT_EQ(g_callerThread, std::this_thread::get_id());
    // Cancels when the reported done count reaches g_smoothingCancelAt.
    return done != g_smoothingCancelAt;
}
}  // namespace

TEST(MCSmoothing, CancelOnALargeMeshKeepsTheFinishedIterations)
{
    // Large enough for the threaded passes: the callback runs on the calling
    // thread, and a cancel leaves exactly the passes reported so far.
    const tVolume volume = randomMask(40, 40, 20, 0.55, 5);
    for (int iterations : {1, 3})
    {
        MCTriS expected, cancelled;
        ASSERT_TRUE(extract(expected, volume));
        ASSERT_TRUE(extract(cancelled, volume));
        // The test needs a large mesh and stops here if extraction gives 20000 vertices or fewer.
        ASSERT_GT(cancelled.getVerticeS()->getCount(), 20000);
        ASSERT_TRUE(MCSmoothing().smooth(expected, iterations, 0.6073, 0.1));
        MCSmoothing s;
        g_smoothingCalls = 0;
        // 2 * iterations calls is the point where the requested iterations' lambda and mu passes
        // are all reported.
        g_smoothingCancelAt = 2 * iterations;
        g_callerThread = std::this_thread::get_id();
        s.setProgressFunc(tvk::mod::CProgress::TProgressFunc(&cancelOnCallerThread));
        EXPECT_FALSE(s.smooth(cancelled, 10, 0.6073, 0.1));
        EXPECT_EQ(2 * iterations, g_smoothingCalls);
        // A 10-iteration run cancelled after that point must equal a full run of just those
        // iterations.
        EXPECT_EQ(meshFingerprint(expected), meshFingerprint(cancelled)) << iterations;
    }
}

namespace
{
bool throwAtThirdCall(int done, int)
{
    // Throws on the report whose done value is 3.
    if (done == 3) throw std::runtime_error("stop");
    return true;
}
}  // namespace

TEST(MCSmoothing, ACallbackThatThrowsOnALargeMeshReachesTheCaller)
{
    MCTriS mesh;
    ASSERT_TRUE(extract(mesh, randomMask(40, 40, 20, 0.55, 5)));
    ASSERT_GT(mesh.getVerticeS()->getCount(), 20000);
    MCSmoothing s;
    s.setProgressFunc(tvk::mod::CProgress::TProgressFunc(&throwAtThirdCall));
    EXPECT_THROW(s.smooth(mesh, 10, 0.6073, 0.1), std::runtime_error);
    // The counter reads 3 after the throw, the done value at which the callback threw.
    EXPECT_EQ(3, s.getCounter());
}
