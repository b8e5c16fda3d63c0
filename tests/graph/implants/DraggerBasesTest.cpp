// Dragger handling fed with pointer information made by hand: exact pointer
// positions, no window.
#include "graph/implants/DraggableGeometry.h"
#include "graph/implants/ImplantDraggerHolders.h"
#include "graph/scene/SafeRotation.h"

#include "data/document/GlobalSignals.h"

#include <osg/PolygonOffset>
#include <osgGA/GUIActionAdapter>

#include <gtest/gtest.h>

#include <vector>

using namespace osgManipulator;
using EventType = osgGA::GUIEventAdapter::EventType;

namespace
{
// Ignores every request except redraws, which it counts so a test can check that dropping a held
// look asks for one.
struct SAction : osgGA::GUIActionAdapter
{
    void requestRedraw() override { ++redraws; }
    void requestContinuousUpdate(bool) override {}
    void requestWarpPointer(float, float) override {}
    int redraws = 0;
};

//! Sends events to a dragger below a draggable geometry as an orthographic camera
//! looking down -z at 0.1 mm per pixel would give them.
class DraggerBasesTest : public ::testing::Test
{
public:
    // 40 mm of ortho width over 400 pixels gives 0.1 mm per pixel. Looking from +z towards the
    // origin with y up makes screen x world x and screen y world y. The depth range −1000..1000
    // covers every point used here.
    DraggerBasesTest()
    {
        camera = new osg::Camera;
        camera->setViewport(0, 0, 400, 400);
        camera->setProjectionMatrixAsOrtho(-20, 20, -20, 20, -1000, 1000);
        camera->setViewMatrixAsLookAt(osg::Vec3d(0, 0, 100), osg::Vec3d(), osg::Vec3d(0, 1, 0));
    }

    // Records the stage and matrix of each report, and the tag is ignored.
    bool onMotion(const osg::Matrixd& m, const MotionCommand& c, long)
    {
        stages.push_back(c.getStage());
        matrices.push_back(m);
        return true;
    }

    //! A draggable geometry placed at `placement` whose stages and matrices are recorded.
    osg::ref_ptr<osg::CDraggableGeometry> watched(const osg::Matrixd& placement)
    {
        // Tag 0. Every report on the motion signal is recorded by onMotion.
        osg::ref_ptr<osg::CDraggableGeometry> node =
            new osg::CDraggableGeometry(placement, 0, true);
        node->getCallback()->getMotionSignal().connect(this, &DraggerBasesTest::onMotion);
        return node;
    }

    //! Hands `dragger` one event at world (x, y) with a pick path ending at it.
    bool send(Dragger* dragger, EventType type, double x, double y)
    {
        // The pick path is the dragger's own first parental path, so the dragger sees itself as
        // picked. The mouse position maps world −20..20 to pixels 0..400, so world (2, 1) becomes
        // pixel (220, 210). The function returns whether handle() took the event.
        PointerInfo pointer;
        pointer.setCamera(camera.get());
        pointer.addIntersection(dragger->getParentalNodePaths().front(), osg::Vec3d());
        pointer.setMousePosition((x + 20) * 10, (y + 20) * 10);
        osg::ref_ptr<osgGA::GUIEventAdapter> ea = new osgGA::GUIEventAdapter;
        ea->setEventType(type);
        return dragger->handle(pointer, *ea, action);
    }

    // Applies only the rotation part to +z, giving the direction of the implant's local z axis
    // without its translation.
    static osg::Vec3d axisOf(const osg::Matrixd& m)
    {
        return osg::Matrixd::transform3x3(osg::Vec3d(0, 0, 1), m);
    }

    osg::ref_ptr<osg::Camera> camera;
    SAction action;
    std::vector<MotionCommand::Stage> stages;
    std::vector<osg::Matrixd> matrices;
};
}  // namespace

// The rotation takes local z onto x, and the translation puts the implant at (2, 1, 0). Pressing
// at (2, 1) and dragging to (5, −3) is a shift of (3, −4), so the implant ends at (5, −3, 0) with
// its axis still along x. Two reports come in: START and one MOVE, and the release adds none.
TEST_F(DraggerBasesTest, APlaneDraggerInsideATurnedImplantTranslatesInItsConstructionPlane)
{
    // The implant lies along x; the slice plane stays z = 0.
    const osg::Matrixd placement = osg::Matrixd::rotate(osg::Vec3d(0, 0, 1), osg::Vec3d(1, 0, 0)) *
                                   osg::Matrixd::translate(2, 1, 0);
    auto node = watched(placement);
    osg::ref_ptr<COrthoPlaneDraggerHolder> h =
        new COrthoPlaneDraggerHolder(node.get(), osg::Plane(0, 0, 1, 0));
    auto* d = h->getTranslationDragger();
    EXPECT_TRUE(send(d, EventType::PUSH, 2, 1));
    EXPECT_TRUE(send(d, EventType::DRAG, 5, -3));
    EXPECT_TRUE(send(d, EventType::RELEASE, 5, -3));
    ASSERT_EQ(stages.size(), 2u);
    const osg::Matrixd moved = node->getGeometryTransform()->getMatrix();
    EXPECT_LT((moved.getTrans() - osg::Vec3d(5, -3, 0)).length(), 1e-9);
    EXPECT_LT((axisOf(moved) - osg::Vec3d(1, 0, 0)).length(), 1e-9);
}

// While held, the translation dragger's state set carries material 1 and a polygon offset of
// −1/−1. On release it returns to material 0 with no offset, and a redraw has been requested.
TEST_F(DraggerBasesTest, AHeldPlaneDraggerUsesItsSecondMaterialAndAPolygonOffset)
{
    auto node = watched(osg::Matrixd::identity());
    osg::ref_ptr<COrthoPlaneDraggerHolder> h =
        new COrthoPlaneDraggerHolder(node.get(), osg::Plane(0, 0, 1, 0));
    auto* d = h->getTranslationDragger();
    const osg::StateSet* ss = d->getStateSet();
    send(d, EventType::PUSH, 0, 0);
    EXPECT_EQ(ss->getAttribute(osg::StateAttribute::MATERIAL), d->getMaterial(1));
    auto* offset = dynamic_cast<const osg::PolygonOffset*>(
        ss->getAttribute(osg::StateAttribute::POLYGONOFFSET));
    ASSERT_TRUE(offset);
    EXPECT_EQ(offset->getFactor(), -1.0f);
    EXPECT_EQ(offset->getUnits(), -1.0f);
    send(d, EventType::RELEASE, 0, 0);
    EXPECT_EQ(ss->getAttribute(osg::StateAttribute::MATERIAL), d->getMaterial(0));
    EXPECT_EQ(ss->getAttribute(osg::StateAttribute::POLYGONOFFSET), nullptr);
    EXPECT_GT(action.redraws, 0);
}

// Each event still returns true. Yet no report comes, and the implant stays at identity for both
// the translation and the rotation dragger.
TEST_F(DraggerBasesTest, APointerThatDoesNotProjectChangesNothingAndIsStillHandled)
{
    // Rays along z never meet the plane x = 0.
    auto node = watched(osg::Matrixd::identity());
    osg::ref_ptr<COrthoPlaneDraggerHolder> h =
        new COrthoPlaneDraggerHolder(node.get(), osg::Plane(1, 0, 0, 0));
    for (Dragger* d : {static_cast<Dragger*>(h->getTranslationDragger()),
                       static_cast<Dragger*>(h->getRotationDragger())})
    {
        EXPECT_TRUE(send(d, EventType::PUSH, 3, 3));
        EXPECT_TRUE(send(d, EventType::DRAG, 4, 5));
        EXPECT_TRUE(send(d, EventType::RELEASE, 4, 5));
    }
    EXPECT_TRUE(stages.empty());
    EXPECT_TRUE(node->getGeometryTransform()->getMatrix().isIdentity());
}

// From (100, 0, 0) the rays run along −x, parallel to the plane z = 0, so the press does not
// project. With the camera restored, the drag does project but finds no start, so nothing is
// reported and x stays at 3.
TEST_F(DraggerBasesTest, MovesWithoutAProjectedPressDoNotMoveTheImplant)
{
    // A press that misses the plane and a drag that meets it: no start, so no move.
    auto node = watched(osg::Matrixd::translate(3, 0, 0));
    osg::ref_ptr<CTranslate2DDragger> d = new CTranslate2DDragger(osg::Plane(0, 0, 1, 0));
    node->addDragger(d.get(), true);
    camera->setViewMatrixAsLookAt(osg::Vec3d(100, 0, 0), osg::Vec3d(), osg::Vec3d(0, 0, 1));
    send(d.get(), EventType::PUSH, 0, 0);
    camera->setViewMatrixAsLookAt(osg::Vec3d(0, 0, 100), osg::Vec3d(), osg::Vec3d(0, 1, 0));
    send(d.get(), EventType::DRAG, 5, 5);
    send(d.get(), EventType::RELEASE, 5, 5);
    EXPECT_TRUE(stages.empty());
    EXPECT_EQ(node->getGeometryTransform()->getMatrix().getTrans(), osg::Vec3d(3, 0, 0));
}

// Trace: the press lands on the centre (2, 1), so there is no direction to measure angles from.
// The START is still reported, but the drags to (6, 1) and (2, 5) add no MOVE. Both the geometry
// and the composite dragger matrices stay finite, and the placement keeps its exact start.
TEST_F(DraggerBasesTest, ARotationFromTheCentreIsIgnoredAndStoresNoNaN)
{
    auto node = watched(osg::Matrixd::translate(2, 1, 0));
    osg::ref_ptr<COrthoPlaneDraggerHolder> h =
        new COrthoPlaneDraggerHolder(node.get(), osg::Plane(0, 0, 1, 0));
    auto* d = h->getRotationDragger();
    send(d, EventType::PUSH, 2, 1);  // exactly the rotation centre
    send(d, EventType::DRAG, 6, 1);
    send(d, EventType::DRAG, 2, 5);
    send(d, EventType::RELEASE, 2, 5);
    ASSERT_EQ(stages, std::vector<MotionCommand::Stage>{MotionCommand::START});
    const osg::Matrixd m = node->getGeometryTransform()->getMatrix();
    EXPECT_TRUE(scene::isFinite(m));
    EXPECT_EQ(m, osg::Matrixd::translate(2, 1, 0));
    EXPECT_TRUE(scene::isFinite(node->getCompositeDragger()->getMatrix()));
}

// Trace: the press is 4 to the right of the centre (2, 1), and the drag to (2, 5) is 4 above it,
// so the turn is +90° about +z. Local x then points along y and the translation stays (2, 1, 0).
// The drag onto the centre adds no report, and the drag back to (6, 1) returns to zero angle, so
// START and two MOVEs make three reports.
TEST_F(DraggerBasesTest, ARotationDragTurnsAboutTheSliceNormalAndBackToTheStartIsTheIdentity)
{
    auto node = watched(osg::Matrixd::translate(2, 1, 0));
    osg::ref_ptr<COrthoPlaneDraggerHolder> h =
        new COrthoPlaneDraggerHolder(node.get(), osg::Plane(0, 0, 1, 0));
    auto* d = h->getRotationDragger();
    send(d, EventType::PUSH, 6, 1);
    send(d, EventType::DRAG, 2, 5);  // a quarter turn about +z
    const osg::Matrixd quarter = node->getGeometryTransform()->getMatrix();
    EXPECT_LT(
        (osg::Matrixd::transform3x3(osg::Vec3d(1, 0, 0), quarter) - osg::Vec3d(0, 1, 0)).length(),
        1e-6);
    EXPECT_LT((quarter.getTrans() - osg::Vec3d(2, 1, 0)).length(), 1e-9);
    send(d, EventType::DRAG, 2, 1);  // the centre: ignored
    send(d, EventType::DRAG, 6, 1);  // back to the start
    send(d, EventType::RELEASE, 6, 1);
    ASSERT_EQ(stages.size(), 3u);
    const osg::Matrixd back = node->getGeometryTransform()->getMatrix();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(back(i, j), osg::Matrixd::translate(2, 1, 0)(i, j), 1e-9);
}

// Before any frame has run, the model-view matrix is the identity, so the dragger projects onto
// its own xy plane. The drag from (1, 1) to (3, 4) moves the implant by (2, 3, 0).
TEST_F(DraggerBasesTest, TheViewPlaneDraggerProjectsOnItsOwnXYPlaneBeforeTheFirstFrame)
{
    auto node = watched(osg::Matrixd::identity());
    osg::ref_ptr<C3DViewDraggerHolder> h = new C3DViewDraggerHolder(node.get());
    auto* d = h->getViewPlaneDragger();
    EXPECT_TRUE(d->getModelView().isIdentity());
    send(d, EventType::PUSH, 1, 1);
    send(d, EventType::DRAG, 3, 4);
    EXPECT_LT((node->getGeometryTransform()->getMatrix().getTrans() - osg::Vec3d(2, 3, 0)).length(),
              1e-9);
}

// Before any announcement, both draggers leave the implant at identity and nothing is reported.
TEST_F(DraggerBasesTest, NormalPlaneDraggersWithoutAPlaneDoNothing)
{
    // Nothing answers the normal-plane queries: the frame has no orientation.
    auto node = watched(osg::Matrixd::identity());
    osg::ref_ptr<CNormalPlaneDraggerHolder> h =
        new CNormalPlaneDraggerHolder(node.get(), osg::Plane(0, 0, 1, 0));
    for (Dragger* d : {static_cast<Dragger*>(h->getTranslationDragger()),
                       static_cast<Dragger*>(h->getRotationDragger())})
    {
        send(d, EventType::PUSH, 1, 1);
        send(d, EventType::DRAG, 3, 4);
        send(d, EventType::RELEASE, 3, 4);
    }
    EXPECT_TRUE(stages.empty());
    EXPECT_TRUE(node->getGeometryTransform()->getMatrix().isIdentity());

    // Once the plane is announced, the translation follows it.
    osg::Vec3f p(0, 0, 0), dir(0, -1, 0);
    // Announces the normal plane through the origin with direction (0, −1, 0). The camera then
    // looks from −y towards the origin with z up, so the drag from (0, 0) to (2, 3) becomes the
    // shift (2, 0, 3).
    NormalPlaneMovedSignal::getInstance()->invoke(p, dir);
    camera->setViewMatrixAsLookAt(osg::Vec3d(0, -100, 0), osg::Vec3d(), osg::Vec3d(0, 0, 1));
    auto* t = h->getTranslationDragger();
    send(t, EventType::PUSH, 0, 0);
    send(t, EventType::DRAG, 2, 3);
    send(t, EventType::RELEASE, 2, 3);
    ASSERT_EQ(stages.size(), 2u);
    // Looking along +y with z up: screen x is world x, screen y is world z.
    EXPECT_LT((node->getGeometryTransform()->getMatrix().getTrans() - osg::Vec3d(2, 0, 3)).length(),
              1e-9);
}

// Trace: the rotation takes local z onto y. Dragging from (0, 5) to (4, 7.5) keeps only the y part
// of the shift, 2.5, and the x part of 4 is dropped, so the implant ends at (0, 2.5, 0). Material
// 1 shows the held look during the drag.
TEST_F(DraggerBasesTest, TheLineDraggerMovesAlongItsLineAndLetsGoOfItsHeldLook)
{
    // The implant along y; its arrows move it along y only.
    const osg::Matrixd placement = osg::Matrixd::rotate(osg::Vec3d(0, 0, 1), osg::Vec3d(0, 1, 0));
    auto node = watched(placement);
    osg::ref_ptr<C3DViewDraggerHolder> h = new C3DViewDraggerHolder(node.get());
    auto* d = h->getTranslationDragger();
    send(d, EventType::PUSH, 0, 5);
    EXPECT_EQ(d->getStateSet()->getAttribute(osg::StateAttribute::MATERIAL), d->getMaterial(1));
    send(d, EventType::DRAG, 4, 7.5);
    EXPECT_LT(
        (node->getGeometryTransform()->getMatrix().getTrans() - osg::Vec3d(0, 2.5, 0)).length(),
        1e-6);
    // A release seen along the line does not project, yet the held look goes.
    camera->setViewMatrixAsLookAt(osg::Vec3d(0, 100, 0), osg::Vec3d(), osg::Vec3d(0, 0, 1));
    // The camera now looks from +y along the line itself, so this release cannot project, but
    // material 0 still returns.
    send(d, EventType::RELEASE, 0, 0);
    EXPECT_EQ(d->getStateSet()->getAttribute(osg::StateAttribute::MATERIAL), d->getMaterial(0));
}

// The pick path ends at the rotation dragger, so the translation dragger's handle() answers false
// for a press at pixel (200, 200), which is world (0, 0). No report follows.
TEST_F(DraggerBasesTest, EventsOutsideTheDraggersPickPathAreNotHandled)
{
    auto node = watched(osg::Matrixd::identity());
    osg::ref_ptr<COrthoPlaneDraggerHolder> h =
        new COrthoPlaneDraggerHolder(node.get(), osg::Plane(0, 0, 1, 0));
    PointerInfo pointer;
    pointer.setCamera(camera.get());
    pointer.addIntersection(h->getRotationDragger()->getParentalNodePaths().front(), osg::Vec3d());
    pointer.setMousePosition(200, 200);
    osg::ref_ptr<osgGA::GUIEventAdapter> ea = new osgGA::GUIEventAdapter;
    ea->setEventType(EventType::PUSH);
    EXPECT_FALSE(h->getTranslationDragger()->handle(pointer, *ea, action));
    EXPECT_TRUE(stages.empty());
}
