// The renderer's scene node without a display: its bound, the cutting plane it derives
// from the transforms above it, and the volume it hands over when the active data set
// changes.
#include "RendererTestSupport.h"

#include "core/data/ExaminationFixture.h"
#include "core/data/LogCapture.h"
#include "graph/scene/NodePathVisitor.h"
#include "graph/vr/VolumeRenderingNode.h"
#include "data/storage/SerializationManager.h"
#include "support/Progress.h"

#include <gtest/gtest.h>

#include <osg/Camera>
#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osgUtil/UpdateVisitor>

#include <cmath>
#include <filesystem>
#include <string>

#include <unistd.h>

using namespace QsVR;
using vrtest::CTestViewHost;

namespace
{
//! One update traversal over root.
void updateTraversal(osg::Node* root)
{
    static unsigned frame = 0;
    osgUtil::UpdateVisitor visitor;
    visitor.setTraversalNumber(++frame);
    root->accept(visitor);
}

osg::BoundingBox box(float x, float y, float z) { return osg::BoundingBox(-x, -y, -z, x, y, z); }

//! The bound of a volume of x by y by z millimetres, centred at the origin.
osg::BoundingBox volumeBox(float x, float y, float z) { return box(x / 2, y / 2, z / 2); }

//! The node under a root camera (whose own view must not count) and one transform.
struct SCameraScene
{
    osg::ref_ptr<osg::Camera> camera = new osg::Camera;
    osg::ref_ptr<osg::MatrixTransform> transform = new osg::MatrixTransform;
    SVolumeRenderingBranch branch;

    SCameraScene(QsVolumeRendering& renderer, const osg::Matrixd& m)
    {
        branch = createVolumeRenderingBranch(nullptr, &renderer);
        camera->setViewMatrixAsLookAt(osg::Vec3d(10, -200, 30), osg::Vec3d(), osg::Vec3d(0, 0, 1));
        transform->setMatrix(m);
        camera->addChild(transform);
        transform->addChild(branch.transform);
    }
};

}  // namespace

TEST(VolumeRenderingNode, BoundIsTheVolumesBox)
{
    osg::ref_ptr<osgQsVolumeRendering> drawable = new osgQsVolumeRendering;
    EXPECT_EQ(drawable->getBoundingBox(), box(1, 1, 1));
    EXPECT_STREQ(drawable->className(), "osgQsVolumeRendering");
    EXPECT_FALSE(drawable->getUseDisplayList());

    QsVolumeRendering renderer;
    // 100 x 80 x 60 mm.
    const auto volume =
        vrtest::makeVolume(50, 40, 30, 2.0, 2.0, 2.0, [](int, int, int) { return 0; });
    renderer.setData(volume.get());
    drawable->setRenderer(&renderer);
    drawable->refreshBound();
    EXPECT_EQ(drawable->getBoundingBox(), volumeBox(100, 80, 60));

    // A copy draws the same renderer and cuts it the same way.
    osg::ref_ptr<osgQsVolumeRendering> copy =
        static_cast<osgQsVolumeRendering*>(drawable->clone(osg::CopyOp::SHALLOW_COPY));
    EXPECT_EQ(copy->getRenderer(), &renderer);
    EXPECT_NE(dynamic_cast<CQsVPlaneUpdateCallback*>(copy->getUpdateCallback()), nullptr);
    EXPECT_TRUE(copy->isSameKindAs(drawable.get()));
}

TEST(VolumeRenderingNode, BranchDrawsInBinThirtyUnderAnIdentityTransform)
{
    QsVolumeRendering renderer;
    const SVolumeRenderingBranch branch = createVolumeRenderingBranch(nullptr, &renderer);
    EXPECT_TRUE(branch.transform->getMatrix().isIdentity());
    const osg::StateSet* state = branch.transform->getStateSet();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->getBinNumber(), 30);
    EXPECT_EQ(state->getBinName(), "RenderBin");
    ASSERT_EQ(branch.transform->getNumChildren(), 1u);
    EXPECT_EQ(branch.transform->getChild(0), branch.geode.get());
    ASSERT_EQ(branch.geode->getNumDrawables(), 1u);
    EXPECT_EQ(branch.geode->getDrawable(0), branch.drawable.get());
    EXPECT_EQ(branch.drawable->getRenderer(), &renderer);
}

TEST(VolumeRenderingNode, CuttingPlaneFollowsTheTransformsBelowTheCamera)
{
    const double halfPi = std::acos(0.0);
    struct Case
    {
        const char* name;
        osg::Matrixd matrix;
        float plane[4];
    };
    const Case cases[] = {
        {"identity", osg::Matrixd(), {0, 0, -1, 0.5f}},
        {"turned about x", osg::Matrixd::rotate(halfPi, osg::X_AXIS), {0, -1, 0, 0.5f}},
        {"turned about y", osg::Matrixd::rotate(halfPi, osg::Y_AXIS), {1, 0, 0, -0.5f}},
        {"upside down", osg::Matrixd::rotate(2 * halfPi, osg::Y_AXIS), {0, 0, 1, -0.5f}},
        {"scaled", osg::Matrixd::scale(2, 3, 4), {0, 0, -1, 0.5f}},
        // The point is taken with the translation: (0, 0, 1) - (0, 0, -1) = (0, 0, 2).
        {"moved along z", osg::Matrixd::translate(0, 0, -1), {0, 0, -1, 0.5f}},
        // The point lands on the origin: no direction, the plane stays zero.
        {"moved onto the point", osg::Matrixd::translate(0, 0, 1), {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        QsVolumeRendering renderer;
        SCameraScene scene(renderer, c.matrix);
        renderer.setCuttingPlaneShift(0.25f);
        updateTraversal(scene.camera);
        const SRenderParameters p = renderer.getParameters();
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(p.plane[i], c.plane[i], 1e-6) << c.name << " " << i;
        // The shift is the panel's; the plane leaves it alone.
        EXPECT_FLOAT_EQ(p.planeShift, 0.25f) << c.name;
    }
}

TEST(VolumeRenderingNode, NodeWithoutRendererLeavesThePlaneAlone)
{
    QsVolumeRendering renderer;
    SCameraScene scene(renderer, osg::Matrixd::rotate(1.0, osg::X_AXIS));
    scene.branch.drawable->setRenderer(nullptr);
    const SRenderParameters before = renderer.getParameters();
    updateTraversal(scene.camera);
    const SRenderParameters after = renderer.getParameters();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(after.plane[i], before.plane[i]);
}

TEST(NodePathVisitor, MatricesOfThePathUpToTheRoot)
{
    // root group -> translate -> camera (absolute, with a view) -> scale -> leaf
    osg::ref_ptr<osg::Group> root = new osg::Group;
    osg::ref_ptr<osg::MatrixTransform> moved =
        new osg::MatrixTransform(osg::Matrixd::translate(1, 2, 3));
    osg::ref_ptr<osg::Camera> camera = new osg::Camera;
    camera->setReferenceFrame(osg::Transform::ABSOLUTE_RF);
    const osg::Matrixd view = osg::Matrixd::rotate(0.5, osg::Z_AXIS);
    camera->setViewMatrix(view);
    osg::ref_ptr<osg::MatrixTransform> scaled =
        new osg::MatrixTransform(osg::Matrixd::scale(2, 2, 2));
    osg::ref_ptr<osg::Group> leaf = new osg::Group;
    root->addChild(moved);
    moved->addChild(camera);
    camera->addChild(scaled);
    scaled->addChild(leaf);

    scene::CGetNodePathVisitor visitor;
    leaf->accept(visitor);
    ASSERT_TRUE(visitor.isDone());
    // The path starts below the absolute camera, whose view is the eye.
    const osg::Matrixd toWorld = osg::Matrixd::scale(2, 2, 2);
    const osg::Vec3d p(1, 1, 1);
    const auto near = [](const osg::Vec3d& a, const osg::Vec3d& b)
    { return (a - b).length() < 1e-9; };
    EXPECT_TRUE(near(p * visitor.getLocalToWorld(), p * toWorld));
    EXPECT_TRUE(near(p * visitor.getWorldToLocal(), p * osg::Matrixd::inverse(toWorld)));
    EXPECT_TRUE(near(p * visitor.getLocalToEye(), p * toWorld * view));
    EXPECT_TRUE(near(p * visitor.getEyeToLocal(), p * osg::Matrixd::inverse(toWorld * view)));

    // A node with no parents is its own root: everything is identity.
    scene::CGetNodePathVisitor alone;
    osg::ref_ptr<osg::Group> single = new osg::Group;
    single->accept(alone);
    EXPECT_TRUE(alone.isDone());
    EXPECT_TRUE(alone.getEyeToLocal().isIdentity());
    EXPECT_TRUE(alone.getLocalToWorld().isIdentity());
}

namespace
{
class VolumeRenderingGeode : public data::test::ExaminationFixture
{
protected:
    //! Stores an nx x ny x nz volume of 1 mm voxels (2 mm along z) into entry id.
    void load(int id, int nx, int ny, int nz)
    {
        loadVolume(
            nx, ny, nz, 1.0, [](int, int, int) { return short(100); }, id, 2.0);
    }
};
}  // namespace

TEST_F(VolumeRenderingGeode, HandsTheActiveDataSetsVolumeToTheRenderer)
{
    load(data::Storage::PatientData, 40, 30, 20);
    load(data::Storage::AuxData, 24, 22, 10);
    QsVolumeRendering renderer;
    const SVolumeRenderingBranch branch = createVolumeRenderingBranch(nullptr, &renderer);
    // The view homes on the scene's bound: it must already be the new volume's.
    int homed = 0;
    float homedOnRadius = 0.0f;
    CTestViewHost host(
        [&]
        {
            ++homed;
            homedOnRadius = branch.transform->getBound().radius();
        });
    renderer.setHost(&host);

    // The first update brings the node up to date with what is already there.
    updateTraversal(branch.transform);
    EXPECT_FLOAT_EQ(homedOnRadius, volumeBox(40, 30, 40).radius());
    EXPECT_FLOAT_EQ(renderer.getRealSizeX(), 40.0f);
    EXPECT_FLOAT_EQ(renderer.getRealSizeZ(), 40.0f);
    EXPECT_EQ(renderer.getErrors() & QsVolumeRendering::ERROR_NO_DATA, 0u);
    EXPECT_EQ(homed, 1);
    EXPECT_EQ(branch.drawable->getBound().radius(), volumeBox(40, 30, 40).radius());

    // Nothing changed: nothing is handed over again.
    updateTraversal(branch.transform);
    EXPECT_EQ(homed, 1);

    SetActiveDataSetSignal::getInstance()->invoke(data::Storage::AuxData);
    updateTraversal(branch.transform);
    EXPECT_FLOAT_EQ(renderer.getRealSizeX(), 24.0f);
    EXPECT_FLOAT_EQ(renderer.getRealSizeY(), 22.0f);
    EXPECT_FLOAT_EQ(renderer.getRealSizeZ(), 20.0f);
    EXPECT_EQ(homed, 2);
    EXPECT_FLOAT_EQ(homedOnRadius, volumeBox(24, 22, 20).radius());
    EXPECT_EQ(branch.drawable->getBoundingBox(), volumeBox(24, 22, 20));

    // A new volume in the active data set reaches the renderer too.
    load(data::Storage::AuxData, 30, 22, 10);
    updateTraversal(branch.transform);
    EXPECT_FLOAT_EQ(renderer.getRealSizeX(), 30.0f);
    EXPECT_EQ(homed, 3);
    // The renderer prepares the new volume.
    ASSERT_TRUE(vrtest::waitPrepared(renderer));
    std::vector<std::uint16_t> voxels;
    int size[3] = {0, 0, 0};
    ASSERT_TRUE(renderer.getPreparedVolume(voxels, size));
    EXPECT_GE(size[0], size[1]);
}

TEST_F(VolumeRenderingGeode, ChangeOfTheInactiveDataSetIsNotHandedOver)
{
    load(data::Storage::PatientData, 40, 30, 20);
    QsVolumeRendering renderer;
    int homed = 0;
    CTestViewHost host([&] { ++homed; });
    renderer.setHost(&host);
    const SVolumeRenderingBranch branch = createVolumeRenderingBranch(nullptr, &renderer);
    updateTraversal(branch.transform);
    ASSERT_EQ(homed, 1);
    load(data::Storage::AuxData, 24, 22, 10);
    updateTraversal(branch.transform);
    EXPECT_EQ(homed, 1);
    EXPECT_FLOAT_EQ(renderer.getRealSizeX(), 40.0f);
}

TEST_F(VolumeRenderingGeode, StorageErrorIsLoggedAndTheRendererKeepsItsVolume)
{
    load(data::Storage::PatientData, 40, 30, 20);
    QsVolumeRendering renderer;
    const SVolumeRenderingBranch branch = createVolumeRenderingBranch(nullptr, &renderer);
    updateTraversal(branch.transform);
    ASSERT_FLOAT_EQ(renderer.getRealSizeX(), 40.0f);

    // Without the examination nobody names the active data set (the answer is 0).
    exam.reset();
    data::test::CLogCapture log;
    storage->invalidate(entry(data::Storage::ActiveDataSet), 0);
    EXPECT_NO_THROW(updateTraversal(branch.transform));
    EXPECT_NE(log.text().find("osgQsVolumeRenderingGeode::updateFromStorage(): "),
              std::string::npos)
        << log.text();
    EXPECT_FLOAT_EQ(renderer.getRealSizeX(), 40.0f);
}

TEST_F(VolumeRenderingGeode, GeodeWithoutRendererOrWithAnotherDrawableDoesNothing)
{
    load(data::Storage::PatientData, 40, 30, 20);
    QsVolumeRendering renderer;
    int homed = 0;
    CTestViewHost host([&] { ++homed; });
    renderer.setHost(&host);
    SVolumeRenderingBranch branch = createVolumeRenderingBranch(nullptr, nullptr);
    updateTraversal(branch.transform);
    // A drawable of another kind first.
    osg::ref_ptr<osgQsVolumeRenderingGeode> geode = new osgQsVolumeRenderingGeode;
    geode->addDrawable(new osg::Geometry);
    osg::ref_ptr<osgQsVolumeRendering> second = new osgQsVolumeRendering;
    second->setRenderer(&renderer);
    geode->addDrawable(second);
    updateTraversal(geode);
    EXPECT_EQ(homed, 0);
    EXPECT_NE(renderer.getErrors() & QsVolumeRendering::ERROR_NO_DATA, 0u);
}

TEST_F(VolumeRenderingGeode, EmptyVolumeDrawsNothingAndKeepsTheRendererWorking)
{
    {
        data::CObjectPtr<data::CDensityData> empty(
            storage->getEntry(data::Storage::PatientData, data::ENTRY_READ));
        empty->resize(0, 0, 0, 0);
        storage->invalidate(empty.getEntry(), 0);
    }
    QsVolumeRendering renderer;
    const SVolumeRenderingBranch branch = createVolumeRenderingBranch(nullptr, &renderer);
    updateTraversal(branch.transform);
    EXPECT_FLOAT_EQ(renderer.getRealSizeX(), 0.0f);
    EXPECT_TRUE(branch.drawable->getBoundingBox().valid());

    load(data::Storage::PatientData, 40, 30, 20);
    updateTraversal(branch.transform);
    EXPECT_FLOAT_EQ(renderer.getRealSizeX(), 40.0f);
    ASSERT_TRUE(vrtest::waitPrepared(renderer));
}

TEST_F(VolumeRenderingGeode, AWorkspaceLoadedOverTheOpenPlanningReleasesItsVolume)
{
    // The open planning's volume, rendered and prepared, and a workspace of another.
    load(data::Storage::PatientData, 24, 22, 10);
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("ostrada-vr-release-" + std::to_string(::getpid()) + ".edp"))
                                 .string();
    ASSERT_TRUE(data::saveWorkspace(path, {data::Storage::PatientData},
                                    tvk::mod::CProgress::TProgressFunc(&ostrada::test::keepGoing)));
    load(data::Storage::PatientData, 40, 30, 20);
    QsVolumeRendering renderer;
    const SVolumeRenderingBranch branch = createVolumeRenderingBranch(nullptr, &renderer);
    updateTraversal(branch.transform);
    ASSERT_TRUE(vrtest::waitPrepared(renderer));
    tvk::img::CDensityVolume::tStorage open;
    {
        data::CObjectPtr<data::CDensityData> volume(
            storage->getEntry(data::Storage::PatientData, data::ENTRY_READ));
        open = volume->getStorage();
    }

    const bool loaded =
        data::loadWorkspace(path, tvk::mod::CProgress::TProgressFunc(&ostrada::test::keepGoing));
    std::filesystem::remove(path);
    ASSERT_TRUE(loaded);
    updateTraversal(branch.transform);
    ASSERT_FLOAT_EQ(renderer.getRealSizeX(), 24.0f);
    // The load freed the open planning and the renderer took the new volume: nothing but
    // this test holds the old voxels any more, however long the renderer lives on.
    EXPECT_EQ(open.getReferences(), 1);
    ASSERT_TRUE(vrtest::waitPrepared(renderer));
    EXPECT_EQ(open.getReferences(), 1);
}
