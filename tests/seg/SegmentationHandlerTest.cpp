#include "../core/data/ExaminationFixture.h"
#include "../core/data/LogCapture.h"
#include "../graph/scene/SceneTestSupport.h"

#include "data/storage/UndoManager.h"
#include "data/volume/RegionData.h"
#include "graph/scene/AppMode.h"
#include "graph/scene/Scenes.h"
#include "seg/SegmentationHandler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <vector>

using namespace seg;
using osgGA::GUIEventAdapter;
using scene::CAppMode;

namespace
{
constexpr int N = 24;
//! Bone in the half x < 12, soft tissue in the other, each with a little texture.
short density(int x, int y, int z)
{
    const int texture = (x * 7 + y * 13 + z * 3) % 40;
    return short(x < N / 2 ? 1400 + 10 * texture : 20 + texture);
}

//! Voxel (x, y, z) of the test volume (1 mm voxels) as a scene point.
osg::Vec3f P(float x, float y, float z) { return osg::Vec3f(x - 11.5f, y - 11.5f, z - 11.5f); }

//! Picks the scene points the test gives; a null point is a miss.
template <class TBase>
class CStubPick : public TBase
{
public:
    using TBase::TBase;
    bool pick(osgGA::SStrokePoint& point, const osgGA::GUIEventAdapter&,
              osgGA::GUIActionAdapter&) override
    {
        if (picks.empty()) return false;
        const osg::Vec3f next = picks.front();
        picks.pop_front();
        if (!next.valid()) return false;
        point.point = next;
        point.voxel = this->toVoxel(next);
        return true;
    }
    std::deque<osg::Vec3f> picks;
};

using TSampler = CVoxelNeighbourhoodSampler;
using TEMHandler = CStubPick<CVolumeEMHandler<TSampler>>;

//! Samples like the EM handler but runs nothing; keeps no training unless asked.
class CCountingHandler : public CStubPick<CVoxelSampler<TSampler>>
{
public:
    CCountingHandler(scene::CSceneBase* scene, tvk::base::CSharedPtr<TSampler> a,
                     tvk::base::CSharedPtr<TSampler> b, bool keepTraining)
        : CStubPick<CVoxelSampler<TSampler>>(nullptr, scene, a, b, keepTraining)
    {
    }
    void runSegmentation() override
    {
        seen.push_back(getSamplerA().getTrainingSet().getSize() +
                       getSamplerB().getTrainingSet().getSize());
    }
    void samplePoint(TSampler& sampler, const osg::Vec3f& voxel,
                     const data::CDensityData& data) override
    {
        if (failing) throw std::runtime_error("no memory left");
        CVoxelSampler<TSampler>::samplePoint(sampler, voxel, data);
    }
    std::vector<int> seen;
    bool failing = false;
};

class SegmentationHandlerTest : public data::test::ExaminationFixture
{
protected:
    void SetUp() override
    {
        ExaminationFixture::SetUp();
        loadVolume(N, N, N, 1.0, density);
        {
            data::CObjectPtr<data::CUndoManager> undo(
                storage->getEntry(data::Storage::UndoManager));
            undo->clear();
        }
        scene = new scene::CSceneBase(nullptr);
        mode->setMode(CAppMode::MODE_SEGMENTATION_STROKE);
    }
    void TearDown() override
    {
        mode->resetMode();
        scene = nullptr;
        ExaminationFixture::TearDown();
    }

    //! A stroke through points with one button, released at the last point (or off the
    //! slice); answers whether the release was handled.
    template <class H>
    bool stroke(H& handler, const std::vector<osg::Vec3f>& points, int button,
                bool releaseOnSlice = true)
    {
        const unsigned mask = unsigned(button);
        for (const osg::Vec3f& p : points) handler.picks.push_back(p);
        handler.picks.push_back(releaseOnSlice ? points.back() : osg::Vec3f(NAN, 0, 0));
        handler.handle(*events.mouse(GUIEventAdapter::PUSH, 5, 5, mask, button), action, nullptr,
                       nullptr);
        for (std::size_t i = 1; i < points.size(); ++i)
            handler.handle(*events.mouse(GUIEventAdapter::DRAG, 5, 5, mask), action, nullptr,
                           nullptr);
        return handler.handle(*events.mouse(GUIEventAdapter::RELEASE, 5, 5, 0, button), action,
                              nullptr, nullptr);
    }

    static std::vector<std::uint16_t> labels()
    {
        data::CObjectPtr<data::CRegionData> regions(
            data::CDataStorage::getInstance()->getEntry(data::Storage::RegionData));
        std::vector<std::uint16_t> out;
        for (int z = 0; z < regions->getZSize(); ++z)
            for (int y = 0; y < regions->getYSize(); ++y)
                for (int x = 0; x < regions->getXSize(); ++x) out.push_back(regions->get(x, y, z));
        return out;
    }

    CAppMode* mode = CAppMode::getInstance();
    osg::ref_ptr<scene::CSceneBase> scene;
    tvk::base::CSharedPtr<TSampler> samplerA, samplerB;
    scene::test::CEventMaker events{100, 100};
    scene::test::CActionRecorder action;
};
}  // namespace

TEST_F(SegmentationHandlerTest, StrokesOfTheTwoButtonsTrainTheClassesAndLabelTheBone)
{
    osg::ref_ptr<TEMHandler> handler = new TEMHandler(nullptr, scene.get(), samplerA, samplerB);
    const std::vector<std::uint16_t> before = labels();

    // Left button on bone: four distinct voxels, one of them held twice.
    EXPECT_TRUE(stroke(*handler, {P(3, 5, 5), P(4, 5, 5), P(4, 5, 5), P(5, 6, 5), P(6, 6, 7)},
                       GUIEventAdapter::LEFT_MOUSE_BUTTON));
    EXPECT_EQ(7 * 4, samplerA->getTrainingSet().getSize());
    EXPECT_EQ(0, samplerB->getTrainingSet().getSize());
    // The stroke left the view with the release.
    EXPECT_EQ(0u, handler->getDrawingsGroup()->getNumChildren());
    EXPECT_TRUE(handler->getStrokes().empty());
    EXPECT_FALSE(handler->isStrokeActive());

    // Right button on soft tissue.
    EXPECT_TRUE(stroke(*handler, {P(16, 5, 5), P(18, 8, 9), P(20, 12, 4)},
                       GUIEventAdapter::RIGHT_MOUSE_BUTTON));
    EXPECT_EQ(7 * 4, samplerA->getTrainingSet().getSize());
    EXPECT_EQ(7 * 3, samplerB->getTrainingSet().getSize());

    const std::vector<std::uint16_t> after = labels();
    ASSERT_EQ(std::size_t(N) * N * N, after.size());
    std::size_t wrong = 0;
    for (int z = 0, i = 0; z < N; ++z)
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x, ++i) wrong += after[i] != (x < N / 2 ? 1 : 0);
    EXPECT_EQ(0u, wrong);
    {
        data::CObjectPtr<data::CRegionData> regions(storage->getEntry(data::Storage::RegionData));
        EXPECT_TRUE(regions->getColoringFlag());
    }

    // One undo step per run; both give the labels of before.
    {
        data::CObjectPtr<data::CUndoManager> undo(storage->getEntry(data::Storage::UndoManager));
        ASSERT_EQ(2, undo->getUndoSize());
        undo->undo();
        undo->undo();
    }
    EXPECT_TRUE(labels() == before);
}

TEST_F(SegmentationHandlerTest, OutsideTheSegmentationModeEveryEventPassesOn)
{
    osg::ref_ptr<TEMHandler> handler = new TEMHandler(nullptr, scene.get(), samplerA, samplerB);
    for (const int other : {CAppMode::MODE_TRACKBALL, CAppMode::MODE_STROKE_DRAWING})
    {
        mode->setMode(other);
        handler->picks = {P(3, 3, 3)};
        EXPECT_FALSE(handler->handle(*events.mouse(GUIEventAdapter::PUSH, 5, 5, 1, 1), action,
                                     nullptr, nullptr));
        EXPECT_FALSE(handler->handle(*events.scroll(GUIEventAdapter::SCROLL_UP, 5, 5), action,
                                     nullptr, nullptr));
    }
    EXPECT_TRUE(handler->getStrokes().empty());
    EXPECT_EQ(0, samplerA->getTrainingSet().getSize());
}

TEST_F(SegmentationHandlerTest, AStrokeReleasedOffTheSliceIsFinishedAllTheSame)
{
    osg::ref_ptr<CCountingHandler> handler =
        new CCountingHandler(scene.get(), samplerA, samplerB, true);
    EXPECT_TRUE(
        stroke(*handler, {P(3, 3, 3), P(4, 3, 3)}, GUIEventAdapter::RIGHT_MOUSE_BUTTON, false));
    EXPECT_EQ(std::vector<int>{14}, handler->seen);
    EXPECT_EQ(14, samplerB->getTrainingSet().getSize());
    EXPECT_EQ(0u, handler->getDrawingsGroup()->getNumChildren());
    EXPECT_FALSE(handler->isStrokeActive());
}

TEST_F(SegmentationHandlerTest, TrainingIsKeptAcrossRunsOnlyWhenAsked)
{
    for (const bool keep : {true, false})
    {
        SCOPED_TRACE(keep ? "kept" : "cleared");
        tvk::base::CSharedPtr<TSampler> a, b;
        osg::ref_ptr<CCountingHandler> handler = new CCountingHandler(scene.get(), a, b, keep);
        stroke(*handler, {P(3, 3, 3)}, GUIEventAdapter::LEFT_MOUSE_BUTTON);
        stroke(*handler, {P(20, 3, 3), P(21, 3, 3)}, GUIEventAdapter::RIGHT_MOUSE_BUTTON);
        // A stroke in one voxel adds seven samples.
        EXPECT_EQ(keep ? (std::vector<int>{7, 21}) : (std::vector<int>{7, 14}), handler->seen);
        EXPECT_EQ(keep ? 7 : 0, a->getTrainingSet().getSize());
    }
}

TEST_F(SegmentationHandlerTest, AFailedSamplingIsLoggedAndClearsTheStrokes)
{
    osg::ref_ptr<CCountingHandler> handler =
        new CCountingHandler(scene.get(), samplerA, samplerB, true);
    handler->failing = true;
    data::test::CLogCapture log;
    EXPECT_TRUE(stroke(*handler, {P(3, 3, 3), P(4, 3, 3)}, GUIEventAdapter::LEFT_MOUSE_BUTTON));
    EXPECT_NE(std::string::npos, log.text().find("no memory left")) << log.text();
    EXPECT_TRUE(handler->seen.empty());
    EXPECT_EQ(0u, handler->getDrawingsGroup()->getNumChildren());
}
