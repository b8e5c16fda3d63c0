/*
 * Tests a draggable geometry node, which is a switch whose first child holds the geometry and
 * whose second child holds the draggers, and then tests the bounding-box visitor on plain groups.
 * The fixture places the node at x = 10 with tag 7 and gives it a unit box and one plain dragger.
 * It records the stage, matrix and tag of each report on the callback's motion signal. send()
 * builds in-plane translation commands and lets the dragger dispatch them, so each test drives a
 * drag without any pointer events and then compares the records and the geometry transform.
 */
#include "graph/scene/BoundingBoxVisitor.h"
#include "graph/implants/DraggableGeometry.h"

#include <osg/Geode>
#include <osg/ShapeDrawable>
#include <osgManipulator/Command>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using osgManipulator::MotionCommand;

namespace
{
// Centre (0.5, 0.5, 0.5) with size 1 gives a box spanning 0..1 on every axis, which every expected
// box below is built from.
osg::Geode* unitBoxGeode()
{
    osg::Geode* g = new osg::Geode;
    g->addDrawable(new osg::ShapeDrawable(new osg::Box(osg::Vec3(0.5f, 0.5f, 0.5f), 1.0f)));
    return g;
}

// Each corner may differ by at most 1e-5 in length, and a failure prints the corner actually
// found.
void expectBox(const osg::BoundingBox& b, const osg::Vec3& min, const osg::Vec3& max)
{
    EXPECT_LT((b._min - min).length(), 1e-5f)
        << b._min.x() << " " << b._min.y() << " " << b._min.z();
    EXPECT_LT((b._max - max).length(), 1e-5f)
        << b._max.x() << " " << b._max.y() << " " << b._max.z();
}

//! A dragger with no handling of its own.
class CPlainDragger : public osgManipulator::Dragger
{
};

//! A draggable geometry with a unit box, a plain dragger below its composite and a
//! record of what its callback reports.
class DraggableGeometryTest : public ::testing::Test
{
public:
    // The placement translate(10, 0, 0) is the start every test measures against, and 7 is the tag
    // that comes back with each motion report. The connection is kept in the motion member for the
    // fixture's lifetime.
    DraggableGeometryTest()
    {
        node = new osg::CDraggableGeometry(osg::Matrixd::translate(10, 0, 0), 7, true);
        node->setGeometry(unitBoxGeode());
        dragger = new CPlainDragger;
        node->addDragger(dragger.get(), true);
        motion =
            node->getCallback()->getMotionSignal().connect(this, &DraggableGeometryTest::onMotion);
    }

    // Appends one entry to each of the three records per report, so their indices line up.
    bool onMotion(const osg::Matrixd& m, const MotionCommand& c, long tag)
    {
        stages.push_back(c.getStage());
        matrices.push_back(m);
        tags.push_back(tag);
        return true;
    }
    // Command handler that answers true, used to show that such an answer keeps the geometry from
    // moving.
    bool takeAway(const MotionCommand&, long) { return true; }

protected:
    //! Sends one translation command of the given stage through the dragger.
    void send(MotionCommand::Stage stage, const osg::Vec3d& t = osg::Vec3d())
    {
        // The translation lies in the plane z = 0. The local-to-world matrix equals the node's
        // start placement, so a translation t is expected to land the geometry at (10, 0, 0) + t.
        osg::ref_ptr<osgManipulator::TranslateInPlaneCommand> c =
            new osgManipulator::TranslateInPlaneCommand(osg::Plane(0, 0, 1, 0));
        c->setStage(stage);
        c->setTranslation(t);
        const osg::Matrixd l2w = osg::Matrixd::translate(10, 0, 0);
        c->setLocalToWorldAndWorldToLocal(l2w, osg::Matrixd::inverse(l2w));
        dragger->dispatch(*c);
    }

    // Reads where the geometry currently sits, from the translation of its transform.
    osg::Vec3d placement() const { return node->getGeometryTransform()->getMatrix().getTrans(); }

    osg::ref_ptr<osg::CDraggableGeometry> node;
    osg::ref_ptr<osgManipulator::Dragger> dragger;
    tvk::mod::CSignalConnection motion;
    std::vector<MotionCommand::Stage> stages;
    std::vector<osg::Matrixd> matrices;
    std::vector<long> tags;
};
}  // namespace

// Trace: START reports the unchanged translate(10, 0, 0). The first MOVE by (1, 2, 0) gives (11,
// 2, 0). The second MOVE by (3, 2, 0) gives (13, 2, 0), not (14, 4, 0). FINISH adds no entry, so
// there are three reports, each with tag 7.
TEST_F(DraggableGeometryTest, ADragReportsTheStartOnceAndEveryMoveButNotTheFinish)
{
    send(MotionCommand::START);
    send(MotionCommand::MOVE, osg::Vec3d(1, 2, 0));
    send(MotionCommand::MOVE, osg::Vec3d(3, 2, 0));
    send(MotionCommand::FINISH);

    ASSERT_EQ(stages, (std::vector<MotionCommand::Stage>{MotionCommand::START, MotionCommand::MOVE,
                                                         MotionCommand::MOVE}));
    EXPECT_EQ(matrices[0], osg::Matrixd::translate(10, 0, 0));
    EXPECT_EQ(matrices[1].getTrans(), osg::Vec3d(11, 2, 0));
    // Each move is measured from the start, not from the previous move.
    EXPECT_EQ(matrices[2].getTrans(), osg::Vec3d(13, 2, 0));
    EXPECT_EQ(placement(), osg::Vec3d(13, 2, 0));
    EXPECT_EQ(tags, (std::vector<long>{7, 7, 7}));
    // The draggers moved along with the geometry.
    EXPECT_EQ(node->getCompositeDragger()->getMatrix().getTrans(), osg::Vec3d(13, 2, 0));
}

// A START is reported once even when no move follows, and the FINISH leaves the geometry at the
// start.
TEST_F(DraggableGeometryTest, AStartWithoutMovesLeavesThePlacement)
{
    send(MotionCommand::START);
    send(MotionCommand::FINISH);
    EXPECT_EQ(placement(), osg::Vec3d(10, 0, 0));
    EXPECT_EQ(stages.size(), 1u);
}

// With the handler answering true, the composite dragger moves to (11, 0, 0), but the geometry
// stays at (10, 0, 0) and not even the START reaches the motion signal. The handler is
// disconnected again at the end of the test.
TEST_F(DraggableGeometryTest, ACommandHandlerAnsweringTrueKeepsTheGeometryWhileTheDraggersMove)
{
    auto c =
        node->getCallback()->getCommandSignal().connect(this, &DraggableGeometryTest::takeAway);
    send(MotionCommand::START);
    send(MotionCommand::MOVE, osg::Vec3d(1, 0, 0));
    EXPECT_EQ(placement(), osg::Vec3d(10, 0, 0));
    EXPECT_TRUE(stages.empty());
    EXPECT_EQ(node->getCompositeDragger()->getMatrix().getTrans(), osg::Vec3d(11, 0, 0));
    node->getCallback()->getCommandSignal().disconnect(c);
}

// A NaN translation would put NaN into the matrix, so that move leaves the placement unchanged and
// adds no report after the START.
TEST_F(DraggableGeometryTest, AMoveThatWouldGiveANonFiniteMatrixIsDropped)
{
    send(MotionCommand::START);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    send(MotionCommand::MOVE, osg::Vec3d(nan, 0, 0));
    EXPECT_EQ(placement(), osg::Vec3d(10, 0, 0));
    EXPECT_EQ(stages.size(), 1u);
}

// The node's tag is 7. Hiding with tag 3 changes nothing, hiding with tag 7 switches the dragger
// branch off and makes isVisible() false, and showing with -1 switches the branch on again.
TEST_F(DraggableGeometryTest, DraggerVisibilityFollowsTheTag)
{
    osg::Switch* draggers = static_cast<osg::Switch*>(node->getChild(1));
    node->setDraggersVisible(false, 3);
    EXPECT_TRUE(draggers->getValue(0));
    EXPECT_TRUE(node->isVisible());
    node->setDraggersVisible(false, 7);
    EXPECT_FALSE(draggers->getValue(0));
    EXPECT_FALSE(node->isVisible());
    node->setDraggersVisible(true, -1);
    EXPECT_TRUE(draggers->getValue(0));
}

// While the node is switched off, showing the draggers does not turn their branch back on. Only
// setVisible(true) restores both branches.
TEST_F(DraggableGeometryTest, SwitchingTheNodeOffHidesBothBranchesUntilItIsOnAgain)
{
    node->setVisible(false);
    EXPECT_FALSE(node->getValue(0));
    EXPECT_FALSE(node->getValue(1));
    node->setDraggersVisible(true, -1);
    EXPECT_FALSE(node->getValue(1));
    node->setVisible(true);
    EXPECT_TRUE(node->getValue(0));
    EXPECT_TRUE(node->getValue(1));
}

// Trace: the geometry box is the bare unit box. With identity, the placement adds 10 on x, giving
// 10..11. Scale 2 is applied outside the placement, giving (10..11)·2 = 20..22 on x and 0..2 on y
// and z.
TEST_F(DraggableGeometryTest, GeometryBoxIgnoresThePlacementAndTheAskedBoxIncludesIt)
{
    expectBox(node->getGeometryBox(), osg::Vec3(0, 0, 0), osg::Vec3(1, 1, 1));
    expectBox(node->getBoundingBox(osg::Matrixd::identity()), osg::Vec3(10, 0, 0),
              osg::Vec3(11, 1, 1));
    // The given matrix is the frame the geometry transform lies in.
    expectBox(node->getBoundingBox(osg::Matrixd::scale(2, 2, 2)), osg::Vec3(20, 0, 0),
              osg::Vec3(22, 2, 2));
}

// Trace: a moves its box to x 5..6 and b moves its box to y 5..6, so their union is 0..6, 0..6,
// 0..1. Neither sibling picks up the other's translation.
TEST(BoundingBoxVisitor, SiblingsSeeOnlyTheirOwnMatrixAndNestedMatricesActInnermostFirst)
{
    osg::ref_ptr<osg::Group> root = new osg::Group;
    osg::ref_ptr<osg::MatrixTransform> a =
        new osg::MatrixTransform(osg::Matrixd::translate(5, 0, 0));
    osg::ref_ptr<osg::MatrixTransform> b =
        new osg::MatrixTransform(osg::Matrixd::translate(0, 5, 0));
    a->addChild(unitBoxGeode());
    b->addChild(unitBoxGeode());
    root->addChild(a.get());
    root->addChild(b.get());
    osg::CBoundingBoxVisitor v;
    root->accept(v);
    expectBox(v.getBoundingBox(), osg::Vec3(0, 0, 0), osg::Vec3(6, 6, 1));

    // A quarter turn about z inside a translation: the box turns, then moves.
    osg::ref_ptr<osg::MatrixTransform> outer =
        new osg::MatrixTransform(osg::Matrixd::translate(10, 0, 0));
    // A +90° turn about z maps (x, y) to (−y, x), so x 0..1 becomes −1..0. The outer translation
    // then gives 9..10. reset() clears the first box before the visitor is reused.
    osg::ref_ptr<osg::MatrixTransform> inner =
        new osg::MatrixTransform(osg::Matrixd::rotate(osg::PI_2, osg::Vec3d(0, 0, 1)));
    inner->addChild(unitBoxGeode());
    outer->addChild(inner.get());
    v.reset();
    outer->accept(v);
    expectBox(v.getBoundingBox(), osg::Vec3(9, 0, 0), osg::Vec3(10, 1, 1));
}

// The switched-off child still contributes 0..1, and the empty geode leaves the box at exactly
// that.
TEST(BoundingBoxVisitor, SwitchedOffChildrenCountAndEmptyGeodesAddNothing)
{
    osg::ref_ptr<osg::Switch> s = new osg::Switch;
    s->addChild(unitBoxGeode(), false);
    s->addChild(new osg::Geode);
    osg::CBoundingBoxVisitor v;
    s->accept(v);
    expectBox(v.getBoundingBox(), osg::Vec3(0, 0, 0), osg::Vec3(1, 1, 1));
}
