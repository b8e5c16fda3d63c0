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
#include <functional>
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

    // Left button on bone: four distinct points, one of them held twice, whose line
    // crosses 1 + 1 + 2 + 3 voxels.
    EXPECT_TRUE(stroke(*handler, {P(3, 5, 5), P(4, 5, 5), P(4, 5, 5), P(5, 6, 5), P(6, 6, 7)},
                       GUIEventAdapter::LEFT_MOUSE_BUTTON));
    EXPECT_EQ(7 * 7, samplerA->getTrainingSet().getSize());
    EXPECT_EQ(0, samplerB->getTrainingSet().getSize());
    // The stroke left the view with the release.
    EXPECT_EQ(0u, handler->getDrawingsGroup()->getNumChildren());
    EXPECT_TRUE(handler->getStrokes().empty());
    EXPECT_FALSE(handler->isStrokeActive());

    // Right button on soft tissue: 1 + 9 + 11 voxels.
    EXPECT_TRUE(stroke(*handler, {P(16, 5, 5), P(18, 8, 9), P(20, 12, 4)},
                       GUIEventAdapter::RIGHT_MOUSE_BUTTON));
    EXPECT_EQ(7 * 7, samplerA->getTrainingSet().getSize());
    EXPECT_EQ(7 * 21, samplerB->getTrainingSet().getSize());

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

namespace
{
//! The EM handler whose sampling fails at the third voxel of a stroke.
class CFailingEMHandler : public TEMHandler
{
public:
    using TEMHandler::TEMHandler;
    void samplePoint(TSampler& sampler, const osg::Vec3f& voxel,
                     const data::CDensityData& data) override
    {
        if (++voxels == 3) throw std::runtime_error("no memory left");
        TEMHandler::samplePoint(sampler, voxel, data);
    }
    int voxels = 0;
};

//! What the two training sets hold.
struct STraining
{
    std::vector<double> a, b;
    bool operator==(const STraining& o) const { return a == o.a && b == o.b; }
};

STraining training(const TSampler& a, const TSampler& b)
{
    const auto values = [](const TSampler& s)
    {
        const auto& set = s.getTrainingSet();
        return std::vector<double>(set.getPtr(), set.getPtr() + set.getSize());
    };
    return {values(a), values(b)};
}

//! Strokes on bone (left button) and on soft tissue (right button) of the test volume.
const std::vector<osg::Vec3f> BONE_STROKE = {P(3, 5, 5), P(4, 5, 5), P(5, 6, 5), P(6, 6, 7)};
//! The voxels the bone stroke's line crosses.
constexpr unsigned BONE_STROKE_VOXELS = 7;
const std::vector<osg::Vec3f> SOFT_STROKE = {P(16, 5, 5), P(18, 8, 9), P(20, 12, 4)};

class StrokeTrainingTest : public SegmentationHandlerTest
{
protected:
    void undo()
    {
        data::CObjectPtr<data::CUndoManager> undo(storage->getEntry(data::Storage::UndoManager));
        undo->undo();
    }
    void redo()
    {
        data::CObjectPtr<data::CUndoManager> undo(storage->getEntry(data::Storage::UndoManager));
        undo->redo();
    }
    int undoSize()
    {
        data::CObjectPtr<data::CUndoManager> undo(storage->getEntry(data::Storage::UndoManager));
        return undo->getUndoSize();
    }
    //! The labels a handler that learnt nothing before writes for one stroke; the labels
    //! are put back afterwards.
    std::vector<std::uint16_t> freshLabels(const std::vector<osg::Vec3f>& points, int button)
    {
        tvk::base::CSharedPtr<TSampler> a, b;
        osg::ref_ptr<TEMHandler> fresh = new TEMHandler(nullptr, scene.get(), a, b);
        stroke(*fresh, points, button);
        const std::vector<std::uint16_t> out = labels();
        undo();
        return out;
    }
    static constexpr int LEFT = GUIEventAdapter::LEFT_MOUSE_BUTTON;
    static constexpr int RIGHT = GUIEventAdapter::RIGHT_MOUSE_BUTTON;
};
}  // namespace

TEST_F(StrokeTrainingTest, AnUndoneStrokeIsForgottenAndARedoneOneLearntAgain)
{
    const std::vector<std::uint16_t> soft = freshLabels(SOFT_STROKE, RIGHT);
    const std::vector<std::uint16_t> empty = labels();
    ASSERT_NE(soft, empty);
    osg::ref_ptr<TEMHandler> handler = new TEMHandler(nullptr, scene.get(), samplerA, samplerB);

    // A bone stroke taken back: the soft-tissue stroke after it labels as if alone.
    stroke(*handler, BONE_STROKE, LEFT);
    ASSERT_NE(labels(), empty);
    undo();
    EXPECT_EQ(labels(), empty);
    EXPECT_EQ(training(*samplerA, *samplerB), STraining{});
    stroke(*handler, SOFT_STROKE, RIGHT);
    EXPECT_EQ(labels(), soft);

    // Both classes, then the bone stroke undone and redone.
    stroke(*handler, BONE_STROKE, LEFT);
    const std::vector<std::uint16_t> both = labels();
    const STraining learnt = training(*samplerA, *samplerB);
    ASSERT_EQ(learnt.a.size(), 7u * BONE_STROKE_VOXELS);
    undo();
    EXPECT_EQ(labels(), soft);
    EXPECT_TRUE(samplerA->getTrainingSet().isEmpty());
    EXPECT_EQ(training(*samplerA, *samplerB).b, learnt.b);
    redo();
    EXPECT_EQ(labels(), both);
    EXPECT_EQ(training(*samplerA, *samplerB), learnt);

    // Undoing every step leaves nothing learnt; redoing every step learns it all again.
    undo();
    undo();
    EXPECT_EQ(labels(), empty);
    EXPECT_EQ(training(*samplerA, *samplerB), STraining{});
    redo();
    redo();
    EXPECT_EQ(labels(), both);
    EXPECT_EQ(training(*samplerA, *samplerB), learnt);
}

TEST_F(StrokeTrainingTest, NewPatientDataStartsWithNothingLearntAndNoLabelsToUndo)
{
    // Bone on the other side of the volume: the strokes now cross the other tissue.
    const auto mirrored = [](int x, int y, int z) { return density(N - 1 - x, y, z); };
    struct SCase
    {
        const char* name;
        std::function<void()> arrive;
    };
    const SCase cases[] = {
        {"another volume", [&] { loadVolume(N, N, N, 1.0, mirrored); }},
        {"new values of the same sizes",
         [&]
         {
             data::CObjectPtr<data::CDensityData> volume(
                 storage->getEntry(data::Storage::PatientData));
             for (int z = 0; z < N; ++z)
                 for (int y = 0; y < N; ++y)
                     for (int x = 0; x < N; ++x) volume->set(x, y, z, mirrored(x, y, z));
             volume->mirrorMargin();
             // As the filter announces its values.
             storage->invalidate(volume.getEntry(), 4);
         }},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        loadVolume(N, N, N, 1.0, density);
        osg::ref_ptr<TEMHandler> handler = new TEMHandler(nullptr, scene.get(), samplerA, samplerB);
        stroke(*handler, BONE_STROKE, LEFT);
        stroke(*handler, SOFT_STROKE, RIGHT);
        ASSERT_EQ(2, undoSize());

        c.arrive();
        EXPECT_EQ(training(*samplerA, *samplerB), STraining{});
        // The labels of the old data went with it, and no undo brings them back.
        const std::vector<std::uint16_t> cleared = labels();
        EXPECT_EQ(0, undoSize());
        undo();
        EXPECT_EQ(labels(), cleared);

        // The first stroke on the new data labels as on data never stroked.
        const std::vector<std::uint16_t> fresh = freshLabels(SOFT_STROKE, RIGHT);
        stroke(*handler, SOFT_STROKE, RIGHT);
        EXPECT_EQ(labels(), fresh);
    }
}

TEST_F(StrokeTrainingTest, AStrokeWhoseRunWritesNoLabelsLeavesNothingLearnt)
{
    osg::ref_ptr<TEMHandler> handler = new TEMHandler(nullptr, scene.get(), samplerA, samplerB);
    stroke(*handler, SOFT_STROKE, RIGHT);
    const STraining before = training(*samplerA, *samplerB);
    const std::vector<std::uint16_t> labelled = labels();

    // Sampling fails part way.
    osg::ref_ptr<CFailingEMHandler> failing =
        new CFailingEMHandler(nullptr, scene.get(), samplerA, samplerB);
    stroke(*failing, BONE_STROKE, LEFT);
    EXPECT_EQ(training(*samplerA, *samplerB), before);

    // The region volume does not match the density volume: the run is refused.
    {
        data::CObjectPtr<data::CRegionData> regions(storage->getEntry(data::Storage::RegionData));
        regions->fitTo(N / 2, N, N, 3, true);
    }
    stroke(*handler, BONE_STROKE, LEFT);
    EXPECT_EQ(training(*samplerA, *samplerB), before);
    EXPECT_EQ(1, undoSize());
}
