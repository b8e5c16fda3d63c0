/*
 * Checks the XY draggable slice over a volume of `count` slices. The tests cover how slice indices
 * map to normalized positions and back, how a drag fires the position signal with each new index
 * while staying inside the volume, and how the slice geode's texture coordinates are updated only
 * when the requested rectangle changes. dragBy stands in for a dragger by feeding a translate
 * command through the slice's constraint and plane selection.
 */
#include "graph/scene/DraggableSlice.h"

#include <gtest/gtest.h>

#include <osg/Texture2D>
#include <osgManipulator/Command>

namespace
{
using scene::CDraggableSliceXY;

osg::ref_ptr<CDraggableSliceXY> makeSlice(int count)
{
    osg::ref_ptr<CDraggableSliceXY> slice = new CDraggableSliceXY(nullptr, false, 0);
    slice->setVolume(1, 1, 1, 8, 8, count);
    return slice;
}

//! A move of the drag by t along the slice's normal.
void dragBy(CDraggableSliceXY& slice, float t)
{
    auto* selection = slice.getPlaneSelection();
    osg::ref_ptr<osgManipulator::TranslateInLineCommand> cmd =
        new osgManipulator::TranslateInLineCommand(osg::Vec3d(), osg::Vec3d(0, 0, 1));
    // Sends the START, MOVE, FINISH sequence a dragger would. Only the MOVE stage is clamped,
    // because constrain runs on the command before the selection handles it, so the selection sees
    // the clamped translation.
    cmd->setStage(osgManipulator::MotionCommand::START);
    selection->handleCommand(*cmd);
    cmd->setStage(osgManipulator::MotionCommand::MOVE);
    cmd->setTranslation(osg::Vec3d(0, 0, t));
    slice.getConstraint()->constrain(*cmd);
    selection->handleCommand(*cmd);
    cmd->setStage(osgManipulator::MotionCommand::FINISH);
    selection->handleCommand(*cmd);
}

TEST(DraggableSlice, IndexAndPositionAgree)
{
    struct Case
    {
        int count;
        int index;
        float position;  // where setPosition puts the slice
        int readBack;    // the index it then holds
    } cases[] = {
        {64, 10, 10.0f / 63, 10},
        {64, 63, 1.0f, 63},  // the upper face is the last slice, not one past it
        {64, 70, 1.0f, 63},
        {64, -3, 0.0f, 0},
        {1, 5, 0.0f, 0},
        {301, 150, 150.0f / 300, 150},
    };
    for (const Case& c : cases)
    {
        osg::ref_ptr<CDraggableSliceXY> slice = makeSlice(c.count);
        slice->setPosition(c.index);
        EXPECT_NEAR(slice->getPlaneSelection()->getPosition(), c.position, 1e-6) << c.index;
        EXPECT_EQ(slice->getCurrentIndex(), c.readBack) << c.index;
        EXPECT_NEAR(slice->getPlaneSelection()->getMatrix().getTrans().z(), c.position, 1e-6);
        // The dragger's matrix must follow the plane selection's matrix exactly.
        EXPECT_TRUE(slice->getDragger()->getMatrix() == slice->getPlaneSelection()->getMatrix());
    }
}

struct SFired
{
    std::vector<int> values;
    void on(int i) { values.push_back(i); }
};

TEST(DraggableSlice, ADragFiresEachNewIndexAndStaysInsideTheVolume)
{
    struct Case
    {
        int count;
        int start;
        float by;
        std::vector<int> fired;
    } cases[] = {
        {64, 10, 1.0f / 64, {11}}, {64, 10, 0.0001f, {}},
        {64, 10, 5.0f, {63}},      // held at 0.999 of the extent
        {2000, 10, 5.0f, {1998}},  // where 0.999 falls short of the last slice
        {64, 10, -5.0f, {0}},
    };
    for (const Case& c : cases)
    {
        osg::ref_ptr<CDraggableSliceXY> slice = makeSlice(c.count);
        tvk::mod::CSignal<void, int> signal;
        SFired fired;
        signal.connect(&fired, &SFired::on);
        slice->setPosition(c.start);
        // The signal is attached after setPosition, so the starting index is not recorded as
        // fired.
        slice->setPositionSignal(&signal);
        dragBy(*slice, c.by);
        EXPECT_EQ(fired.values, c.fired) << c.count << " " << c.by;
        const float p = slice->getPlaneSelection()->getPosition();
        EXPECT_GE(p, 0.0f);
        EXPECT_LE(p, 0.999f + 1e-6f);
        // The storage update that follows carries the index the drag reached.
        const float before = p;
        slice->setPosition(slice->getCurrentIndex());
        // Exact equality: storing back the index the slice already holds must keep the dragged
        // position instead of snapping the slice to index / (count - 1).
        EXPECT_EQ(slice->getPlaneSelection()->getPosition(), before);
    }
}

TEST(DraggableSlice, TheTextureIsSetOnceForTheSameRectangle)
{
    osg::ref_ptr<CDraggableSliceXY> slice = makeSlice(16);
    osg::ref_ptr<osg::Texture2D> texture = new osg::Texture2D;
    scene::CSliceGeode* geode = slice->getSliceGeode();
    auto* coords = static_cast<osg::Vec2Array*>(geode->getGeometry()->getTexCoordArray(0));
    geode->setTexture(texture.get(), 0, 0.5f, 0, 0.25f);
    // The rectangle 0 to 0.5 by 0 to 0.25 puts its far corner at coordinate 2 and its near corner
    // at coordinate 0.
    EXPECT_EQ((*coords)[2], osg::Vec2(0.5f, 0.25f));
    EXPECT_EQ((*coords)[0], osg::Vec2(0, 0));
    geode->setTexture(texture.get(), 0.1f, 0.5f, 0.1f, 0.25f);
    // Only the first and third values changed, and coordinate 0 keeps its old value. The next call
    // also changes the second value, and then coordinate 0 is rewritten to (0.1, 0.1).
    EXPECT_EQ((*coords)[0], osg::Vec2(0, 0));
    geode->setTexture(texture.get(), 0.1f, 0.75f, 0.1f, 0.25f);
    EXPECT_EQ((*coords)[0], osg::Vec2(0.1f, 0.1f));
    const auto* colours = static_cast<const osg::Vec4Array*>(geode->getGeometry()->getColorArray());
    EXPECT_EQ((*colours)[0], osg::Vec4(1, 1, 1, 1));
}

}  // namespace
