// Real pointer drags through the X server on implant draggers in a viewer window.
#include "graph/scene/DragRig.h"

#include "graph/scene/AppMode.h"
#include "graph/implants/DraggableGeometry.h"
#include "graph/implants/ImplantDraggerHolders.h"
#include "graph/scene/SafeRotation.h"

#include "data/document/GlobalSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using implants::test::CDragRig;
using osgManipulator::MotionCommand;
using scene::CAppMode;

namespace
{
// World up, which is also the implant's axis in its local frame.
const osg::Vec3d Z(0, 0, 1);
// Axial slice plane z = 0 through the origin.
const osg::Plane AXIAL(0, 0, 1, 0);

// Only the 3x3 part of m applies, so the placement's translation has no effect on the axis.
osg::Vec3d axisOf(const osg::Matrixd& m) { return osg::Matrixd::transform3x3(Z, m); }

//! An implant of 10 mm at `placement` in manipulation mode, its reported placements recorded.
class ImplantDragTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The mode lives in a singleton, so it is reset first to avoid inheriting another test's
        // mode; draggers react only in object manipulation mode, as the mode test below shows.
        CAppMode::getInstance()->resetMode();
        CAppMode::getInstance()->setMode(CAppMode::MODE_OBJECT_MANIPULATION);
    }
    // Resetting again keeps the manipulation mode from leaking into later tests.
    void TearDown() override { CAppMode::getInstance()->resetMode(); }

    // Records each motion's stage and reported placement in arrival order, so tests can check the
    // stage sequence and the first and last placements.
    bool onMotion(const osg::Matrixd& m, const MotionCommand& c, long)
    {
        stages.push_back(c.getStage());
        stored.push_back(m);
        return true;
    }

    osg::ref_ptr<osg::CDraggableGeometry> implantAt(const osg::Matrixd& placement)
    {
        osg::ref_ptr<osg::CDraggableGeometry> node =
            new osg::CDraggableGeometry(placement, 0, true);
        // This connection is the only thing that fills stages and stored; a drag the draggers
        // ignore leaves both empty.
        node->getCallback()->getMotionSignal().connect(this, &ImplantDragTest::onMotion);
        return node;
    }

    //! Draggers of one kind of view on `node`, sized for an implant of 10 mm.
    template <class THolder, class... TArgs>
    static osg::ref_ptr<THolder> withDraggers(osg::CDraggableGeometry* node, const TArgs&... args)
    {
        // The constructor hangs the holder on node; setLength(10) then sizes the handles, putting
        // for example the upper ball 14 mm up the axis and the ring 3.33 to 5.33 mm from the entry
        // point.
        osg::ref_ptr<THolder> holder = new THolder(node, args...);
        holder->setLength(10);
        return holder;
    }

    //! The placements reported are all finite: nothing else may be stored with the plan.
    void expectAllFinite() const
    {
        // Every stored placement is checked, not only the last.
        for (const auto& m : stored) EXPECT_TRUE(scene::isFinite(m));
    }

    std::vector<MotionCommand::Stage> stages;
    std::vector<osg::Matrixd> stored;
};

// Expected stages when a drag is picked but every move after START is discarded.
const std::vector<MotionCommand::Stage> START_ONLY{MotionCommand::START};
}  // namespace

TEST_F(ImplantDragTest, TheAxialBallsMoveATiltedImplantInTheSlicePlane)
{
    // The axis is tilted 45 degrees towards +x in the x-z plane, and the entry point is (2, 1, 0).
    const osg::Matrixd placement =
        osg::Matrixd::rotate(Z, osg::Vec3d(1, 0, 1)) * osg::Matrixd::translate(2, 1, 0);
    auto node = implantAt(placement);
    auto holder = withDraggers<COrthoPlaneDraggerHolder>(node.get(), AXIAL);
    CDragRig rig(node.get());

    // The upper ball sits 14 mm up the implant's axis.
    const osg::Vec3d ball = osg::Vec3d(0, 0, 14) * placement;
    const osg::Vec2i from = rig.toPixel(ball);
    const osg::Vec2i to = from + osg::Vec2i(-30, 20);
    // Four pointer positions give one START and three MOVE stages; the release adds no stage of
    // its own.
    ASSERT_TRUE(rig.drag({from, from + osg::Vec2i(-10, 5), from + osg::Vec2i(-20, 10), to}));

    ASSERT_EQ(stages,
              (std::vector<MotionCommand::Stage>{MotionCommand::START, MotionCommand::MOVE,
                                                 MotionCommand::MOVE, MotionCommand::MOVE}));
    // START reports the placement before any change.
    EXPECT_EQ(stored.front(), placement);
    // Both pointer positions are intersected with the plane z = 0; getting (-3, -2) for a (-30,
    // 20) pixel move means 10 pixels per mm, with pixel y running against world y in this default
    // view.
    const osg::Vec3d delta = rig.onPlane(to, osg::Vec3d(), Z) - rig.onPlane(from, osg::Vec3d(), Z);
    EXPECT_NEAR(delta.x(), -3.0, 1e-6);
    EXPECT_NEAR(delta.y(), -2.0, 1e-6);
    const osg::Matrixd moved = node->getGeometryTransform()->getMatrix();
    EXPECT_LT((moved.getTrans() - (placement.getTrans() + delta)).length(), 1e-6);
    // A translation must leave the tilted axis exactly as it was.
    EXPECT_LT((axisOf(moved) - axisOf(placement)).length(), 1e-9);
    // The last reported placement is the one the node ends with.
    EXPECT_EQ(stored.back(), moved);
    expectAllFinite();
}

TEST_F(ImplantDragTest, TheAxialRingTurnsTheImplantAboutTheSliceNormalThroughItsEntryPoint)
{
    const osg::Matrixd placement =
        osg::Matrixd::rotate(Z, osg::Vec3d(1, 0, 1)) * osg::Matrixd::translate(2, 1, 0);
    auto node = implantAt(placement);
    auto holder = withDraggers<COrthoPlaneDraggerHolder>(node.get(), AXIAL);
    CDragRig rig(node.get());

    // On the ring (radii 3.33 to 5.33) from 0 to 90 degrees.
    const osg::Vec3d entry = placement.getTrans();
    // The drag starts on the +x side of the entry point, passes 45 degrees and ends on +y, a
    // counter-clockwise quarter turn seen from above.
    const osg::Vec2i from = rig.toPixel(entry + osg::Vec3d(4.3, 0, 0));
    const osg::Vec2i mid = rig.toPixel(entry + osg::Vec3d(3.0, 3.0, 0));
    const osg::Vec2i to = rig.toPixel(entry + osg::Vec3d(0, 4.3, 0));
    ASSERT_TRUE(rig.drag({from, mid, to}));

    ASSERT_EQ(stages.size(), 3u);
    EXPECT_EQ(stages.front(), MotionCommand::START);
    const osg::Matrixd turned = node->getGeometryTransform()->getMatrix();
    // Turning the axis (1, 0, 1)/sqrt 2 by 90 degrees about z maps x to y, which gives (0, 1,
    // 1)/sqrt 2.
    const osg::Vec3d expected = osg::Vec3d(0, 1, 1) / std::sqrt(2.0);
    EXPECT_LT((axisOf(turned) - expected).length(), 1e-6);
    // The pivot is the entry point, so it stays where it was.
    EXPECT_LT((turned.getTrans() - entry).length(), 1e-6);
    expectAllFinite();
}

TEST_F(ImplantDragTest, ARingDragThroughTheCentreIgnoresThatMoveAndStoresNoNaN)
{
    const osg::Matrixd placement = osg::Matrixd::translate(2, 1, 0);
    auto node = implantAt(placement);
    auto holder = withDraggers<COrthoPlaneDraggerHolder>(node.get(), AXIAL);
    CDragRig rig(node.get());

    const osg::Vec3d entry = placement.getTrans();
    const osg::Vec2i from = rig.toPixel(entry + osg::Vec3d(4.3, 0, 0));
    // At the centre the angle about the ring axis is undefined.
    const osg::Vec2i centre = rig.toPixel(entry);
    ASSERT_TRUE(rig.drag({from, centre}));
    // The move onto the centre produced no MOVE, and both the node's and the composite dragger's
    // matrices stay as they were and finite.
    EXPECT_EQ(stages, START_ONLY);
    EXPECT_EQ(node->getGeometryTransform()->getMatrix(), placement);
    EXPECT_TRUE(scene::isFinite(node->getCompositeDragger()->getMatrix()));

    stages.clear();
    // Passing through the centre must not end the drag: the later point on -y still gives one
    // MOVE, measured from the original start.
    ASSERT_TRUE(rig.drag({from, centre, rig.toPixel(entry + osg::Vec3d(0, -4.3, 0))}));
    ASSERT_EQ(stages.size(), 2u);
    // A quarter turn clockwise: x goes to -y.
    const osg::Vec3d x =
        osg::Matrixd::transform3x3(osg::Vec3d(1, 0, 0), node->getGeometryTransform()->getMatrix());
    EXPECT_LT((x - osg::Vec3d(0, -1, 0)).length(), 1e-6);
    expectAllFinite();
}

TEST_F(ImplantDragTest, OutsideTheManipulationModeDragsDoNothing)
{
    // Undoes SetUp's mode so that no dragger should react.
    CAppMode::getInstance()->resetMode();
    const osg::Matrixd placement = osg::Matrixd::translate(2, 1, 0);
    auto node = implantAt(placement);
    auto holder = withDraggers<COrthoPlaneDraggerHolder>(node.get(), AXIAL);
    CDragRig rig(node.get());

    const osg::Vec3d entry = placement.getTrans();
    // One drag starts at the entry point and one crosses the ring; both still run through the
    // window.
    ASSERT_TRUE(rig.drag({rig.toPixel(entry), rig.toPixel(entry + osg::Vec3d(5, 5, 0))}));
    ASSERT_TRUE(rig.drag(
        {rig.toPixel(entry + osg::Vec3d(4.3, 0, 0)), rig.toPixel(entry + osg::Vec3d(0, 4.3, 0))}));
    EXPECT_TRUE(stages.empty());
    // The rig's handler also registered no picks.
    EXPECT_EQ(rig.handler().picks, 0);
    EXPECT_EQ(node->getGeometryTransform()->getMatrix(), placement);
    // Material 0 is the resting colour, so no handle was left highlighted.
    EXPECT_EQ(
        holder->getTranslationDragger()->getStateSet()->getAttribute(osg::StateAttribute::MATERIAL),
        holder->getTranslationDragger()->getMaterial(0));
}

TEST_F(ImplantDragTest, AHeldBallTurnsYellowAndBackToTheAxisColour)
{
    // The implant lies along +x, so the view from above shows its balls side on.
    const osg::Matrixd placement = osg::Matrixd::rotate(Z, osg::Vec3d(1, 0, 0));
    auto node = implantAt(placement);
    auto holder = withDraggers<COrthoPlaneDraggerHolder>(node.get(), AXIAL);
    CDragRig rig(node.get());

    // The upper ball at x = 14, seen from above.
    const osg::Vec2i ball = rig.toPixel(osg::Vec3d(14, 0, 0));
    // Colours are read from the rendered frame at the ball's pixel, first before any press.
    osg::ref_ptr<osg::Image> before = rig.grab();
    const osg::Vec4 blue = CDragRig::pixel(*before, ball);
    // Draggers on the axial slice are blue at rest.
    EXPECT_GT(blue.b(), 0.5f);
    EXPECT_LT(blue.r() + blue.g(), 0.2f);

    ASSERT_TRUE(rig.moveTo(ball));
    // A press without any move is enough to switch the held ball to yellow.
    ASSERT_TRUE(rig.press());
    const osg::Vec4 held = CDragRig::pixel(*rig.grab(), ball);
    EXPECT_GT(held.r(), 0.5f);
    EXPECT_GT(held.g(), 0.5f);
    EXPECT_LT(held.b(), 0.2f);
    ASSERT_TRUE(rig.release());
    const osg::Vec4 after = CDragRig::pixel(*rig.grab(), ball);
    // After release the blue comes back to within 0.02 of the first reading.
    EXPECT_NEAR(after.b(), blue.b(), 0.02f);
    EXPECT_LT(after.r() + after.g(), 0.2f);
}

TEST_F(ImplantDragTest, TheThreeDArrowsMoveTheImplantAlongItsAxisOnly)
{
    const osg::Matrixd placement =
        osg::Matrixd::rotate(Z, osg::Vec3d(0, 1, 0)) * osg::Matrixd::translate(1, -2, 0);
    auto node = implantAt(placement);
    // Besides its rings, the 3D view holder adds arrows that move the implant along its axis and
    // view-plane balls.
    auto holder = withDraggers<C3DViewDraggerHolder>(node.get());
    CDragRig rig(node.get());

    // The upper arrow's shaft runs from 14 to 15 mm up the axis.
    const osg::Vec2i from = rig.toPixel(osg::Vec3d(0, 0, 14.5) * placement);
    const osg::Vec2i to = from + osg::Vec2i(30, -25);
    ASSERT_TRUE(rig.drag({from, from + osg::Vec2i(10, -10), to}));
    ASSERT_EQ(stages.size(), 3u);
    const osg::Matrixd moved = node->getGeometryTransform()->getMatrix();
    // Only the part of the drag along the axis counts: -25 pixels in screen y become +2.5 mm along
    // world y, taking the entry point from (1, -2, 0) to (1, 0.5, 0), while the 30 pixels in x are
    // dropped.
    EXPECT_LT((moved.getTrans() - osg::Vec3d(1, 0.5, 0)).length(), 1e-6);
    EXPECT_LT((axisOf(moved) - osg::Vec3d(0, 1, 0)).length(), 1e-9);
    expectAllFinite();
}

TEST_F(ImplantDragTest, TheThreeDViewPlaneBallsFollowThePointerParallelToTheScreen)
{
    const osg::Matrixd placement =
        osg::Matrixd::rotate(Z, osg::Vec3d(0, 1, 0)) * osg::Matrixd::translate(1, -2, 0);
    auto node = implantAt(placement);
    auto holder = withDraggers<C3DViewDraggerHolder>(node.get());
    CDragRig rig(node.get());
    // Seen from the side: the screen plane is x-z.
    rig.lookAt(osg::Vec3d(0, -100, 0), osg::Vec3d(), Z);

    // The upper view-plane ball: 18 mm up the axis, which now points away from the viewer;
    // seen from the side it is the one nearer the viewer... take the lower one, at -13.33.
    const osg::Vec3d ball = osg::Vec3d(0, 0, -(10.0f / 3.0f + 10)) * placement;
    // The pointer goes 0.5 mm from the ball's centre, still on the ball.
    const osg::Vec2i from = rig.toPixel(ball + osg::Vec3d(0, 0, 0.5));
    const osg::Vec2i to = from + osg::Vec2i(20, -10);
    ASSERT_TRUE(rig.drag({from, to}));
    ASSERT_EQ(stages.size(), 2u);
    const osg::Vec3d delta =
        rig.onPlane(to, ball, osg::Vec3d(0, 1, 0)) - rig.onPlane(from, ball, osg::Vec3d(0, 1, 0));
    EXPECT_LT(
        (node->getGeometryTransform()->getMatrix().getTrans() - (osg::Vec3d(1, -2, 0) + delta))
            .length(),
        1e-6);
    // A move parallel to the screen leaves depth along y untouched.
    EXPECT_NEAR(delta.y(), 0.0, 1e-9);
    // The lower bound only confirms that the move was not ignored.
    EXPECT_GT(delta.length(), 2.0);
}

TEST_F(ImplantDragTest, TheThreeDRingTurnsTheImplantAboutTheRingAxisThroughItsEntryPoint)
{
    // The implant along +y: its second ring lies in the x-y plane, seen a little from below.
    const osg::Matrixd placement =
        osg::Matrixd::rotate(Z, osg::Vec3d(0, 1, 0)) * osg::Matrixd::translate(1, -2, 0);
    auto node = implantAt(placement);
    auto holder = withDraggers<C3DViewDraggerHolder>(node.get());
    CDragRig rig(node.get());
    // Viewed from above and slightly to the -y side, with +y up on screen, so the horizontal ring
    // is seen at a slant and can be picked.
    rig.lookAt(osg::Vec3d(0, -40, 100), osg::Vec3d(), osg::Vec3d(0, 1, 0));

    const osg::Vec3d entry = placement.getTrans();
    // Pixel of the point 4.3 mm from the entry point at the given angle in the x-y plane, which
    // lies on the ring between 3.33 and 5.33.
    auto onRing = [&](double degrees)
    {
        const double a = osg::DegreesToRadians(degrees);
        return rig.toPixel(entry + osg::Vec3d(std::cos(a), std::sin(a), 0) * 4.3);
    };
    // Cylinder dragger 1 turns about -y in the holder's frame; this placement turns z onto y, a
    // quarter turn about -x, which maps -y onto world z.
    auto* ring = holder->getRotationDragger()->getCylinderDragger(1);
    ASSERT_TRUE(rig.moveTo(onRing(60)));
    ASSERT_TRUE(rig.press());
    // Pressing on the ring switches it to its highlight material 1.
    EXPECT_EQ(ring->getStateSet()->getAttribute(osg::StateAttribute::MATERIAL),
              ring->getMaterial(1));
    ASSERT_TRUE(rig.moveTo(onRing(90)));
    ASSERT_TRUE(rig.moveTo(onRing(120)));
    ASSERT_TRUE(rig.release());
    expectAllFinite();
    // The press gave START and the two moves gave MOVE.
    ASSERT_EQ(stages.size(), 3u);

    // A turn about the world z axis through the entry point, counter-clockwise. The
    // library's cylinder projection sets the amount, not the angle the pointer swept.
    const osg::Matrixd turned = node->getGeometryTransform()->getMatrix();
    const osg::Vec3d axis = axisOf(turned);
    EXPECT_NEAR(axis.z(), 0.0, 1e-6);
    EXPECT_NEAR(axis.length(), 1.0, 1e-6);
    // Writing the axis as (-sin a, cos a, 0) makes a the counter-clockwise angle from +y, so the
    // starting axis +y has a = 0.
    const double angle = std::atan2(-axis.x(), axis.y());
    EXPECT_GT(angle, osg::DegreesToRadians(20.0));
    EXPECT_LT(angle, osg::DegreesToRadians(180.0));
    EXPECT_LT((turned.getTrans() - entry).length(), 1e-6);
}

TEST_F(ImplantDragTest, TheNormalViewBallsMoveTheImplantInTheAnnouncedPlane)
{
    auto node = implantAt(osg::Matrixd::identity());
    auto holder = withDraggers<CNormalPlaneDraggerHolder>(node.get(), AXIAL);
    osg::Vec3f p(0, 0, 0), d(0, 1, 0);
    // The plane is announced after the holder exists: a point at the origin and the direction +y.
    NormalPlaneMovedSignal::getInstance()->invoke(p, d);
    CDragRig rig(node.get());
    // The camera sits on +y looking back at the origin, so the announced plane faces it.
    rig.lookAt(osg::Vec3d(0, 100, 0), osg::Vec3d(), Z);

    // The upper ball, 14 mm up the z axis of the unplaced implant.
    const osg::Vec2i from = rig.toPixel(osg::Vec3d(0, 0, 14));
    const osg::Vec2i to = from + osg::Vec2i(20, 10);
    ASSERT_TRUE(rig.drag({from, to}));
    ASSERT_EQ(stages.size(), 2u);
    const osg::Vec3d normal(0, 1, 0);
    const osg::Vec3d delta =
        rig.onPlane(to, osg::Vec3d(), normal) - rig.onPlane(from, osg::Vec3d(), normal);
    EXPECT_LT((node->getGeometryTransform()->getMatrix().getTrans() - delta).length(), 1e-6);
    EXPECT_NEAR(delta.y(), 0.0, 1e-9);
    // sqrt 5 is a 2 by 1 mm move for the (20, 10) pixel drag, the same 10 pixels per mm as in the
    // axial tests.
    EXPECT_NEAR(delta.length(), std::sqrt(5.0), 1e-6);
}
