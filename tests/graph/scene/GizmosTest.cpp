/*
 * Checks the scene gizmos and the dummy draggable geodes. Most tests read their geometry and state
 * directly: an outline drawn in its own bin without depth test, invisible blended pick shapes,
 * sizes and centres after resizing, pick boxes turned onto lines, the orientable line's pick quad,
 * and the vertices and colours of the slab and cube geodes. The last test renders a gizmo behind
 * an opaque quad through CDragRig and checks both the pixels and a ray pick.
 */
#include "graph/scene/DummyGeodes.h"
#include "graph/scene/Gizmos.h"

#include "DragRig.h"

#include <osg/Depth>
#include <osg/PolygonOffset>
#include <osg/ShapeDrawable>
#include <osgUtil/IntersectionVisitor>
#include <osgUtil/LineSegmentIntersector>

#include <gtest/gtest.h>

#include <cmath>

using namespace scene;

namespace
{
const osg::Vec3Array& points(const osg::Geometry* g)
{
    // The vertex array is read as a Vec3Array, which is the type these tests expect of every
    // outline and pick geometry.
    return *static_cast<const osg::Vec3Array*>(g->getVertexArray());
}

//! The pick shapes of a gizmo's geode (everything but the outline).
std::vector<const osg::ShapeDrawable*> pickShapes(CGizmo* gizmo)
{
    std::vector<const osg::ShapeDrawable*> shapes;
    osg::Geode* geode = gizmo->getGeode();
    // Only ShapeDrawables are kept, so the outline geometry drops out.
    for (unsigned int i = 0; i < geode->getNumDrawables(); ++i)
        if (auto* s = dynamic_cast<const osg::ShapeDrawable*>(geode->getDrawable(i)))
            shapes.push_back(s);
    return shapes;
}

void expectPickState(const osg::Drawable* d)
{
    // Pick shapes are blended and unlit, and they test depth with LESS without writing it, so they
    // do not hide what is drawn after them.
    const osg::StateSet* ss = d->getStateSet();
    ASSERT_TRUE(ss);
    EXPECT_TRUE(ss->getMode(GL_BLEND) & osg::StateAttribute::ON);
    EXPECT_FALSE(ss->getMode(GL_LIGHTING) & osg::StateAttribute::ON);
    auto* depth = dynamic_cast<const osg::Depth*>(ss->getAttribute(osg::StateAttribute::DEPTH));
    ASSERT_TRUE(depth);
    EXPECT_FALSE(depth->getWriteMask());
    EXPECT_EQ(depth->getFunction(), osg::Depth::LESS);
}
}  // namespace

TEST(Gizmos, TheOutlineIsDrawnOnTopInItsOwnBin)
{
    osg::ref_ptr<CSquareGizmo> g = new CSquareGizmo(2, osg::Vec3f());
    const osg::StateSet* ss = g->getOutline()->getStateSet();
    // Bin 111 of the plain "RenderBin" kind, combined with depth testing switched off, is what
    // lets the outline appear over nearer geometry.
    EXPECT_EQ(ss->getBinNumber(), 111);
    EXPECT_EQ(ss->getBinName(), "RenderBin");
    EXPECT_EQ(ss->getMode(GL_DEPTH_TEST) & osg::StateAttribute::ON, 0u);
    EXPECT_TRUE(ss->getAttribute(osg::StateAttribute::LINEWIDTH));
    // setLineWidth must change the LineWidth attribute already in the state set read above, not
    // replace the state set.
    g->setLineWidth(3);
    EXPECT_EQ(static_cast<const osg::LineWidth*>(ss->getAttribute(osg::StateAttribute::LINEWIDTH))
                  ->getWidth(),
              3.0f);
    g->setColor(osg::Vec4(1, 0.5f, 0.5f, 1));
    const auto* colours = static_cast<const osg::Vec4Array*>(g->getOutline()->getColorArray());
    ASSERT_EQ(colours->size(), 1u);
    EXPECT_EQ((*colours)[0], osg::Vec4(1, 0.5f, 0.5f, 1));
    EXPECT_EQ(g->getOutline()->getColorArray()->getBinding(), osg::Array::BIND_OVERALL);
}

TEST(Gizmos, ACircleIsFiftyPointsOfItsRadiusAroundItsCentre)
{
    const osg::Vec3f c(1, 2, 3);
    osg::ref_ptr<CCircleGizmo> g = new CCircleGizmo(4, c);
    const auto& v = points(g->getOutline());
    ASSERT_EQ(v.size(), 50u);
    for (const auto& p : v)
    {
        // Size 4 gives radius 2. Every point lies 2 from (1, 2, 3) in the plane z = 3, and the
        // first point, at angle 0, has x = 1 + 2 = 3.
        EXPECT_NEAR((p - c).length(), 2.0f, 1e-5);
        EXPECT_EQ(p.z(), 3.0f);
    }
    EXPECT_NEAR(v[0].x(), 3.0f, 1e-6);
    ASSERT_EQ(g->getOutline()->getNumPrimitiveSets(), 1u);
    EXPECT_EQ(g->getOutline()->getPrimitiveSet(0)->getMode(), GLenum(GL_LINE_LOOP));
    EXPECT_EQ(g->getOutline()->getPrimitiveSet(0)->getNumIndices(), 50u);

    auto shapes = pickShapes(g.get());
    ASSERT_EQ(shapes.size(), 1u);
    auto* box = dynamic_cast<const osg::Box*>(shapes[0]->getShape());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->getCenter(), osg::Vec3(c));
    // The pick box spans the circle's full 4 x 4 square, with a half depth of 0.4.
    EXPECT_EQ(box->getHalfLengths(), osg::Vec3(2, 2, 0.4f));
    // The pick box is white with alpha 0, so with blending it stays invisible yet can still be
    // picked.
    EXPECT_EQ(shapes[0]->getColor(), osg::Vec4(1, 1, 1, 0));
    expectPickState(shapes[0]);
}

TEST(Gizmos, ResizingACircleOrSquareKeepsOneOutlineAndOnePickShape)
{
    osg::ref_ptr<CCircleGizmo> circle = new CCircleGizmo(4, osg::Vec3f(1, 0, 0));
    osg::ref_ptr<CSquareGizmo> square = new CSquareGizmo(4, osg::Vec3f(1, 0, 0));
    // The last size, 3, wins. Resizing repeatedly must not add primitive sets or drawables beyond
    // one outline and one pick shape.
    for (double size : {2.0, 6.0, 3.0})
    {
        circle->setSize(size);
        square->setSize(size);
    }
    for (CGizmo* g : {static_cast<CGizmo*>(circle.get()), static_cast<CGizmo*>(square.get())})
    {
        EXPECT_EQ(g->getOutline()->getNumPrimitiveSets(), 1u);
        EXPECT_EQ(pickShapes(g).size(), 1u);
        EXPECT_EQ(g->getGeode()->getNumDrawables(), 2u);
    }
    EXPECT_NEAR((points(circle->getOutline())[0] - osg::Vec3f(1, 0, 0)).length(), 1.5f, 1e-5);
    const auto& sq = points(square->getOutline());
    ASSERT_EQ(sq.size(), 4u);
    // Size 3 around (1, 0, 0) gives corners at 1 ± 1.5 and 0 ± 1.5, that is (-0.5, -1.5) and (2.5,
    // 1.5).
    EXPECT_EQ(sq[0], osg::Vec3(-0.5f, -1.5f, 0));
    EXPECT_EQ(sq[2], osg::Vec3(2.5f, 1.5f, 0));
    auto* box = dynamic_cast<const osg::Box*>(pickShapes(square.get())[0]->getShape());
    EXPECT_EQ(box->getHalfLengths(), osg::Vec3(1.5f, 1.5f, 0.15f));
}

TEST(Gizmos, ALineKeepsOnePickBoxAlongItself)
{
    osg::ref_ptr<CLineGizmo> g = new CLineGizmo(25, osg::Vec3f(), osg::Vec3f(0, 1, 0));
    // A line of size 25 centred at the origin along y ends at ±12.5. After resizing to 20 and
    // moving to x = 3, it ends at (3, ±10).
    EXPECT_EQ(points(g->getOutline())[0], osg::Vec3(0, -12.5f, 0));
    EXPECT_EQ(points(g->getOutline())[1], osg::Vec3(0, 12.5f, 0));
    for (double size : {10.0, 40.0, 20.0}) g->setSize(size);
    g->setCenter(osg::Vec3f(3, 0, 0));
    // The geode and one pick transform.
    ASSERT_EQ(g->getNumChildren(), 2u);
    EXPECT_EQ(g->getChild(1), g->getPickTransform());
    EXPECT_EQ(points(g->getOutline())[0], osg::Vec3(3, -10, 0));
    EXPECT_EQ(points(g->getOutline())[1], osg::Vec3(3, 10, 0));

    g->setLine(osg::Vec3f(3, 0, 0), osg::Vec3f(1, 0, 0));
    g->buildPickBox(osg::Vec3f(3, 0, 0), osg::Vec3f(1, 0, 0));
    ASSERT_EQ(g->getNumChildren(), 2u);
    // The box's long side (y) is turned onto the line.
    const osg::Matrixd m = g->getPickTransform()->getMatrix();
    EXPECT_LT((osg::Matrixd::transform3x3(osg::Vec3d(0, 1, 0), m) - osg::Vec3d(1, 0, 0)).length(),
              1e-9);
    EXPECT_EQ(m.getTrans(), osg::Vec3d(3, 0, 0));
    auto* geode = static_cast<osg::Geode*>(g->getPickTransform()->getChild(0));
    auto* box = dynamic_cast<const osg::Box*>(
        static_cast<const osg::ShapeDrawable*>(geode->getDrawable(0))->getShape());
    // The box is 5% longer than the line and 5% of its length wide. For size 20 that gives half
    // lengths 0.5 * 1.05 * 20 = 10.5 and 0.5 * 0.05 * 20 = 0.5.
    EXPECT_NEAR(box->getHalfLengths().y(), 0.5 * 1.05 * 20, 1e-5);
    EXPECT_NEAR(box->getHalfLengths().x(), 0.5 * 0.05 * 20, 1e-5);

    // A line of no direction keeps its box along y instead of turning it onto NaN.
    g->buildPickBox(osg::Vec3f(), osg::Vec3f());
    EXPECT_TRUE(g->getPickTransform()->getMatrix().isIdentity());
}

TEST(Gizmos, AnOrientableLinesQuadIsTwiceItsSizeWideAndOneUnitBehind)
{
    osg::ref_ptr<COrientableLineGizmo> g =
        new COrientableLineGizmo(2, osg::Vec3f(1, 1, 0), osg::Vec3f(10, 0, 0));
    EXPECT_EQ(points(g->getOutline())[1], osg::Vec3(11, 1, 0));
    const osg::Geometry* quad = g->getPickGeometry();
    const osg::Array* before = quad->getVertexArray();
    const auto& q = points(quad);
    ASSERT_EQ(q.size(), 4u);
    // The quad runs from the point (1, 1) along the direction to x = 11. It reaches 2 to each side
    // of the line, y from -1 to 3, for a width of twice the size, and sits at z = -1.
    EXPECT_EQ(q[0], osg::Vec3(1, -1, -1));
    EXPECT_EQ(q[1], osg::Vec3(11, -1, -1));
    EXPECT_EQ(q[2], osg::Vec3(11, 3, -1));
    EXPECT_EQ(q[3], osg::Vec3(1, 3, -1));
    expectPickState(quad);

    g->setPoint(osg::Vec3f(0, 0, 0));
    g->setDirection(osg::Vec3f(0, 4, 0));
    g->setSize(1);
    // The quad is edited in place, so `q` still refers to the live array. With point 0, direction
    // (0, 4, 0) and size 1, the corners become x = ±1 along y from 0 to 4.
    EXPECT_EQ(quad->getVertexArray(), before);
    EXPECT_EQ(points(g->getOutline())[1], osg::Vec3(0, 4, 0));
    EXPECT_EQ(q[0], osg::Vec3(1, 0, -1));
    EXPECT_EQ(q[2], osg::Vec3(-1, 4, -1));

    g->setDirection(osg::Vec3f(0, 0, 5));
    // For a direction along z, the sideways offset vanishes and the quad collapses onto the line.
    EXPECT_EQ(q[0], q[3]);
    EXPECT_EQ(q[1], q[2]);
}

TEST(DummyGeodes, SlabsCoverTheUnitSquareOfTheirPlane)
{
    const struct
    {
        void (CDummyDraggableGeode::*create)();
        osg::Vec3 first, last;
        osg::Vec4 colour;
    } cases[] = {
        {&CDummyDraggableGeode::createXYGeometry, {0, 0, 0.01f}, {0, 1, -0.01f}, {0, 0, 1, 0.2f}},
        {&CDummyDraggableGeode::createXZGeometry, {0, 0.005f, 0}, {0, -0.005f, 1}, {0, 1, 0, 0.2f}},
        {&CDummyDraggableGeode::createYZGeometry, {0.005f, 0, 0}, {-0.005f, 0, 1}, {1, 0, 0, 0.2f}},
    };
    for (const auto& c : cases)
    {
        osg::ref_ptr<CDummyDraggableGeode> g = new CDummyDraggableGeode;
        (g.get()->*c.create)();
        const auto& v = points(g->getGeometry());
        ASSERT_EQ(v.size(), 8u);
        EXPECT_EQ(v[0], c.first);
        EXPECT_EQ(v[7], c.last);
        EXPECT_EQ(g->getColor(), c.colour);
        // Twenty-four indices over eight vertices is four each for the slab's six faces.
        EXPECT_EQ(g->getGeometry()->getPrimitiveSet(0)->getNumIndices(), 24u);
        const osg::BoundingBox box = g->getGeometry()->getBoundingBox();
        // Each slab spans 1 along two axes, which contributes 2 to the squared diagonal. Its
        // thickness is 0.02 for XY, which adds 0.0004, and 0.01 for the others, which adds a
        // quarter of that.
        EXPECT_NEAR((box._max - box._min).length2(),
                    2.0f + std::pow(2 * 0.01f, 2) * (c.first.z() != 0 ? 1 : 0.25f), 1e-5);
    }
}

TEST(DummyGeodes, HighlightAndColourChangeOnlyTheirPartOfTheColour)
{
    osg::ref_ptr<CDummyDraggableGeode> g = new CDummyDraggableGeode;
    g->createXYGeometry();
    // setColor with three values keeps the alpha of 0.2.
    g->setColor(1, 0.5f, 0);
    EXPECT_EQ(g->getColor(), osg::Vec4(1, 0.5f, 0, 0.2f));
    g->setHighlighted(false);
    // Removing the highlight only zeroes the alpha. The geode keeps its single drawable.
    EXPECT_EQ(g->getColor(), osg::Vec4(1, 0.5f, 0, 0));
    EXPECT_EQ(g->getNumDrawables(), 1u);
    g->setHighlighted(true);
    EXPECT_EQ(g->getColor(), osg::Vec4(1, 0.5f, 0, 0.2f));

    const osg::StateSet* ss = g->getStateSet();
    auto* offset = dynamic_cast<const osg::PolygonOffset*>(
        ss->getAttribute(osg::StateAttribute::POLYGONOFFSET));
    ASSERT_TRUE(offset);
    // A factor of -2 pulls the slab's depth toward the viewer.
    EXPECT_EQ(offset->getFactor(), -2.0f);
    auto* depth = dynamic_cast<const osg::Depth*>(ss->getAttribute(osg::StateAttribute::DEPTH));
    ASSERT_TRUE(depth);
    EXPECT_FALSE(depth->getWriteMask());

    osg::ref_ptr<CDummyCubeGeode> cube = new CDummyCubeGeode;
    cube->createGeometry();
    EXPECT_EQ(cube->getColor(), osg::Vec4(0, 1, 0, 0.2f));
    cube->setColor(1, 1, 0);
    EXPECT_EQ(cube->getColor(), osg::Vec4(1, 1, 0, 0.2f));
    // Vertex 6 at (1, 1, 1) is the far corner of the unit cube.
    EXPECT_EQ(points(cube->getGeometry())[6], osg::Vec3(1, 1, 1));
}

TEST(Gizmos, TheOutlineShowsThroughAnOpaqueQuadWhileThePickShapeIsInvisibleYetHit)
{
    // A white square behind a grey quad, seen from above.
    osg::ref_ptr<osg::Group> root = new osg::Group;
    // The square's size-10 outline lies at z = -5, below the grey quad at z = 0. The camera looks
    // down from z = 100, so the quad covers the whole square.
    osg::ref_ptr<CSquareGizmo> g = new CSquareGizmo(10, osg::Vec3f(0, 0, -5));
    g->setColor(osg::Vec4(1, 1, 1, 1));
    root->addChild(g.get());
    osg::ref_ptr<osg::Geode> wall = new osg::Geode;
    osg::ref_ptr<osg::ShapeDrawable> quad =
        new osg::ShapeDrawable(new osg::Box(osg::Vec3(0, 0, 0), 30, 30, 0.1f));
    quad->setColor(osg::Vec4(0.3f, 0.3f, 0.3f, 1));
    wall->addDrawable(quad.get());
    // With lighting off, the quad shows its flat grey of 0.3, which is what `inside` is checked
    // against.
    wall->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    root->addChild(wall.get());

    implants::test::CDragRig rig(root.get());
    osg::ref_ptr<osg::Image> shot = rig.grab();
    // The one-pixel line lies on a pixel border: take the brighter of its two columns.
    const osg::Vec2i onEdge = rig.toPixel(osg::Vec3d(5, 0, 0));
    osg::Vec4 edge;
    for (int dx : {-1, 0})
    {
        const osg::Vec4 c = implants::test::CDragRig::pixel(*shot, onEdge + osg::Vec2i(dx, 0));
        if (c.r() > edge.r()) edge = c;
    }
    const osg::Vec4 inside =
        implants::test::CDragRig::pixel(*shot, rig.toPixel(osg::Vec3d(2, 1, 0)));
    // The white outline shows through the quad because of its bin and missing depth test. The
    // invisible pick box leaves the inside at the quad's grey.
    EXPECT_GT(edge.r(), 0.9f);
    EXPECT_NEAR(inside.r(), 0.3f, 0.02f);

    // A ray below the wall through the square's inside meets its pick shape.
    osg::ref_ptr<osgUtil::LineSegmentIntersector> ray =
        new osgUtil::LineSegmentIntersector(osg::Vec3d(2, 1, -1), osg::Vec3d(2, 1, -20));
    osgUtil::IntersectionVisitor visitor(ray.get());
    g->accept(visitor);
    ASSERT_TRUE(ray->containsIntersections());
    // The first hit must be the ShapeDrawable pick box rather than the outline.
    EXPECT_TRUE(
        dynamic_cast<const osg::ShapeDrawable*>(ray->getFirstIntersection().drawable.get()));
}
