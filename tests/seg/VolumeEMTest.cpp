/*
 * Checks CVolumeEM, which fits mixtures to class A and class B density samples, decides each
 * 16-bit density and writes labels into region volumes. It also checks the training set and the
 * neighbourhood sampler that feed it. mode() draws rounded normal samples from a seeded generator,
 * so every run sees the same sets. SRow wraps a one-row density with its region volume prefilled
 * with 77, so a label left unwritten stands out. The cases cover single-class and no-class rules,
 * ties, a split between two modes, small or repeated sample sets, the ends of the table,
 * retraining with an empty set, multi-part and oversized region volumes, planes, and label
 * intervals.
 */
#include "seg/VolumeEM.h"

#include "data/volume/DensityData.h"
#include "data/volume/RegionData.h"
#include "math/PseudoRNG.h"
#include "seg/Sampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using seg::CTrainingSet;
using seg::CVolumeEM;
using seg::CVoxelValue;

namespace
{
using tSet = CTrainingSet<CVoxelValue>;

//! Whole-number samples of one normal mode, as densities are.
tSet mode(double mean, double sd, int n = 2000, int seed = 99)
{
    tSet set;
    tvk::math::CNormalPRNG rng(seed);
    // Rounding makes the samples whole numbers, as stored densities are; the fixed seed keeps each
    // set the same across runs.
    for (int i = 0; i < n; ++i) set.add(std::round(rng.random(mean, sd)));
    return set;
}

//! A density volume of one row holding the given densities.
struct SRow
{
    data::CDensityData density;
    data::CRegionData regions;

    explicit SRow(const std::vector<int>& values)
    {
        const int n = static_cast<int>(values.size());
        density.resize(n, 1, 1, 3);
        density.fill(0);
        for (int x = 0; x < n; ++x) density.set(x, 0, 0, static_cast<std::int16_t>(values[x]));
        regions.fitTo(n, 1, 1, 3, true);
        // None of the tests here segments with label 77, so a voxel left unwritten fails the
        // comparison.
        regions.fill(77);
    }
    std::vector<int> labels() const
    {
        std::vector<int> out;
        for (int x = 0; x < regions.getXSize(); ++x) out.push_back(regions.get(x, 0, 0));
        return out;
    }
};

}  // namespace

TEST(VolumeEM, NewClassifierIsUntrainedWithFourComponents)
{
    CVolumeEM em;
    EXPECT_FALSE(em.isTrainedA());
    EXPECT_FALSE(em.isTrainedB());
    EXPECT_EQ(em.getComponentCount(), 4);
    EXPECT_TRUE(em.getDecisionTable().empty());
}

TEST(VolumeEM, SingleClassAndNoClassRules)
{
    // -32768 and 32767 check the two ends of the 16-bit range.
    const std::vector<int> densities = {-2000, -150, 0, 150, 2000, 32767, -32768};
    struct SCase
    {
        const char* name;
        bool trainA;
        bool trainB;
        std::vector<int> expected;
    };
    // For mode(0, 100) the normal density falls to 5 % of its peak at about 2.45 sd, 245 here. So
    // 0 and ±150 count as typical and ±2000 and the extremes do not; class B alone reverses the
    // labels.
    const std::vector<SCase> cases = {
        // The label marks class A, as with both classes trained. Only A: what is
        // typical of A (at least 5 % of its peak) is labelled.
        {"only A", true, false, {0, 5, 5, 5, 0, 0, 0}},
        // Only B: what is atypical of B (below 5 % of its peak) is labelled.
        {"only B", false, true, {5, 0, 0, 0, 5, 5, 5}},
        {"neither", false, false, {0, 0, 0, 0, 0, 0, 0}},
    };
    const tSet typical = mode(0.0, 100.0);
    const tSet none;
    for (const SCase& c : cases)
    {
        CVolumeEM em;
        // An empty set leaves its class untrained, yet train must return true in all three cases.
        ASSERT_TRUE(em.train(c.trainA ? typical : none, c.trainB ? typical : none)) << c.name;
        EXPECT_EQ(em.isTrainedA(), c.trainA) << c.name;
        EXPECT_EQ(em.isTrainedB(), c.trainB) << c.name;
        SRow row(densities);
        em.segmentVolume(row.density, row.regions, 5);
        EXPECT_EQ(row.labels(), c.expected) << c.name;
    }
}

TEST(VolumeEM, EqualNormalisedDensitiesGoToClassA)
{
    // The same samples for both classes: every density ties.
    const tSet same = mode(100.0, 50.0);
    CVolumeEM em;
    // With identical sets the two classes are equally likely at every density; the table must give
    // every tie to 1.
    em.train(same, same);
    em.buildTable();
    const std::vector<std::int32_t>& table = em.getDecisionTable();
    EXPECT_EQ(std::count(table.begin(), table.end(), 1), static_cast<long>(table.size()));
}

TEST(VolumeEM, TwoClassesSplitBetweenTheirModes)
{
    CVolumeEM em;
    // A at -400 with sd 60, B at 900 with sd 120, 3000 samples each from different seeds.
    em.train(mode(-400.0, 60.0, 3000, 1), mode(900.0, 120.0, 3000, 2));
    EXPECT_GT(em.getPeakA(), 0.0);
    EXPECT_GT(em.getPeakB(), 0.0);
    SRow row({-400, -250, 200, 900, 1100});
    em.segment(row.density, row.regions, 1);
    // -250 lies 2.5 sd from A and goes to A. 200 lies 10 sd from A but under 6 sd from B, so it
    // goes to B.
    EXPECT_EQ(row.labels(), (std::vector<int>{1, 1, 0, 0, 0}));
    // The boundary lies between the modes and the table switches there once.
    int switches = 0;
    // The decision changes exactly once between the two means.
    for (int d = -400; d < 900; ++d) switches += em.decide(d) != em.decide(d + 1);
    EXPECT_EQ(switches, 1);
}

TEST(VolumeEM, AClassWithFewOrRepeatedSamplesLabelsTheDensitiesItSampled)
{
    // Class A alone, or beside a class B of soft tissue: every density from the lowest to
    // the highest of A's samples (the central 90 % of them for the long stroke) is A's.
    tSet clamped = mode(-1000.0, 15.0, 300, 5);
    // Half of the 600 samples piled on -1024 form a spike; the case checks that the central 90 %
    // still decides A.
    for (int i = 0; i < 300; ++i) clamped.add(-1024.0);
    const auto samples = [](std::vector<double> values)
    {
        tSet set;
        for (double v : values) set.add(v);
        return set;
    };
    struct SCase
    {
        const char* name;
        tSet a;
        double share;
    };
    const SCase cases[] = {
        // The neighbourhood of one bone voxel.
        {"seven densities", samples({872, 946, 901, 915, 889, 930, 908}), 1.0},
        {"repeated densities", samples({900, 900, 900, 900, 950, 950, 1000}), 1.0},
        {"one density", samples({900, 900, 900, 900, 900, 900, 900}), 1.0},
        {"two voxels",
         samples({872, 946, 901, 915, 889, 930, 908, 884, 951, 923, 897, 916, 940, 905}), 1.0},
        // Air, half of it at the scanner's lowest value.
        {"a long stroke over a clamped density", clamped, 0.9},
    };
    const tSet soft = mode(40.0, 30.0, 2000, 11);
    for (const SCase& c : cases)
        for (const bool withB : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (withB ? " beside B" : " alone"));
            std::vector<double> sorted(c.a.getPtr(), c.a.getPtr() + c.a.getSize());
            std::sort(sorted.begin(), sorted.end());
            // The samples trimmed from each end: share 1.0 trims none, and 600 samples at 0.9 trim
            // 600 * 0.1 / 2 = 30 from each end.
            const std::size_t tail = std::size_t(sorted.size() * (1.0 - c.share) / 2.0);
            const int low = int(sorted[tail]), high = int(sorted[sorted.size() - 1 - tail]);
            CVolumeEM em;
            em.train(c.a, withB ? soft : tSet());
            em.buildTable();
            int unlabelled = 0;
            // Every whole density from low to high must decide 1, both alone and beside B.
            for (int d = low; d <= high; ++d) unlabelled += em.decide(d) != 1;
            EXPECT_EQ(0, unlabelled) << low << " to " << high;
        }
}

TEST(VolumeEM, ALongStrokeIsFittedAsTheEstimatorFitsIt)
{
    // Samples enough for every component: the classifier keeps the estimator's own fit.
    tSet twoModes = mode(-400.0, 60.0, 3000, 1);
    const tSet bone = mode(900.0, 120.0, 1000, 2);
    // 3000 samples at -400 plus 1000 at 900 make one two-mode set.
    for (int i = 0; i < bone.getSize(); ++i) twoModes.add(bone[i]);
    for (const tSet& set : {mode(0.0, 100.0), twoModes})
    {
        CVolumeEM em;
        em.train(set, tSet());
        tvk::math::CVector<double> samples(set.getSize());
        std::copy(set.getPtr(), set.getPtr() + set.getSize(), samples.getPtr());
        CVolumeEM::tEstimator alone;
        // The same samples and component count given straight to the estimator. The classifier's A
        // estimator must match it exactly, so the comparisons use exact equality.
        alone.estimate(samples, em.getComponentCount());
        ASSERT_EQ(alone.getNumOfComponents(), em.getEstimatorA().getNumOfComponents());
        for (int i = 0; i < alone.getNumOfComponents(); ++i)
        {
            EXPECT_EQ(alone.getWeight(i), em.getEstimatorA().getWeight(i)) << i;
            EXPECT_EQ(alone.getMean(i), em.getEstimatorA().getMean(i)) << i;
            EXPECT_EQ(alone.getVariance(i), em.getEstimatorA().getVariance(i)) << i;
        }
    }
}

TEST(VolumeEM, TableCoversTheLargestDensity)
{
    CVolumeEM em;
    em.train(tSet(), mode(0.0, 100.0));
    em.buildTable();
    // One entry for each 16-bit density, -32768 to 32767.
    ASSERT_EQ(em.getDecisionTable().size(), 65536u);
    // Same rule as its neighbour: far from class B.
    EXPECT_EQ(em.decide(32767), 1);
    EXPECT_EQ(em.decide(32766), 1);
    EXPECT_EQ(em.decide(-32768), 1);
}

TEST(VolumeEM, AnEmptySetKeepsTheClassAsItWas)
{
    CVolumeEM em;
    em.train(mode(0.0, 100.0), tSet());
    const double peak = em.getPeakA();
    // Retraining with an empty A and a new B must keep A's fit, so its peak is unchanged.
    em.train(tSet(), mode(800.0, 100.0));
    EXPECT_TRUE(em.isTrainedA());
    EXPECT_TRUE(em.isTrainedB());
    EXPECT_EQ(em.getPeakA(), peak);
}

TEST(VolumeEM, EveryRegionVoxelIsRewritten)
{
    // A volume over two storage parts: the rows crossing the part boundary too.
    const int nx = 300, ny = 300, nz = 200;
    data::CDensityData density;
    density.resize(nx, ny, nz, 3);
    density.fill(0);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; x += 7) density.set(x, y, z, 1000);
    data::CRegionData regions;
    regions.fitTo(nx, ny, nz, 3, true);
    regions.fill(9);
    ASSERT_GT(regions.getStorage().getParts(), 1);

    CVolumeEM em;
    em.train(mode(0.0, 50.0), mode(1000.0, 50.0));
    em.segmentVolume(density, regions, 2);
    long bad = 0;
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) bad += regions.get(x, y, z) != (x % 7 == 0 ? 0 : 2);
    EXPECT_EQ(bad, 0);
}

TEST(VolumeEM, RegionsLargerThanTheDensityAreZeroOutside)
{
    data::CDensityData density;
    density.resize(2, 1, 1, 3);
    density.fill(0);
    data::CRegionData regions;
    // A 4 x 2 region volume over a 2 x 1 density: the two voxels with density get 3, and the
    // region voxels with no density beneath them must be 0, not the fill value 9.
    regions.fitTo(4, 2, 1, 3, true);
    regions.fill(9);
    CVolumeEM em;
    em.train(mode(0.0, 100.0), tSet());
    em.segmentVolume(density, regions, 3);
    EXPECT_EQ(regions.get(0, 0, 0), 3);
    EXPECT_EQ(regions.get(1, 0, 0), 3);
    EXPECT_EQ(regions.get(2, 0, 0), 0);
    EXPECT_EQ(regions.get(3, 1, 0), 0);
}

TEST(VolumeEM, PlaneSegmentationTouchesOnlyItsPlane)
{
    data::CDensityData density;
    density.resize(3, 2, 3, 3);
    density.fill(0);
    CVolumeEM em;
    em.train(mode(0.0, 100.0), tSet());

    struct SCase
    {
        const char* name;
        seg::SPlaneDescriptor plane;
        int labelledInPlane1;
    };
    // Expected counts of label 4 in slice z = 1: the full 3 x 2 plane gives 6, {1, 2, 1, 0} gives
    // 2, and the other three cases give none.
    const std::vector<SCase> cases = {
        {"plane 1", {1, 3, 2, 0}, 6},   {"narrower extent", {1, 2, 1, 0}, 2},
        {"skipped", {1, 3, 2, 1}, 0},   {"outside", {3, 3, 2, 0}, 0},
        {"negative", {-1, 3, 2, 0}, 0},
    };
    for (const SCase& c : cases)
    {
        data::CRegionData regions;
        regions.fitTo(3, 2, 3, 3, true);
        em.segmentPlane(density, regions, c.plane, 4);
        int labelled = 0, elsewhere = 0;
        for (int z = 0; z < 3; ++z)
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x)
                    (z == 1 ? labelled : elsewhere) += regions.get(x, y, z) == 4;
        EXPECT_EQ(labelled, c.labelledInPlane1) << c.name;
        EXPECT_EQ(elsewhere, 0) << c.name;
    }
}

TEST(VoxelNeighbourhoodSampler, SevenSamplesInOrderReachingIntoTheMargin)
{
    data::CDensityData density;
    density.resize(3, 3, 3, 3);
    density.fill(-1);
    // The margin from -1 to 3 is written too, each voxel set to 100x + 10y + z, so a sample's
    // value shows where it came from, e.g. (2, 1, 1) gives 211.
    for (int z = -1; z <= 3; ++z)
        for (int y = -1; y <= 3; ++y)
            for (int x = -1; x <= 3; ++x)
                density.set(x, y, z, static_cast<std::int16_t>(100 * x + 10 * y + z));
    seg::CVoxelNeighbourhoodSampler sampler;
    sampler.sample(osg::Vec3f(1, 1, 1), density);
    // A voxel on the first x, y and z: its minus neighbours lie in the margin.
    sampler.sample(osg::Vec3f(0, 0, 0), density);
    // For each voxel, in order: the voxel itself, then +x, -x, +y, -y, +z, -z. For (0, 0, 0) the
    // minus neighbours are margin voxels, giving -100, -10 and -1.
    const std::vector<double> expected = {111, 211, 11,   121, 101, 112, 110,
                                          0,   100, -100, 10,  -10, 1,   -1};
    const tSet& set = sampler.getTrainingSet();
    ASSERT_EQ(set.getSize(), 14);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(set[i], expected[i]) << i;
    // value reads a single voxel: (2, 1, 0) gives 210.
    EXPECT_EQ(sampler.value(osg::Vec3f(2.0f, 1.0f, 0.0f), density), 210.0);
}

TEST(TrainingSet, ClearKeepsNothingButTheStorage)
{
    tSet set;
    for (int i = 0; i < 100; ++i) set.add(i);
    EXPECT_EQ(set.getSize(), 100);
    // The set's storage must start on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(set.getPtr()) % 16, 0u);
    set.clear();
    EXPECT_TRUE(set.isEmpty());
}

TEST(VolumeEM, LabelsFollowTheTableHoweverManyIntervalsItHas)
{
    // Four narrow modes of B alone leave five stretches atypical of B; one mode of A
    // beside one of B splits the densities once.
    tSet four;
    // Four narrow B modes with sd 20 and 500 samples each, seeded from their means (e.g. -1493 for
    // -1500), so each mode gets its own draws.
    for (double mean : {-1500.0, -500.0, 500.0, 1500.0})
    {
        const tSet part = mode(mean, 20.0, 500, static_cast<int>(mean) + 7);
        for (int i = 0; i < part.getSize(); ++i) four.add(part[i]);
    }
    struct SCase
    {
        const char* name;
        tSet a;
        tSet b;
        int minIntervals;
    };
    const std::vector<SCase> cases = {
        {"five stretches", tSet(), four, 5},
        {"two classes", mode(-400.0, 60.0), mode(900.0, 120.0), 1},
    };
    std::vector<int> densities;
    // Densities every third step across the full 16-bit range, with 32767 added at the end.
    for (int d = -32768; d <= 32767; d += 3) densities.push_back(d);
    densities.push_back(32767);
    for (const SCase& c : cases)
    {
        CVolumeEM em;
        em.train(c.a, c.b);
        SRow row(densities);
        em.segmentVolume(row.density, row.regions, 6);
        int intervals = 0;
        for (int d = -32768; d <= 32767; ++d)
            intervals += em.decide(d) == 1 && (d == -32768 || em.decide(d - 1) == 0);
        EXPECT_GE(intervals, c.minIntervals) << c.name;
        const std::vector<int> got = row.labels();
        for (std::size_t i = 0; i < densities.size(); ++i)
        {
            // Each voxel must hold 6 where the table decides 1 and 0 everywhere else.
            ASSERT_EQ(got[i], em.decide(densities[i]) == 1 ? 6 : 0)
                << c.name << " " << densities[i];
        }
    }
}
