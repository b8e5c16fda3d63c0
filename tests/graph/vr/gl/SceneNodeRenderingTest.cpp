// The renderer's node in the 3D canvas: it draws the active data set's volume where
// the volume is and nowhere else, and its cutting plane removes the half it should.
#include "VolumeSceneFixture.h"

#include <gtest/gtest.h>

using namespace QsVR;
using vrtest::SRect;

namespace
{
// 64 x 64 x 48 voxels of 1 mm: air with a block of bone at x, y in [8, 56), z in [4, 44).
constexpr int NX = 64, NY = 64, NZ = 48;
short blockOfBone(int x, int y, int z)
{
    const bool inside = x >= 8 && x < 56 && y >= 8 && y < 56 && z >= 4 && z < 44;
    return inside ? 2000 : -1000;
}

const int CLEAR_BLACK[3] = {0, 0, 0};
const int CLEAR_BLUE_GREY[3] = {51, 51, 102};

class SceneNodeRendering : public vrtest::VolumeSceneFixture
{
protected:
    void SetUp() override
    {
        VolumeSceneFixture::SetUp();
        addCanvas(320, 240);
        ASSERT_TRUE(show());
        loadVolume(data::Storage::PatientData, NX, NY, NZ, 1.0, blockOfBone);
        window->setBackgroundColour(osg::Vec4(0, 0, 0, 1));
        // Full resolution: the block's edges stay sharp.
        renderer().setQuality(3);
        renderer().setRenderingMode(VR_MODE_MIP);
        renderer().setLookupTable(1);
        renderer().enable(true);
        ASSERT_TRUE(frameUntilUploaded(NX));
    }

    //! The block, and its parts above and below z = +-4 mm, in the geode's frame
    //! (the volume centred at the origin).
    SRect block() const { return project({-24, -24, -20}, {24, 24, 20}); }
    SRect upperPart() const { return project({-24, -24, 4}, {24, 24, 20}); }
    SRect lowerPart() const { return project({-24, -24, -20}, {24, 24, -4}); }
};

}  // namespace

TEST_F(SceneNodeRendering, VolumeShowsWhereItIsAndNowhereElse)
{
    EXPECT_FLOAT_EQ(renderer().getRealSizeX(), float(NX));
    EXPECT_FLOAT_EQ(renderer().getRealSizeZ(), float(NZ));
    osg::ref_ptr<osg::Image> image = frameNow();
    ASSERT_TRUE(image.valid());
    gui::test::savePng(image.get(), "vrnode_block_mip.png");
    const SRect r = block();
    ASSERT_GT(r.x1 - r.x0, 20) << "the block is too small on the screen to judge";
    EXPECT_GT(vrtest::litFraction(image.get(), r.grown(-3), CLEAR_BLACK), 0.98);
    EXPECT_EQ(vrtest::litOutside(image.get(), r.grown(3), CLEAR_BLACK), 0);

    // Switched off, the scene shows only its background.
    renderer().enable(false);
    image = frameNow();
    EXPECT_EQ(vrtest::litOutside(image.get(), SRect{}, CLEAR_BLACK), 0);
}

TEST_F(SceneNodeRendering, CuttingPlaneRemovesTheUpperHalf)
{
    // The modes that composite surfaces are cut; the projections are not.
    renderer().setRenderingMode(VR_MODE_SURFACE);
    renderer().setLookupTable(7);
    window->setBackgroundColour(osg::Vec4(0.2f, 0.2f, 0.4f, 1));
    ASSERT_FALSE(upperPart().overlaps(lowerPart()));
    // The panel's slider starts at the far end: nothing is cut.
    osg::ref_ptr<osg::Image> image = frameNow();
    EXPECT_GT(vrtest::litFraction(image.get(), upperPart().grown(-3), CLEAR_BLUE_GREY), 0.98);

    // Through the centre: the plane faces down the scene's z axis and keeps what lies below.
    renderer().setCuttingPlaneShift(0.0f);
    image = frameNow();
    gui::test::savePng(image.get(), "vrnode_block_cut.png");
    EXPECT_LT(vrtest::litFraction(image.get(), upperPart().grown(-3), CLEAR_BLUE_GREY), 0.01);
    EXPECT_GT(vrtest::litFraction(image.get(), lowerPart().grown(-3), CLEAR_BLUE_GREY), 0.98);

    // Turned upside down above the node, the volume's upper half is kept: it is now
    // the lower half on the screen.
    osg::ref_ptr<osg::MatrixTransform> turn =
        new osg::MatrixTransform(osg::Matrixd::rotate(std::acos(-1.0), osg::Y_AXIS));
    root->removeChild(branch.transform);
    root->addChild(turn);
    turn->addChild(branch.transform);
    image = frameNow();
    EXPECT_NEAR(renderer().getParameters().plane[2], 1.0f, 1e-6);
    EXPECT_LT(vrtest::litFraction(image.get(), upperPart().grown(-3), CLEAR_BLUE_GREY), 0.01);
    EXPECT_GT(vrtest::litFraction(image.get(), lowerPart().grown(-3), CLEAR_BLUE_GREY), 0.98);

    // Moved past the volume, the plane cuts everything.
    renderer().setCuttingPlaneShift(-0.75f);
    image = frameNow();
    EXPECT_EQ(vrtest::litOutside(image.get(), SRect{}, CLEAR_BLUE_GREY), 0);
}

TEST_F(SceneNodeRendering, AnotherActiveDataSetIsDrawnInItsPlace)
{
    // A smaller block, in data set 201.
    loadVolume(
        data::Storage::AuxData, 32, 32, 32, 1.0,
        [](int x, int y, int z)
        { return short(x >= 8 && x < 24 && y >= 8 && y < 24 && z >= 8 && z < 24 ? 2000 : -1000); });
    SetActiveDataSetSignal::getInstance()->invoke(data::Storage::AuxData);
    ASSERT_TRUE(frameUntilUploaded(32));
    EXPECT_FLOAT_EQ(renderer().getRealSizeX(), 32.0f);
    osg::ref_ptr<osg::Image> image = frameNow();
    gui::test::savePng(image.get(), "vrnode_second_data_set.png");
    const SRect r = project({-8, -8, -8}, {8, 8, 8});
    EXPECT_GT(vrtest::litFraction(image.get(), r.grown(-3), CLEAR_BLACK), 0.98);
    EXPECT_EQ(vrtest::litOutside(image.get(), r.grown(3), CLEAR_BLACK), 0);
}
