// Every stage of the bone model asks for a cancel all through its work, and stops at
// the question that cancels: a cancel is seen after a bounded amount of work, whatever
// the size of the mesh.
#include "MeshTestUtil.h"

#include "mesh/MCDecimation.h"
#include "mesh/MCMarchingCubes.h"
#include "mesh/MCPoll.h"
#include "mesh/MCSmallAreasReduction.h"
#include "mesh/MCSmoothing.h"
#include "support/Progress.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace mshk;
using namespace mshk::test;

namespace
{
using ostrada::test::keepGoing;

int g_questions = 0;
int g_cancelAt = 0;
bool countAndCancel(int, int)
{
    ++g_questions;
    return g_questions < g_cancelAt;
}

//! Two balls of 2000 HU, one large and one of a few voxels, in air.
tVolume twoBalls()
{
    constexpr int N = 72;
    tVolume v = makeVolume(N, N, N);
    for (int z = 0; z < N; ++z)
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
            {
                const int r2 = (x - 36) * (x - 36) + (y - 36) * (y - 36) + (z - 36) * (z - 36);
                const int s2 = (x - 4) * (x - 4) + (y - 4) * (y - 4) + (z - 4) * (z - 4);
                v.set(x, y, z, r2 <= 31 * 31 || s2 <= 2 ? 2000 : -1000);
            }
    return v;
}

struct SStage
{
    const char* name;
    //! The stages before this one, on a fresh mesh.
    int before;
    std::function<bool(MCTriS&, tvk::mod::CProgress::TProgressFunc)> run;
};

const tVolume& volume()
{
    static const tVolume v = twoBalls();
    return v;
}

const std::vector<SStage>& stages()
{
    using F = tvk::mod::CProgress::TProgressFunc;
    static const std::vector<SStage> all = {
        {"marching cubes", 0,
         [](MCTriS& mesh, F f)
         {
             MCMarchingCubes cubes;
             cubes.setProgressFunc(f);
             cubes.setVolumeGeometry(72, 72, 72, 1, 1, 1);
             return cubes.generate(mesh, packThresholds(300, 3000), volume());
         }},
        {"flat areas", 1,
         [](MCTriS& mesh, F f)
         {
             MCMarchingCubes cubes;
             cubes.setProgressFunc(f);
             return cubes.reduceFlatAreas(mesh);
         }},
        {"small areas", 2,
         [](MCTriS& mesh, F f)
         {
             MCSmallAreasReduction reduction;
             reduction.setProgressFunc(f);
             return reduction.removeSmall(mesh, 500);
         }},
        {"smoothing", 3,
         [](MCTriS& mesh, F f)
         {
             MCSmoothing smoothing;
             smoothing.setProgressFunc(f);
             return smoothing.smooth(mesh, 10, 0.6073, 0.1);
         }},
        {"decimation", 4,
         [](MCTriS& mesh, F f)
         {
             MCDecimation decimation;
             decimation.setProgressFunc(f);
             return decimation.decimate(mesh, mesh.getCount() * 20 / 100);
         }},
    };
    return all;
}

//! The mesh a stage starts from: the stages before it, uncancelled.
void inputOf(const SStage& stage, MCTriS& mesh)
{
    for (int s = 0; s < stage.before; ++s)
        ASSERT_TRUE(
            stages()[std::size_t(s)].run(mesh, tvk::mod::CProgress::TProgressFunc(&keepGoing)));
}

int questionsOfAWholeRun(const SStage& stage)
{
    MCTriS mesh;
    inputOf(stage, mesh);
    g_questions = 0;
    g_cancelAt = 1 << 30;
    EXPECT_TRUE(stage.run(mesh, tvk::mod::CProgress::TProgressFunc(&countAndCancel))) << stage.name;
    return g_questions;
}
}  // namespace

TEST(StageCancel, EveryStageAsksAllThroughItsWork)
{
    // The work of each stage on this mesh, in the steps that the stage asks about
    // (slices, vertices, triangles, passes, collapses): each asks a few times at least.
    for (const SStage& stage : stages()) EXPECT_GE(questionsOfAWholeRun(stage), 4) << stage.name;
}

TEST(StageCancel, EveryStageStopsAtTheQuestionThatCancels)
{
    for (const SStage& stage : stages())
    {
        const int whole = questionsOfAWholeRun(stage);
        for (int at : {1, 2, (whole + 1) / 2, whole})
        {
            MCTriS mesh;
            inputOf(stage, mesh);
            g_questions = 0;
            g_cancelAt = at;
            EXPECT_FALSE(stage.run(mesh, tvk::mod::CProgress::TProgressFunc(&countAndCancel)))
                << stage.name << " cancelled at question " << at;
            EXPECT_EQ(g_questions, at) << stage.name << ": asked again after the cancel";
            const SClosed c = checkClosed(mesh);
            EXPECT_TRUE(c.undirectedTwice) << stage.name << " cancelled at question " << at;
        }
    }
}

TEST(StageCancel, FlatAreasCancelledAtTheFirstQuestionHaveNotStartedRemoving)
{
    // Its first question comes within the classification of the vertices, before
    // any vertex is removed.
    MCTriS mesh;
    inputOf(stages()[1], mesh);
    const int vertices = mesh.getVerticeS()->getCount(), tris = mesh.getCount();
    g_questions = 0;
    g_cancelAt = 1;
    EXPECT_FALSE(stages()[1].run(mesh, tvk::mod::CProgress::TProgressFunc(&countAndCancel)));
    EXPECT_EQ(mesh.getVerticeS()->getCount(), vertices);
    EXPECT_EQ(mesh.getCount(), tris);
}

namespace
{
int g_firstDone = -1;
bool cancelAtOnce(int done, int)
{
    g_firstDone = done;
    return false;
}
}  // namespace

TEST(StageCancel, LargeMeshesAreAskedInTheSetUpAndCancelledThereAsTheyWere)
{
    // The set-up of these stages takes seconds on a head: their first question
    // comes within it, before any share of the bar, and leaves the mesh untouched.
    const tVolume mask = randomMask(96, 96, 64, 0.55, 3);
    const struct
    {
        const char* name;
        std::function<bool(MCTriS&, tvk::mod::CProgress::TProgressFunc)> run;
    } cases[] = {{"smoothing",
                  [](MCTriS& mesh, tvk::mod::CProgress::TProgressFunc f)
                  {
                      MCSmoothing smoothing;
                      smoothing.setProgressFunc(f);
                      return smoothing.smooth(mesh, 10, 0.6073, 0.1);
                  }},
                 {"decimation", [](MCTriS& mesh, tvk::mod::CProgress::TProgressFunc f)
                  {
                      MCDecimation decimation;
                      decimation.setProgressFunc(f);
                      return decimation.decimate(mesh, mesh.getCount() * 20 / 100);
                  }}};
    MCTriS reference;
    ASSERT_TRUE(extract(reference, mask));
    ASSERT_GT(reference.getVerticeS()->getCount(), 300000);
    const std::uint64_t untouched = meshFingerprint(reference);
    // Only the calling thread asks: on one thread its share of the set-up is the whole
    // of it, whatever the machine's core count.
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    for (const auto& c : cases)
    {
        MCTriS mesh;
        ASSERT_TRUE(extract(mesh, mask));
        g_firstDone = -1;
        EXPECT_FALSE(c.run(mesh, tvk::mod::CProgress::TProgressFunc(&cancelAtOnce))) << c.name;
        EXPECT_EQ(g_firstDone, 0) << c.name;
        EXPECT_EQ(meshFingerprint(mesh), untouched) << c.name;
        EXPECT_EQ(mesh.getEdgeS().getCount(), 0) << c.name;
    }
    omp_set_num_threads(threads);
}

namespace
{
//! A disc of 2000 HU, 240 voxels across, in the middle one of three slices of 300 x 300:
//! each slice has more cells than a band of rows.
tVolume wideDisc()
{
    tVolume v = makeVolume(300, 300, 3);
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 300; ++x)
            {
                const int r2 = (x - 150) * (x - 150) + (y - 150) * (y - 150);
                v.set(x, y, z, z == 1 && r2 <= 120 * 120 ? 2000 : -1000);
            }
    return v;
}
}  // namespace

TEST(StageCancel, WorkOnAllThreadsIsAskedWithinAndCancelledThereAsItWas)
{
    // A slice of a large volume, and the edges of a mesh large enough to be built on
    // all threads: the calling thread asks within them (before any share of the bar)
    // however the work falls to the threads, and a cancel there leaves the mesh as it
    // was. The other set-up passes of the ball are too short to ask.
    static const tVolume disc = wideDisc();
    using F = tvk::mod::CProgress::TProgressFunc;
    const struct
    {
        const char* name;
        std::function<void(MCTriS&)> input;
        std::function<bool(MCTriS&, F)> run;
    } cases[] = {{"marching cubes, a slice of many cells", [](MCTriS&) {},
                  [](MCTriS& mesh, F f)
                  {
                      MCMarchingCubes cubes;
                      cubes.setProgressFunc(f);
                      cubes.setVolumeGeometry(300, 300, 3, 1, 1, 1);
                      return cubes.generate(mesh, packThresholds(300, 3000), disc);
                  }},
                 {"decimation, the edges",
                  [](MCTriS& mesh)
                  {
                      ASSERT_TRUE(extract(mesh, ball(26)));
                      ASSERT_GT(mesh.getCount(), 20000);
                  },
                  stages()[4].run}};
    for (const auto& c : cases)
    {
        MCTriS mesh;
        c.input(mesh);
        const std::uint64_t untouched = meshFingerprint(mesh);
        g_firstDone = -1;
        EXPECT_FALSE(c.run(mesh, F(&cancelAtOnce))) << c.name;
        EXPECT_EQ(g_firstDone, 0) << c.name;
        EXPECT_EQ(meshFingerprint(mesh), untouched) << c.name;
        EXPECT_EQ(mesh.getEdgeS().getCount(), 0) << c.name;
    }
}

namespace
{
std::vector<int> g_done;
bool recordDone(int done, int)
{
    g_done.push_back(done);
    return true;
}
}  // namespace

TEST(StageCancel, FlatAreasAskWhileTheyWalkTheTrianglesForTheFlips)
{
    // The flips start with a walk of every triangle, as long as a pass on a large mesh:
    // it asks every MCPoll::PERIOD triangles, with the bar where the passes left it.
    MCTriS mesh;
    ASSERT_TRUE(extract(mesh, randomMask(64, 64, 48, 0.55, 5)));
    g_done.clear();
    MCMarchingCubes cubes;
    cubes.setProgressFunc(tvk::mod::CProgress::TProgressFunc(&recordDone));
    ASSERT_TRUE(cubes.reduceFlatAreas(mesh));
    const int walked = mesh.getCount();
    ASSERT_GT(walked, 8 * MCPoll::PERIOD);
    std::size_t longest = 0;
    for (std::size_t i = 0, run = 0; i < g_done.size(); ++i)
    {
        run = i > 0 && g_done[i] == g_done[i - 1] ? run + 1 : 1;
        longest = std::max(longest, run);
    }
    EXPECT_GE(longest, std::size_t(walked / MCPoll::PERIOD));
}
