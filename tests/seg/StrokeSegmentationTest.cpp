#include "seg/StrokeSegmentation.h"

#include "data/volume/DensityData.h"
#include "data/document/Examination.h"
#include "data/storage/ObjectPtr.h"
#include "data/volume/RegionData.h"
#include "data/storage/Storage.h"
#include "data/storage/UndoManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <vector>

using namespace seg;

namespace
{
using data::storage;

const char* const HEAD = "/work/data/head-cbct.raw";
// The cone-beam head at half resolution (every second voxel): 256 x 256 x 216.
constexpr int FULL_X = 512, FULL_Y = 512, FULL_Z = 432;
constexpr int NX = FULL_X / 2, NY = FULL_Y / 2, NZ = FULL_Z / 2;
constexpr int BONE = 1000;

class StrokeSegmentationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::ifstream in(HEAD, std::ios::binary);
        if (!in) GTEST_SKIP() << HEAD << " is missing: tools/make_head_series.py --cbct makes it";
        exam = std::make_unique<data::CExtendedExamination>();
        std::vector<std::int16_t> plane(std::size_t(FULL_X) * FULL_Y);
        {
            data::CObjectPtr<data::CDensityData> volume(
                storage().getEntry(data::Storage::PatientData, data::ENTRY_CREATE));
            volume->resize(NX, NY, NZ, 3);
            for (int z = 0; z < FULL_Z; ++z)
            {
                in.read(reinterpret_cast<char*>(plane.data()),
                        std::streamsize(plane.size() * sizeof(std::int16_t)));
                ASSERT_TRUE(in);
                if (z % 2) continue;
                for (int y = 0; y < NY; ++y)
                    for (int x = 0; x < NX; ++x)
                        volume->set(x, y, z / 2, plane[std::size_t(2 * y) * FULL_X + 2 * x]);
            }
        }
        exam->densityDataChanged(data::Storage::PatientData);
        data::CObjectPtr<data::CDensityData> volume(storage().getEntry(data::Storage::PatientData));
        storage().invalidate(volume.getEntry(), 0);
    }
    void TearDown() override { exam.reset(); }

    static int density(int x, int y, int z)
    {
        data::CObjectPtr<data::CDensityData> volume(storage().getEntry(data::Storage::PatientData));
        return volume->get(x, y, z);
    }

    //! A stroke along the rows of axial slice z through voxels whose density lies in
    //! [low, high], as a person traces a tissue: count voxels, every step-th candidate.
    static std::vector<osg::Vec3f> strokeThrough(int z, int low, int high, int count, int step)
    {
        std::vector<osg::Vec3f> stroke;
        int seen = 0;
        for (int y = 0; y < NY && int(stroke.size()) < count; ++y)
            for (int x = 0; x < NX && int(stroke.size()) < count; ++x)
            {
                const int d = density(x, y, z);
                if (d < low || d > high || seen++ % step) continue;
                // Held a moment: the same voxel twice in a row counts once.
                stroke.push_back(osg::Vec3f(float(x), float(y), float(z)));
                if (stroke.size() % 5 == 0) stroke.push_back(stroke.back());
            }
        return stroke;
    }

    static std::vector<std::uint16_t> labels()
    {
        data::CObjectPtr<data::CRegionData> regions(storage().getEntry(data::Storage::RegionData));
        std::vector<std::uint16_t> out;
        out.reserve(std::size_t(NX) * NY * NZ);
        for (int z = 0; z < regions->getZSize(); ++z)
            for (int y = 0; y < regions->getYSize(); ++y)
                for (int x = 0; x < regions->getXSize(); ++x) out.push_back(regions->get(x, y, z));
        return out;
    }

    std::unique_ptr<data::CExtendedExamination> exam;
    CVoxelNeighbourhoodSampler samplerA, samplerB;
};
}  // namespace

TEST_F(StrokeSegmentationTest, BoneAndSoftTissueStrokesLabelTheBoneAndUndoRestoresTheLabels)
{
    // Labels that were there before: a block of region 3.
    {
        data::CObjectPtr<data::CRegionData> regions(storage().getEntry(data::Storage::RegionData));
        regions->setColoringFlag(false);
        ASSERT_EQ(NX, regions->getXSize());
        for (int z = 10; z < 20; ++z)
            for (int y = 30; y < 60; ++y)
                for (int x = 40; x < 90; ++x) regions->set(x, y, z, 3);
    }
    const std::vector<std::uint16_t> before = labels();

    CStrokeSegmentation segmentation(samplerA, samplerB);
    // Left button on bone, right button on soft tissue, on two slices each.
    for (int z : {NZ / 2, NZ / 3})
    {
        const auto bone = strokeThrough(z, 1100, 4000, 60, 3);
        const auto soft = strokeThrough(z, -50, 150, 60, 41);
        ASSERT_FALSE(bone.empty());
        ASSERT_FALSE(soft.empty());
        int distinct = 0;
        for (std::size_t i = 0; i < bone.size(); ++i) distinct += i == 0 || bone[i] != bone[i - 1];
        EXPECT_EQ(distinct, segmentation.addStroke(bone, 1));
        segmentation.addStroke(soft, CStrokeSegmentation::BUTTON_RIGHT);
    }
    EXPECT_GT(samplerA.getTrainingSet().getSize(), 0);
    EXPECT_GT(samplerB.getTrainingSet().getSize(), 0);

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
                    if (d >= BONE) bone++, boneLabelled += labelled;
                    if (d >= -50 && d <= 150) soft++, softLabelled += labelled;
                }
        ASSERT_GT(bone, 10000);
        EXPECT_GT(double(boneLabelled) / double(bone), 0.9) << boneLabelled << " of " << bone;
        EXPECT_LT(double(softLabelled) / double(soft), 0.1) << softLabelled << " of " << soft;
    }

    {
        data::CObjectPtr<data::CUndoManager> undo(storage().getEntry(data::Storage::UndoManager));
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
        regions->fitTo(20, 10, 5, 3, true);
        regions->set(2, 3, 4, 7);
    }
    CStrokeSegmentation segmentation(samplerA, samplerB);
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
    CStrokeSegmentation segmentation(samplerA, samplerB);
    const std::vector<osg::Vec3f> stroke = {osg::Vec3f(-1, 5, 5), osg::Vec3f(NX, 5, 5),
                                            osg::Vec3f(5, 5, 5), osg::Vec3f(5, 5, 5),
                                            osg::Vec3f(6, 5, 5)};
    EXPECT_EQ(2, segmentation.addStroke(stroke, 1));
    // Seven samples per voxel: the voxel and its six neighbours.
    EXPECT_EQ(14, samplerA.getTrainingSet().getSize());
    EXPECT_EQ(0, samplerB.getTrainingSet().getSize());
}
