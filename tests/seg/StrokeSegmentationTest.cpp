/*
 * Loads a cone-beam head volume into shared storage and drives stroke segmentation on it from
 * start to finish. SetUp reads the raw series plane by plane, keeps every second voxel and slice,
 * and writes them to the patient density entry. The helpers turn that volume into strokes,
 * skull-vertex voxels and label snapshots. Each test then passes strokes to a CStrokeSegmentation
 * built over two neighbourhood samplers and checks the labels run() writes, the undo, the refusal
 * of a region volume of another size, and the skipping of off-volume voxels. labelAlone trains a
 * CVolumeEM on class A only, to see which densities a single click or a quick stroke makes A's.
 * The last test needs no file and checks the voxel chain that sampledVoxels derives from two
 * points.
 */
#include "seg/StrokeSegmentation.h"
#include "seg/VolumeEM.h"

#include "data/volume/DensityData.h"
#include "data/document/Examination.h"
#include "data/storage/ObjectPtr.h"
#include "data/volume/RegionData.h"
#include "data/storage/Storage.h"
#include "data/storage/UndoManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

using namespace seg;

namespace
{
using data::storage;

const char* const HEAD = "/work/data/head-cbct.raw";
// The cone-beam head at half resolution (every second voxel): 256 x 256 x 216.
constexpr int FULL_X = 512, FULL_Y = 512, FULL_Z = 432;
// Each axis is halved: 512 / 2 = 256 in x and y, and 432 / 2 = 216 slices, so the volume holds 256
// * 256 * 216 = 14,155,776 voxels.
constexpr int NX = FULL_X / 2, NY = FULL_Y / 2, NZ = FULL_Z / 2;
// The first test counts a voxel as bone from this density up when it measures how much bone was
// labelled; the bone strokes themselves start at 1100.
constexpr int BONE = 1000;

class StrokeSegmentationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::ifstream in(HEAD, std::ios::binary);
        // GTEST_SKIP in SetUp skips the test body, so without the series every fixture test is
        // reported as skipped, not failed.
        if (!in) GTEST_SKIP() << HEAD << " is missing: tools/make_head_series.py --cbct makes it";
        exam = std::make_unique<data::CExtendedExamination>();
        // One full-resolution axial plane of 512 * 512 16-bit densities, reused for every read.
        std::vector<std::int16_t> plane(std::size_t(FULL_X) * FULL_Y);
        {
            // The inner scope ends this pointer before densityDataChanged and the second lookup
            // below run.
            data::CObjectPtr<data::CDensityData> volume(
                storage().getEntry(data::Storage::PatientData, data::ENTRY_CREATE));
            volume->resize(NX, NY, NZ, 3);
            for (int z = 0; z < FULL_Z; ++z)
            {
                // Every plane is read, the dropped odd ones too, because the file is read in order
                // and a skipped read would shift every later slice.
                in.read(reinterpret_cast<char*>(plane.data()),
                        std::streamsize(plane.size() * sizeof(std::int16_t)));
                // A short file stops SetUp here, so the volume is never filled from a plane that
                // was not read.
                ASSERT_TRUE(in);
                // Only even slices are kept: file slice z becomes volume slice z / 2, e.g. file
                // slice 430 becomes slice 215.
                if (z % 2) continue;
                // Every second voxel in x and y: volume voxel (x, y) takes the file's (2x, 2y),
                // found at index 2y * 512 + 2x of the plane.
                for (int y = 0; y < NY; ++y)
                    for (int x = 0; x < NX; ++x)
                        volume->set(x, y, z / 2, plane[std::size_t(2 * y) * FULL_X + 2 * x]);
            }
        }
        // The examination hears of the new density only after every slice has been written.
        exam->densityDataChanged(data::Storage::PatientData);
        data::CObjectPtr<data::CDensityData> volume(storage().getEntry(data::Storage::PatientData));
        storage().invalidate(volume.getEntry(), 0);
    }
    void TearDown() override { exam.reset(); }

    // Opens the storage entry again for each voxel, so callers need no volume argument but pay a
    // lookup per voxel.
    static int density(int x, int y, int z)
    {
        data::CObjectPtr<data::CDensityData> volume(storage().getEntry(data::Storage::PatientData));
        return volume->get(x, y, z);
    }

    //! Strokes along the rows of axial slice z over voxels whose density lies in [low,
    //! high], as a person traces a tissue: every step-th run of at least three such voxels
    //! in a row, up to count strokes, each from its first voxel (held a moment: reported
    //! twice) to its last.
    static std::vector<std::vector<osg::Vec3f>> strokesThrough(int z, int low, int high, int count,
                                                               int step)
    {
        std::vector<std::vector<osg::Vec3f>> strokes;
        int runs = 0;
        // Both loops stop once count strokes have been collected. Rows are scanned in order, so
        // the strokes gather in the first rows of slice z that match.
        for (int y = 0; y < NY && int(strokes.size()) < count; ++y)
            for (int x = 0; x < NX && int(strokes.size()) < count;)
            {
                // end walks right across the in-range run that starts at x; when x itself is out
                // of range, end stays at x.
                int end = x;
                while (end < NX && density(end, y, z) >= low && density(end, y, z) <= high) ++end;
                // runs counts only runs of three or more voxels, so with step 2 the 1st, 3rd, 5th
                // and later such runs become strokes.
                if (end - x >= 3 && runs++ % step == 0)
                {
                    // The first point is given twice, as a held press reports it. The first test
                    // expects addStroke to return end - x for such a stroke, so the repeat is not
                    // counted again.
                    const osg::Vec3f first{float(x), float(y), float(z)};
                    strokes.push_back(
                        {first, first, osg::Vec3f{float(end - 1), float(y), float(z)}});
                }
                // Jumps past the run. The max with x + 1 moves one voxel on when x was out of
                // range and end equals x, so the loop always advances.
                x = std::max(end, x + 1);
            }
        return strokes;
    }

    // Region labels in z, y, x order, compared element by element before and after undo.
    static std::vector<std::uint16_t> labels()
    {
        data::CObjectPtr<data::CRegionData> regions(storage().getEntry(data::Storage::RegionData));
        std::vector<std::uint16_t> out;
        // Reserves room for the half-resolution grid, but the loop bounds come from the region
        // volume itself.
        out.reserve(std::size_t(NX) * NY * NZ);
        for (int z = 0; z < regions->getZSize(); ++z)
            for (int y = 0; y < regions->getYSize(); ++y)
                for (int x = 0; x < regions->getXSize(); ++x) out.push_back(regions->get(x, y, z));
        return out;
    }

    //! The topmost voxels of 700 or more of the middle coronal slice, in every step-th
    //! column of its middle third: the skull's vertex.
    static std::vector<osg::Vec3f> skullVertex(int step)
    {
        // Middle coronal slice y = 128. Columns run from x = 85 to 169 and are scanned down from
        // the top slice to z = 109, just above NZ / 2.
        const int y = NY / 2;
        std::vector<osg::Vec3f> vertex;
        for (int x = NX / 3; x < 2 * NX / 3; x += step)
            for (int z = NZ - 1; z > NZ / 2; --z)
                if (density(x, y, z) >= 700)
                {
                    vertex.push_back(osg::Vec3f(float(x), float(y), float(z)));
                    // Only the topmost dense voxel of each column is kept; a column with none in
                    // the upper half adds nothing.
                    break;
                }
        return vertex;
    }

    //! Voxels of the volume whose density lies in [low, high], and how many of them a
    //! classifier trained with class A alone labels.
    struct SLabelledShare
    {
        long long inRange = 0;
        long long labelled = 0;
    };
    // Trains a fresh CVolumeEM on class A with an empty class B, segments the whole patient volume
    // into the fixture's scratch regions with label 1, and counts the voxels in [low, high] and
    // how many of them hold 1. The callers expect both counts to be equal.
    SLabelledShare labelAlone(const CTrainingSet<CVoxelValue>& classA, int low, int high)
    {
        data::CObjectPtr<data::CDensityData> volume(storage().getEntry(data::Storage::PatientData));
        CVolumeEM em;
        em.train(classA, CTrainingSet<CVoxelValue>());
        // Sizes the fixture member to the patient grid on every call; the storage region entry is
        // not touched.
        regions.fitTo(NX, NY, NZ, 3, true);
        em.segmentVolume(*volume, regions, 1);
        SLabelledShare share;
        for (int z = 0; z < NZ; ++z)
            for (int y = 0; y < NY; ++y)
                for (int x = 0; x < NX; ++x)
                {
                    const int d = volume->get(x, y, z);
                    if (d < low || d > high) continue;
                    ++share.inRange;
                    // The comparison adds 0 or 1.
                    share.labelled += regions.get(x, y, z) == 1;
                }
        return share;
    }

    std::unique_ptr<data::CExtendedExamination> exam;
    // Used by the first two tests only; the other tests make their own samplers for each case.
    CVoxelNeighbourhoodSampler samplerA, samplerB;
    data::CRegionData regions;
};
}  // namespace

TEST_F(StrokeSegmentationTest, BoneAndSoftTissueStrokesLabelTheBoneAndUndoRestoresTheLabels)
{
    // Labels that were there before: a block of region 3.
    {
        data::CObjectPtr<data::CRegionData> regions(storage().getEntry(data::Storage::RegionData));
        // Cleared here; after run() the test expects the flag to be set.
        regions->setColoringFlag(false);
        ASSERT_EQ(NX, regions->getXSize());
        // A 50 x 30 x 10 block of label 3, so undo has labels other than zero to restore.
        for (int z = 10; z < 20; ++z)
            for (int y = 30; y < 60; ++y)
                for (int x = 40; x < 90; ++x) regions->set(x, y, z, 3);
    }
    const std::vector<std::uint16_t> before = labels();

    CStrokeSegmentation segmentation(samplerA, samplerB);
    // Left button on bone, right button on soft tissue, on two slices each.
    for (int z : {NZ / 2, NZ / 3})
    {
        // Bone runs are densities 1100 to 4000, every second run, up to 20 strokes. Soft runs are
        // -50 to 150, every seventh run, up to 10 strokes, so they are spread further apart.
        const auto bone = strokesThrough(z, 1100, 4000, 20, 2);
        const auto soft = strokesThrough(z, -50, 150, 10, 7);
        ASSERT_FALSE(bone.empty());
        ASSERT_FALSE(soft.empty());
        // A stroke over x to end - 1 with its first point repeated is expected to sample end - x
        // voxels, e.g. a run from 40 to 44 gives 5.
        for (const auto& stroke : bone)
            EXPECT_EQ(int(stroke.back().x() - stroke.front().x()) + 1,
                      segmentation.addStroke(stroke, 1));
        for (const auto& stroke : soft)
            segmentation.addStroke(stroke, CStrokeSegmentation::BUTTON_RIGHT);
    }
    EXPECT_GT(samplerA.getTrainingSet().getSize(), 0);
    EXPECT_GT(samplerB.getTrainingSet().getSize(), 0);

    // On failure run() returns false and getError gives the reason, which the assert prints.
    ASSERT_TRUE(segmentation.run()) << segmentation.getError();
    {
        data::CObjectPtr<data::CRegionData> regions(storage().getEntry(data::Storage::RegionData));
        EXPECT_TRUE(regions->getColoringFlag());
        data::CObjectPtr<data::CDensityData> volume(storage().getEntry(data::Storage::PatientData));
        long long bone = 0, boneLabelled = 0, soft = 0, softLabelled = 0;
        for (int z = 0; z < NZ; ++z)
            for (int y = 0; y < NY; ++y)
                for (int x = 0; x < NX; ++x)
                {
                    const int d = volume->get(x, y, z);
                    const bool labelled = regions->get(x, y, z) == CStrokeSegmentation::LABEL;
                    // Bone is 1000 and up, soft is [-50, 150]. The two ranges do not overlap, so a
                    // voxel counts in at most one of them.
                    if (d >= BONE) bone++, boneLabelled += labelled;
                    if (d >= -50 && d <= 150) soft++, softLabelled += labelled;
                }
        // Without this much bone the ratios below would prove little.
        ASSERT_GT(bone, 10000);
        // At least 90 % of the bone must be labelled and under 10 % of the soft tissue, e.g.
        // 95,000 of 100,000 bone voxels passes and 85,000 fails.
        EXPECT_GT(double(boneLabelled) / double(bone), 0.9) << boneLabelled << " of " << bone;
        EXPECT_LT(double(softLabelled) / double(soft), 0.1) << softLabelled << " of " << soft;
    }

    {
        data::CObjectPtr<data::CUndoManager> undo(storage().getEntry(data::Storage::UndoManager));
        // One undo is expected to revert all of run(), bringing back the block of 3 and the zeros
        // around it.
        undo->undo();
    }
    const std::vector<std::uint16_t> after = labels();
    ASSERT_EQ(before.size(), after.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < before.size(); ++i) differing += before[i] != after[i];
    EXPECT_EQ(0u, differing);
}

TEST_F(StrokeSegmentationTest, RegionVolumeOfAnotherSizeIsRefusedAndKept)
{
    {
        data::CObjectPtr<data::CRegionData> regions(storage().getEntry(data::Storage::RegionData));
        // Written without announcing it, as a stale volume would be.
        regions->setColoringFlag(false);
        // A 20 x 10 x 5 region volume against the 256 x 256 x 216 density. run() must fail with an
        // error containing "differs" and keep this size, the label 7 and the cleared flag.
        regions->fitTo(20, 10, 5, 3, true);
        regions->set(2, 3, 4, 7);
    }
    CStrokeSegmentation segmentation(samplerA, samplerB);
    // One point for each class, so that both training sets have samples.
    segmentation.addStroke({osg::Vec3f(NX / 2, NY / 2, NZ / 2)}, 1);
    segmentation.addStroke({osg::Vec3f(10, 10, 10)}, CStrokeSegmentation::BUTTON_RIGHT);
    EXPECT_FALSE(segmentation.run());
    EXPECT_NE(std::string::npos, segmentation.getError().find("differs"));
    data::CObjectPtr<data::CRegionData> regions(
        storage().getEntry(data::Storage::RegionData, data::ENTRY_CREATE));
    EXPECT_EQ(20, regions->getXSize());
    EXPECT_EQ(7, regions->get(2, 3, 4));
    EXPECT_FALSE(regions->getColoringFlag());
}

TEST_F(StrokeSegmentationTest, StrokeVoxelsOffTheVolumeAreSkipped)
{
    struct SCase
    {
        const char* name;
        std::vector<osg::Vec3f> stroke;
        int sampled;
    };
    // "from outside" runs from x = -3 to 2, and only 0, 1 and 2 lie inside. "held a moment" gives
    // 5, 5, 6, with the repeat counted once. "far out" keeps only NX - 2 and NX - 1. In "outside
    // only" every voxel has x = -1.
    const SCase cases[] = {
        {"from outside", {osg::Vec3f(-3, 5, 5), osg::Vec3f(2, 5, 5)}, 3},
        {"held a moment", {osg::Vec3f(5, 5, 5), osg::Vec3f(5, 5, 5), osg::Vec3f(6, 5, 5)}, 2},
        {"far out", {osg::Vec3f(NX - 2, 5, 5), osg::Vec3f(NX + 100000, 5, 5)}, 2},
        {"outside only", {osg::Vec3f(-1, 5, 5), osg::Vec3f(-1, NY + 3, 5)}, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Fresh samplers for each case, so each training-set size reflects one stroke alone.
        CVoxelNeighbourhoodSampler a, b;
        CStrokeSegmentation segmentation(a, b);
        EXPECT_EQ(c.sampled, segmentation.addStroke(c.stroke, 1));
        // Seven samples per voxel: the voxel and its six neighbours.
        EXPECT_EQ(7 * c.sampled, a.getTrainingSet().getSize());
        EXPECT_EQ(0, b.getTrainingSet().getSize());
    }
}

TEST_F(StrokeSegmentationTest, AClickOnTheSkullLabelsEveryDensityItsSamplesSpan)
{
    // Each voxel of the vertex marked alone: its seven samples (the voxel and its
    // neighbours) are the whole of class A.
    const std::vector<osg::Vec3f> vertex = skullVertex(3);
    // Step 3 over columns 85 to 169 gives 29 candidate columns; at least 20 of them must reach
    // bone.
    ASSERT_GE(vertex.size(), 20u);
    for (const osg::Vec3f& voxel : vertex)
    {
        CVoxelNeighbourhoodSampler sampler;
        {
            data::CObjectPtr<data::CDensityData> volume(
                storage().getEntry(data::Storage::PatientData));
            sampler.sample(voxel, *volume);
        }
        const auto& set = sampler.getTrainingSet();
        // Class A's range runs from the lowest to the highest of its seven samples, and every
        // voxel with a density in that range must be labelled.
        const SLabelledShare share =
            labelAlone(set, int(*std::min_element(set.getPtr(), set.getPtr() + set.getSize())),
                       int(*std::max_element(set.getPtr(), set.getPtr() + set.getSize())));
        EXPECT_EQ(share.labelled, share.inRange) << voxel.x() << " " << voxel.z();
    }
}

TEST_F(StrokeSegmentationTest, AQuickStrokeOverTheSkullLabelsEveryDensityItsLineCrosses)
{
    // Strokes over the vertex reported at their two ends only, as a quick drag is.
    const std::vector<osg::Vec3f> vertex = skullVertex(2);
    // Step 2 gives 43 candidate columns; at least 30 must reach bone.
    ASSERT_GE(vertex.size(), 30u);
    // Voxels i and i + 3 end each stroke, then i jumps by four (0 to 3, then 4 to 7), so no two
    // strokes share an end.
    for (std::size_t i = 0; i + 3 < vertex.size(); i += 4)
    {
        const std::vector<osg::Vec3f> stroke = {vertex[i], vertex[i + 3]};
        CVoxelNeighbourhoodSampler a, b;
        // A temporary segmentation; only what it adds to sampler a matters.
        CStrokeSegmentation(a, b).addStroke(stroke, 1);
        // Both bounds start outside the 16-bit range, so the first voxel sets them both.
        int low = 1 << 16, high = -(1 << 16);
        {
            data::CObjectPtr<data::CDensityData> volume(
                storage().getEntry(data::Storage::PatientData));
            // The range comes from the line's own voxels, not their neighbours; class A also holds
            // neighbour samples, so its range may be wider.
            for (const osg::Vec3f& v : CStrokeSegmentation::sampledVoxels(stroke, *volume))
            {
                const int d = volume->get(int(v.x()), int(v.y()), int(v.z()));
                low = std::min(low, d);
                high = std::max(high, d);
            }
        }
        const SLabelledShare share = labelAlone(a.getTrainingSet(), low, high);
        EXPECT_EQ(share.labelled, share.inRange) << vertex[i].x() << " " << vertex[i].z() << " to "
                                                 << vertex[i + 3].x() << " " << vertex[i + 3].z();
    }
}

TEST(StrokeSampling, TheLineBetweenTwoReportedPointsIsSampledAtEveryVoxelItCrosses)
{
    data::CDensityData volume;
    // A blank 40 x 30 x 20 volume: only which voxels come back matters, not their densities.
    volume.resize(40, 30, 20, 3);
    volume.fill(0);
    struct SCase
    {
        const char* name;
        osg::Vec3i from, to;
    };
    // "backwards" checks that the chain starts at from even when every coordinate decreases.
    const SCase cases[] = {
        {"along a row", {2, 5, 5}, {30, 5, 5}},
        {"across a slice", {2, 3, 7}, {29, 17, 7}},
        {"through voxel corners", {1, 1, 4}, {9, 9, 4}},
        {"through the volume", {3, 2, 1}, {25, 13, 18}},
        {"backwards", {30, 20, 10}, {4, 6, 10}},
    };
    const auto vec = [](const osg::Vec3i& v) { return osg::Vec3f(v.x(), v.y(), v.z()); };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<osg::Vec3f> voxels =
            CStrokeSegmentation::sampledVoxels({vec(c.from), vec(c.to)}, volume);
        ASSERT_FALSE(voxels.empty());
        EXPECT_EQ(vec(c.from), voxels.front());
        EXPECT_EQ(vec(c.to), voxels.back());
        // A chain of face neighbours, no voxel twice: as long as the shortest such chain.
        const osg::Vec3i d = c.to - c.from;
        // E.g. "across a slice": 27 + 14 + 0 + 1 = 42 voxels.
        EXPECT_EQ(std::size_t(std::abs(d.x()) + std::abs(d.y()) + std::abs(d.z()) + 1),
                  voxels.size());
        for (std::size_t i = 1; i < voxels.size(); ++i)
        {
            const osg::Vec3f step = voxels[i] - voxels[i - 1];
            // Each step moves exactly one voxel along one axis, never diagonally.
            EXPECT_EQ(1.0f, std::fabs(step.x()) + std::fabs(step.y()) + std::fabs(step.z())) << i;
        }
        std::set<std::tuple<int, int, int>> sampled;
        for (const osg::Vec3f& v : voxels) sampled.emplace(int(v.x()), int(v.y()), int(v.z()));
        // Equal sizes mean that no voxel repeats.
        EXPECT_EQ(voxels.size(), sampled.size());
        // Every voxel that points of the line between the two centres lie in (points on
        // a voxel face are left out: they lie in two).
        const osg::Vec3d a = osg::Vec3d(vec(c.from)) + osg::Vec3d(0.5, 0.5, 0.5);
        const osg::Vec3d b = osg::Vec3d(vec(c.to)) + osg::Vec3d(0.5, 0.5, 0.5);
        int missed = 0;
        // 20,001 evenly spaced points; each one off a face must fall in a sampled voxel.
        for (int i = 0; i <= 20000; ++i)
        {
            const osg::Vec3d p = a + (b - a) * (i / 20000.0);
            bool onFace = false;
            for (int k = 0; k < 3; ++k)
                onFace = onFace || std::fabs(p[k] - std::round(p[k])) < 1e-6;
            if (onFace) continue;
            const std::tuple<int, int, int> voxel(int(std::floor(p.x())), int(std::floor(p.y())),
                                                  int(std::floor(p.z())));
            missed += sampled.count(voxel) == 0;
        }
        EXPECT_EQ(0, missed);
    }
}
